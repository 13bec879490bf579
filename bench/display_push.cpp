// What one push of the display costs: the virtual bus time on the simulated
// board (counter bus_us, the figure that matters for the firmware's timing)
// and the PC time the simulation takes (the benchmark's own time).
//
//   cmake --preset release && cmake --build build/release -j4
//   ./build/release/bench/bench_display_push
#include <benchmark/benchmark.h>

#include <memory>

#include "OLED.h"
#include "sim/board.h"

namespace {

void fresh_board(bool page_push) {
  sim::BoardConfig cfg;
  cfg.page_push = page_push;
  sim::Board::install(nullptr);
  sim::Board::install(std::make_unique<sim::Board>(std::move(cfg)));
  OLED::check();
}

sim::Nanos now() { return sim::Board::get().now(); }

void report(benchmark::State& state, sim::Nanos bus, int pushes) {
  state.counters["bus_us"] = static_cast<double>(bus) / 1000.0 / pushes;
}

// The whole buffer, as the board's kit sends it: the same every time.
void BM_WholeBufferPush(benchmark::State& state) {
  fresh_board(false);
  OLED::error();
  sim::Nanos bus = 0;
  int pushes = 0;
  for (auto _ : state) {
    const sim::Nanos t0 = now();
    display.display();
    bus += now() - t0;
    ++pushes;
  }
  report(state, bus, pushes);
}
BENCHMARK(BM_WholeBufferPush);

// Page push with one page changed since the last push.
void BM_PagePushOnePage(benchmark::State& state) {
  fresh_board(true);
  OLED::error();
  display.display();
  sim::Nanos bus = 0;
  int pushes = 0;
  for (auto _ : state) {
    display.drawPixel(64, 28, SSD1306_INVERSE);  // page 3
    const sim::Nanos t0 = now();
    display.display();
    bus += now() - t0;
    ++pushes;
  }
  report(state, bus, pushes);
}
BENCHMARK(BM_PagePushOnePage);

// A typical monitor-field update: the UTC time moving on by one second, which
// changes two pages of its 16-row field. Arg 0: whole buffer; 1: page push.
void BM_MonitorTimeUpdate(benchmark::State& state) {
  fresh_board(state.range(0) == 1);
  OLED::main();
  OLED::show(10000000, false);
  const char* times[2] = {"12:35:19", "12:35:20"};
  sim::Nanos bus = 0;
  int pushes = 0;
  for (auto _ : state) {
    // The field as OLED::time draws it, with the push timed on its own.
    display.fillRect(15, 16, 98, 19, 0);
    display.setTextSize(2);
    display.setCursor(17, 18);
    display.print(times[pushes & 1]);
    const sim::Nanos t0 = now();
    display.display();
    bus += now() - t0;
    display.setTextSize(1);
    ++pushes;
  }
  report(state, bus, pushes);
}
BENCHMARK(BM_MonitorTimeUpdate)->Arg(0)->Arg(1)->ArgName("page_push");

// Everything one GGA line redraws (time, satellites, voltage, temperature:
// four pushes), drawing included. Arg 0: whole buffer; 1: page push.
void BM_MonitorLine(benchmark::State& state) {
  fresh_board(state.range(0) == 1);
  OLED::main();
  OLED::show(10000000, false);
  const char* times[2] = {"12:35:19", "12:35:20"};
  const char* volts[2] = {"2.41", "2.42"};
  sim::Nanos spent = 0;
  int lines = 0;
  for (auto _ : state) {
    const sim::Nanos t0 = now();
    OLED::time(times[lines & 1]);
    OLED::numberSats(9);
    OLED::volts(volts[lines & 1]);
    OLED::temp("31");
    spent += now() - t0;
    ++lines;
  }
  state.counters["line_us"] = static_cast<double>(spent) / 1000.0 / lines;
}
BENCHMARK(BM_MonitorLine)->Arg(0)->Arg(1)->ArgName("page_push");

}  // namespace
