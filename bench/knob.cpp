// How fast may the knob turn? Each benchmark runs scenarios through skyref-sim
// (the whole firmware from power-up, in the frequency-setting mode from 7.5 s on
// 10 MHz with the cursor on the units) and reads the trace:
//
//  - latency: from a detent's last transition on GPIO7/GPIO6 to the write that
//    resets PLL A (register 177), the last write of a new output setting, as
//    the trace shows it (where the transaction starts; its stop follows 73 us
//    later at 400 kHz);
//  - rate: the highest detent rate at which every detent of a turn is applied,
//    one step up each, none lost and none the wrong way.
//
// Two ways of turning: "snap", the knob snapping from detent to detent with its
// four transitions 1 ms apart (closer when the detents come faster than every
// 4 ms), as a hand turns a detented knob; and "even", the four spread evenly
// over the detent, as in a quick spin. Each in both push modes of the display
// kit (the whole frame per push, or only the pages that changed).
//
// The counters are virtual time on the board; the benchmark's own time is how
// long the simulator took. docs/performance.md keeps the figures.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/trace_reader.h"
#include "tools/launcher/child_process.h"
#include "tools/launcher/work_folder.h"

namespace {

constexpr double kEnterUs = 7.5e6;       // the long press ends: the setting mode opens
constexpr uint32_t kStartHz = 10000000;  // the saved value the mode opens on

struct Spin {
  int detents;
  double every_us;       // from one detent to the next
  double transition_us;  // between the transitions of one detent
};

struct Outcome {
  bool ran = false;
  int settings = 0;  // PLL resets while editing
  int up = 0, down = 0;
  uint32_t final_hz = kStartHz;
  std::vector<double> latency_us;  // per detent, where a setting followed it
  bool all_applied(int detents) const {
    return ran && settings == detents && up == detents && down == 0 && final_hz == kStartHz + detents;
  }
};

// One folder for the whole benchmark, removed at exit.
std::string work_dir() {
  static launcher::WorkFolder dir;
  std::string err;
  if (dir.path().empty()) dir.make("skyref-bench", &err);
  return dir.path();
}

std::string duration(double us) {
  char b[32];
  snprintf(b, sizeof b, "%.0fus", us);
  return b;
}

bool run_sim(const std::string& scenario, bool page_push, std::string* trace) {
  std::string base = work_dir() + "/run";
  {
    std::ofstream f(base + ".txt");
    f << scenario;
  }
  std::vector<std::string> args = {SKYREF_SIM, "run", base + ".txt", "--trace", base + ".jsonl",
                                   "--trace-kinds", "gpio,i2c,text"};
  if (page_push) args.push_back("--page-push");
  launcher::ChildCommand command;
  command.argv = args;
  std::string err;
  if (!launcher::run_to_end(command, &err).ok()) return false;
  std::ifstream f(base + ".jsonl");
  std::stringstream ss;
  ss << f.rdbuf();
  *trace = ss.str();
  return true;
}

Outcome run_spin(const Spin& s, bool page_push) {
  double end_us = 8e6 + s.detents * s.every_us + 1e6;
  std::ostringstream sc;
  sc << "end " << duration(end_us) << "\n"
     << "0s gps sats 8\n"
     << "eeprom 80 96 98 00\n"
     << "6s button hold 1500ms\n"
     << "8s knob cw " << s.detents << " every " << duration(s.every_us) << " transitions "
     << duration(s.transition_us) << "\n";
  Outcome o;
  std::string text;
  if (!run_sim(sc.str(), page_push, &text)) return o;
  o.ran = true;

  std::vector<double> detent_ends, resets;
  uint32_t shown = kStartHz;
  int transitions = 0;
  std::vector<sim::TraceEvent> events;
  std::string why;
  if (!sim::parse_trace(text, &events, &why)) {
    fprintf(stderr, "bench knob: the trace: %s\n", why.c_str());
    o.ran = false;
    return o;
  }
  for (const auto& e : events) {
    if (e.t < kEnterUs) continue;
    if (e.ev == "gpio" && (e.num("pin") == 6 || e.num("pin") == 7)) {
      if (++transitions % 4 == 0) detent_ends.push_back(double(e.t));
    } else if (e.ev == "i2c" && e.str("addr") == "60") {
      auto w = sim::hex_bytes(e.str("w"));
      if (w.size() == 2 && w[0] == 177) resets.push_back(double(e.t));
    } else if (e.ev == "text" && e.str("font") == "FreeSans9pt7b") {
      std::string digits;
      for (char c : e.str("s")) {
        if (c >= '0' && c <= '9') digits += c;
      }
      uint32_t hz = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 10));
      if (hz > shown) o.up++;
      if (hz < shown) o.down++;
      shown = hz;
    }
  }
  o.settings = static_cast<int>(resets.size());
  o.final_hz = shown;
  size_t r = 0;
  for (size_t k = 0; k < detent_ends.size(); ++k) {
    double next = k + 1 < detent_ends.size() ? detent_ends[k + 1] : 1e300;
    while (r < resets.size() && resets[r] < detent_ends[k]) ++r;
    if (r < resets.size() && resets[r] < next) o.latency_us.push_back(resets[r] - detent_ends[k]);
  }
  return o;
}

Spin snap(int detents, double every_us) { return {detents, every_us, std::fmin(1000.0, every_us / 4)}; }
Spin even(int detents, double every_us) { return {detents, every_us, every_us / 4}; }

const char* push_label(bool page_push) { return page_push ? "page push" : "full push"; }

// Slow detents, a quarter of a second apart: each is applied on its own.
void BM_KnobLatency(benchmark::State& state) {
  bool page_push = state.range(0) != 0;
  Outcome o;
  for (auto _ : state) o = run_spin(snap(20, 250e3), page_push);
  if (!o.all_applied(20) || o.latency_us.empty()) {
    state.SkipWithError("the slow turn was not followed detent by detent");
    return;
  }
  double sum = 0, worst = 0;
  for (double l : o.latency_us) {
    sum += l;
    worst = std::fmax(worst, l);
  }
  state.counters["latency_mean_ms"] = sum / o.latency_us.size() / 1000;
  state.counters["latency_max_ms"] = worst / 1000;
  state.SetLabel(push_label(page_push));
}
BENCHMARK(BM_KnobLatency)->ArgName("page_push")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// From a detent every 250 ms up to 4000 a second, 5 % faster each time: the
// highest rate below which every turn was followed detent by detent, and the
// first rate at which one was not.
void BM_KnobHighestRate(benchmark::State& state) {
  bool page_push = state.range(0) != 0;
  bool is_even = state.range(1) != 0;
  const int kDetents = 24;
  double highest = 0, first_failure = 0;
  int lost = 0, wrong = 0;
  for (auto _ : state) {
    highest = first_failure = 0;
    for (double every = 250e3; every >= 250; every /= 1.05) {
      Spin s = is_even ? even(kDetents, every) : snap(kDetents, every);
      Outcome o = run_spin(s, page_push);
      if (!o.ran) {
        state.SkipWithError("skyref-sim failed");
        return;
      }
      if (!o.all_applied(kDetents)) {
        first_failure = 1e6 / every;
        lost = kDetents - (o.up - o.down);
        wrong = o.down;
        break;
      }
      highest = 1e6 / every;
    }
  }
  state.counters["highest_detents_per_s"] = highest;
  state.counters["failing_detents_per_s"] = first_failure;
  state.counters["then_lost"] = lost;
  state.counters["then_wrong_way"] = wrong;
  state.SetLabel(std::string(push_label(page_push)) + (is_even ? ", even spin" : ", snap"));
}
BENCHMARK(BM_KnobHighestRate)
    ->ArgNames({"page_push", "even"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What a turn of 24 detents comes to at a few rates a hand may reach.
void BM_KnobTurn(benchmark::State& state) {
  bool page_push = state.range(0) != 0;
  double every = 1e6 / state.range(1);
  const int kDetents = 24;
  Outcome o;
  for (auto _ : state) o = run_spin(snap(kDetents, every), page_push);
  if (!o.ran) {
    state.SkipWithError("skyref-sim failed");
    return;
  }
  state.counters["applied"] = o.up - o.down;
  state.counters["wrong_way"] = o.down;
  state.counters["settings"] = o.settings;
  state.SetLabel(std::string(push_label(page_push)) + ", snap, of " + std::to_string(kDetents));
}
BENCHMARK(BM_KnobTurn)
    ->ArgNames({"page_push", "detents_per_s"})
    ->ArgsProduct({{0, 1}, {5, 10, 20, 50, 100, 200, 500}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
