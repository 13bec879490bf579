// How many virtual seconds the simulator runs per wall second: an hour of
// monitor operation (satellites in view, one GGA line a second), through the
// skyref-sim command as a user runs it, keeping only the LED in the trace.
//
//   cmake --workflow --preset release && build/release/bench/bench_sim_speed
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

int run(const std::string& scenario, const std::string& kinds) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(SKYREF_SIM, SKYREF_SIM, "run", scenario.c_str(), "--trace", "/dev/null", "--trace-kinds",
          kinds.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MonitorHour(benchmark::State& state, const char* kinds) {
  const double virtual_seconds = 3600;
  std::string path = "/tmp/skyref-bench-hour.txt";
  {
    std::ofstream f(path);
    f << "end 3600s\n0s gps sats 8\n";
  }
  double wall = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (run(path, kinds) != 0) state.SkipWithError("skyref-sim run failed");
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["virtual_s_per_wall_s"] = virtual_seconds * state.iterations() / wall;
  state.counters["wall_s_per_virtual_day"] = wall / state.iterations() * 24;
  remove(path.c_str());
}

BENCHMARK_CAPTURE(MonitorHour, led_only, "led")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(MonitorHour, text_and_led, "led,text")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
