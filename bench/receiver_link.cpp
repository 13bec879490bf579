// Host cost of the receiver link: one GGA line through the simulated UART into
// the reader, a stream of bytes without a line feed (with the reader's heap use),
// and whole runs of the simulator with the receiver model talking.
#include <Arduino.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "getGPSData.h"
#include "host/diagnostics.h"
#include "sim/board.h"
#include "tools/launcher/child_process.h"
#include "tools/launcher/work_folder.h"

namespace {

const std::string kGga = "$GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

void quiet_board() {
  sim::BoardConfig cfg;
  sim::ScenarioError err;
  sim::parse_scenario("0s gps silent\n", "bench", &cfg.scenario, &err);
  sim::Board::install(nullptr);
  sim::Board::install(std::make_unique<sim::Board>(std::move(cfg)));
  Serial1.begin(9600);
  Serial1.setTimeout(1500);
}

void send(const std::string& s) {
  sim::Board::get().uart().send(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 9600);
}

// One line: 71 bytes on the wire (74 ms of board time), read byte by byte.
void BM_GgaLineRead(benchmark::State& state) {
  quiet_board();
  int n = 0;
  String t;
  for (auto _ : state) {
    send(kGga);
    getGPSData::sats(n, t);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kGga.size()));
}
BENCHMARK(BM_GgaLineRead);

// 100,000 bytes without a line feed: the reader keeps 120 of them and lets the
// rest go; the counters say how far its line and the String heap grew.
void BM_HundredThousandBytesWithoutLineFeed(benchmark::State& state) {
  std::string stream;
  while (stream.size() < 100000) stream += kGga.substr(0, kGga.size() - 1);
  stream.resize(100000);
  long most_blocks = 0;
  unsigned longest = 0;
  for (auto _ : state) {
    quiet_board();
    long before = host::string_live_allocations();
    send(stream);
    sim::Board& b = sim::Board::get();
    std::function<void()> look = [&] {
      most_blocks = std::max(most_blocks, host::string_live_allocations() - before);
      longest = std::max(longest, getGPSData::str.length());
      if (!b.uart().rx_wire_idle()) b.schedule(b.now() + 50 * sim::kNsPerMs, look);
    };
    b.schedule(b.now() + 50 * sim::kNsPerMs, look);
    int n = 0;
    String t;
    getGPSData::sats(n, t);
    benchmark::DoNotOptimize(n);
    sim::Board::install(nullptr);
  }
  state.counters["line_chars_max"] = longest;
  state.counters["string_blocks_max"] = static_cast<double>(most_blocks);
  state.SetBytesProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_HundredThousandBytesWithoutLineFeed)->Unit(benchmark::kMillisecond)->Iterations(3);

// A whole run through the simulator command, every power-up a process of its own.
double run_sim(const std::string& scenario) {
  launcher::WorkFolder dir;
  std::string err;
  if (!dir.make("skyref-bench", &err)) return -1;
  std::string file = dir / "run.txt";
  std::ofstream(file) << scenario;
  launcher::ChildCommand command;
  command.argv = {SKYREF_SIM, "run", file};
  command.stdout_path = command.stderr_path = "/dev/null";
  auto start = std::chrono::steady_clock::now();
  launcher::ExitStatus status = launcher::run_to_end(command, &err);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status.ok() ? s : -1;
}

void report_run(benchmark::State& state, const std::string& scenario, double board_seconds) {
  double wall = 0;
  for (auto _ : state) {
    double s = run_sim(scenario);
    if (s < 0) {
      state.SkipWithError("skyref-sim run failed");
      return;
    }
    state.SetIterationTime(s);
    wall += s;
  }
  state.counters["board_s_per_host_s"] = board_seconds * static_cast<double>(state.iterations()) / wall;
}

// An hour in monitor mode: a GGA line a second from the receiver model.
void BM_MonitorHour(benchmark::State& state) {
  report_run(state, "end 3600s\n0s gps sats 8\n", 3600);
}
BENCHMARK(BM_MonitorHour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The longest recorded log replayed through the receiver's filter.
void BM_RecordedLogReplay(benchmark::State& state) {
  report_run(state,
             "end 75s\n0s gps sats 8\n6s gps log " + std::string(SKYREF_SOURCE_DIR) +
                 "/tests/data/real-gps/ublox-neo-m9n-nmea.log\n",
             75);
}
BENCHMARK(BM_RecordedLogReplay)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
