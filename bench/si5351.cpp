// Host cost of the synthesiser's plan (one CalcRegisters), and of one setOutput
// on the simulated board (what the simulator pays per knob step).
#include <Wire.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "runSi5351.h"
#include "sim/board.h"

namespace {

// fref is set by begin only, so the driver starts once on a board of its own.
Si5351& started_driver() {
  static Si5351 synth;
  static bool started = false;
  if (!started) {
    sim::Board::install(std::make_unique<sim::Board>(sim::BoardConfig{}));
    Wire.setClock(400000);
    Wire.begin();
    synth.begin(10000000);
    started = true;
  }
  return synth;
}

// Frequencies spread evenly on a log scale over the range the firmware stores,
// so that every band is visited in proportion.
std::vector<uint32_t> frequencies() {
  std::vector<uint32_t> f;
  const int n = 4096;
  for (int i = 0; i < n; ++i) {
    f.push_back(static_cast<uint32_t>(8000.0 * std::pow(160000000.0 / 8000.0, i / (n - 1.0))));
  }
  return f;
}

void BM_CalcRegisters(benchmark::State& state) {
  Si5351& synth = started_driver();
  std::vector<uint32_t> f = frequencies();
  uint8_t regs[16];
  size_t i = 0;
  for (auto _ : state) {
    synth.CalcRegisters(f[i], regs);
    benchmark::DoNotOptimize(regs);
    benchmark::ClobberMemory();
    i = (i + 1) & (f.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CalcRegisters);

void BM_SetOutputOnSimulatedBoard(benchmark::State& state) {
  Si5351& synth = started_driver();
  std::vector<uint32_t> f = frequencies();
  size_t i = 0;
  for (auto _ : state) {
    synth.setOutput(f[i]);
    i = (i + 1) & (f.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetOutputOnSimulatedBoard);

}  // namespace
