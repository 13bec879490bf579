// How many virtual seconds the simulator runs per wall second: monitor operation
// (satellites in view, one GGA line a second) from power-up, through the
// skyref-sim command as a user runs it. A day keeping only the LED in the trace
// and with no trace at all, an hour with a few kinds and with the full trace
// (how big a trace an hour makes), and the peak memory of the board process.
// Ten minutes both ways, the default and `--exact` (no idle fast-forward).
//
//   cmake --preset release && cmake --build build/release -j4
//   build/release/bench/bench_sim_speed --benchmark_counters_tabular=true
//   build/release/bench/bench_sim_speed --benchmark_filter=MonitorDay   # the day alone
//   build/release/bench/bench_sim_speed --benchmark_filter=ten_minutes  # exact beside default
//   build/release/bench/bench_sim_speed --benchmark_filter=week         # a week, traced and not
// Two builds side by side on one core, the week and the 7-day soak: bench/week-speed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/launcher/child_process.h"

namespace {

// Runs the scenario; `kinds` "" keeps every kind, nullptr writes no trace at all.
int run(const std::string& scenario, const char* trace, const char* kinds, bool exact) {
  launcher::ChildCommand command;
  command.argv = {SKYREF_SIM, "run", scenario, "--quiet"};
  if (exact) command.argv.push_back("--exact");
  if (trace) {
    command.argv.insert(command.argv.end(), {"--trace", trace});
    if (kinds && *kinds) command.argv.insert(command.argv.end(), {"--trace-kinds", kinds});
  }
  std::string err;
  launcher::ExitStatus status = launcher::run_to_end(command, &err);
  return status.exited ? status.code : -1;
}

// The largest resident set of any process run so far: the board processes.
long peak_child_rss_kb() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return ru.ru_maxrss;
}

void Monitor(benchmark::State& state, double virtual_seconds, const char* trace, const char* kinds,
             bool exact = false) {
  std::string path = "/tmp/skyref-bench-monitor-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream f(path);
    f << "end " << static_cast<long>(virtual_seconds) << "s\n0s gps sats 8\n";
  }
  std::string trace_path = trace ? std::string(trace) : "";
  double wall = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (run(path, trace ? trace_path.c_str() : nullptr, kinds, exact) != 0) state.SkipWithError("skyref-sim run failed");
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["virtual_s_per_wall_s"] = virtual_seconds * state.iterations() / wall;
  state.counters["wall_s_per_virtual_day"] = wall / state.iterations() * 86400 / virtual_seconds;
  state.counters["peak_rss_kb"] = static_cast<double>(peak_child_rss_kb());
  if (trace && trace_path != "/dev/null") {
    struct stat st{};
    if (stat(trace_path.c_str(), &st) == 0) {
      state.counters["trace_bytes"] = static_cast<double>(st.st_size);
      state.counters["trace_bytes_per_virtual_hour"] = st.st_size * 3600 / virtual_seconds;
    }
    remove(trace_path.c_str());
  }
  remove(path.c_str());
}

BENCHMARK_CAPTURE(Monitor, day_led_only, 86400, "/tmp/skyref-bench-day-led.jsonl", "led")
    ->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK_CAPTURE(Monitor, day_no_trace, 86400, nullptr, nullptr)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK_CAPTURE(Monitor, hour_led_only, 3600, "/tmp/skyref-bench-hour-led.jsonl", "led")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Monitor, hour_text_and_led, 3600, "/dev/null", "led,text")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Monitor, ten_minutes_led_only, 600, "/tmp/skyref-bench-ten-led.jsonl", "led")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(Monitor, ten_minutes_led_only_exact, 600, "/tmp/skyref-bench-ten-led-exact.jsonl", "led", true)
    ->Unit(benchmark::kSecond)->Iterations(3);
// The week: the trace users ask for (to /dev/null) and none. A few seconds each.
BENCHMARK_CAPTURE(Monitor, week_led_text_clk0, 604800, "/dev/null", "led,text,clk0")
    ->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Monitor, week_no_trace, 604800, nullptr, nullptr)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Monitor, hour_full_trace, 3600, "/tmp/skyref-bench-hour-full.jsonl", "")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
