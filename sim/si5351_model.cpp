#include "sim/si5351_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/board.h"

namespace sim {

namespace {

using namespace si5351_reg;

// P1, P2 and P3 of a MultiSynth (feedback or output) from its eight registers,
// laid out alike for all of them.
struct Params {
  uint32_t p1, p2, p3;
};
Params decode(const uint8_t* r) {
  Params p;
  p.p3 = P3_19_16.get(r[5]) << 16 | uint32_t{r[0]} << 8 | r[1];
  p.p1 = P1_17_16.get(r[2]) << 16 | uint32_t{r[3]} << 8 | r[4];
  p.p2 = P2_19_16.get(r[5]) << 16 | uint32_t{r[6]} << 8 | r[7];
  return p;
}

// The ratio a + b/c that P1..P3 stand for is num/den with
// num = (P1 + 512) * P3 + P2 and den = 128 * P3 (P1 = 128a + floor(128b/c) - 512,
// P2 = 128b mod c, P3 = c).
struct Ratio {
  uint64_t num, den;
  double value() const { return static_cast<double>(num) / static_cast<double>(den); }
};
Ratio ratio(const Params& p) {
  return {(uint64_t{p.p1} + 512) * p.p3 + p.p2, uint64_t{128} * p.p3};
}

// Which registers the part has, and what a write to one that the model does
// not interpret would leave unreproduced ("" when the model covers it).
bool in_register_map(uint8_t n) {
  return n <= kOutputEnableControl || n == kOebPinEnableControl ||
         (n >= kPllInputSource && n <= kR6R7Div) ||
         (n >= kSpreadSpectrumFirst && n <= kClk5InitialPhaseOffset) || n == kPllReset ||
         n == kCrystalLoad || n == kFanoutEnable;
}

const char* not_modelled(uint8_t n, uint8_t v) {
  if (n == kInterruptStatusSticky || n == kInterruptStatusMask) return "the interrupt flags and the INTR pin";
  if (n == kOebPinEnableControl) return "the OEB pin";
  if (n >= kSpreadSpectrumFirst && n <= kSpreadSpectrumLast) {
    // The parameters alone change nothing while SSC_EN is clear.
    return n == kSpreadSpectrumFirst && SSC_EN.is_set(v) ? "spread spectrum (SSC_EN)" : "";
  }
  if (n >= kVcxoFirst && n <= kVcxoLast) return "the VCXO's pull range";
  if (n == kClk0InitialPhaseOffset && v != 0) return "CLK0's initial phase offset (CLK0_PHOFF)";
  if (n == kFanoutEnable) return "the fanout enables (CLKIN_FANOUT_EN, XO_FANOUT_EN, MS_FANOUT_EN)";
  // CLK1..CLK7, their MultiSynths, disable states and phase offsets lead to
  // outputs this board leaves unconnected: nothing of them can be seen.
  return "";
}

std::string format(const char* fmt, double v) {
  char buf[160];
  snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

std::optional<Si5351Action> parse_si5351_action(const DeviceLine& a, std::string* err) {
  Nanos d;
  if (a.args.empty()) {
    if (a.verb == "absent") return Si5351Absent{};
    if (a.verb == "present") return Si5351Present{};
    if (a.verb == "stuck") return Si5351Stuck{};
  }
  if (a.verb == "init" && a.args.size() == 1 && parse_duration(a.args[0], &d)) return Si5351Init{d};
  *err = expected(a,
                  "`si5351 absent`, `si5351 present`, `si5351 init DURATION` (how long SYS_INIT "
                  "stays set after power-up, such as 50ms) or `si5351 stuck`");
  return std::nullopt;
}

void Si5351Model::apply(const Si5351Action& a) {
  std::visit(Overloaded{
                 [&](const Si5351Absent&) { present_ = false; },
                 [&](const Si5351Present&) { present_ = true; },
                 [&](const Si5351Init& i) {
                   init_time_ = i.init_time;
                   stuck_ = false;
                 },
                 [&](const Si5351Stuck&) { stuck_ = true; },
             },
             a);
}

void Si5351Model::power_on() {
  powered_ = true;
  pointer_ = 0;
  // Our power-on contents: every output disabled and powered down, all else 0.
  regs_.fill(0);
  regs_[kOutputEnableControl] = 0xFF;
  for (int n = kClk0Control; n < kClk0Control + 8; ++n) regs_[n] = static_cast<uint8_t>(CLKx_PDN.put(0, 1));
  // The PLLs lock to whatever their registers hold as the device starts.
  std::copy_n(&regs_[kMsnaFirst], 8, pll_a_.begin());
  std::copy_n(&regs_[kMsnbFirst], 8, pll_b_.begin());
  init_done_ = stuck_ ? kForever : board_.now() + init_time_;
  clk0_ = compute();  // off: no event, the power event says as much
}

bool Si5351Model::initialising() const { return powered_ && board_.now() < init_done_; }

void Si5351Model::on_write(const uint8_t* data, size_t n) {
  if (n == 0) return;
  pointer_ = data[0];
  // While it starts, the device copies its own contents into the registers:
  // what is written meanwhile is lost.
  if (initialising()) return;
  for (size_t i = 1; i < n; ++i) write_register(pointer_++, data[i]);
  update_output();
}

size_t Si5351Model::on_read(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = read_register(pointer_++);
  return n;
}

uint8_t Si5351Model::read_register(uint8_t n) const {
  if (n == kDeviceStatus) return static_cast<uint8_t>(SYS_INIT.put(regs_[n], initialising() ? 1 : 0));
  return regs_[n];
}

void Si5351Model::write_register(uint8_t n, uint8_t v) {
  if (!in_register_map(n)) {
    board_.diag().rejected("si5351", "write to register " + std::to_string(n) + ", which the part does not have");
    return;
  }
  if (n == kDeviceStatus) {
    board_.diag().rejected("si5351", "write to register 0 (Device Status), which is read only");
    return;
  }
  if (n == kCrystalLoad && XTAL_CL_RESERVED.get(v) != kXtalClReservedValue) {
    board_.diag().rejected("si5351", "register 183: bits 5..0 must be 010010, not " + std::to_string(v & 0x3F));
  }
  if (const char* what = not_modelled(n, v); *what) {
    board_.diag().unmodelled("si5351", "register " + std::to_string(n) + ": " + what + " is not modelled");
  }
  if (n == kPllReset) {
    // The reset bits clear themselves; a PLL takes its new feedback divider as
    // it relocks after the reset.
    if (PLLA_RST.is_set(v)) {
      std::copy_n(&regs_[kMsnaFirst], 8, pll_a_.begin());
      board_.trace().pll_reset(board_.now(), 'A');
    }
    if (PLLB_RST.is_set(v)) {
      std::copy_n(&regs_[kMsnbFirst], 8, pll_b_.begin());
      board_.trace().pll_reset(board_.now(), 'B');
    }
    v = static_cast<uint8_t>(PLLB_RST.put(PLLA_RST.put(v, 0), 0));
  }
  regs_[n] = v;
}

bool Si5351Model::pll_hz(int pll, double* hz, std::string* why) const {
  const std::string name = pll == 0 ? "PLL A" : "PLL B";
  const char* p3 = pll == 0 ? "MSNA_P3" : "MSNB_P3";
  if ((pll == 0 ? PLLA_SRC : PLLB_SRC).is_set(regs_[kPllInputSource])) {
    *why = name + ": input CLKIN, which this board does not have";
    return false;
  }
  Params p = decode(pll == 0 ? pll_a_.data() : pll_b_.data());
  if (p.p3 == 0) {
    *why = name + ": " + p3 + " is 0";
    return false;
  }
  Ratio n = ratio(p);
  // In whole numbers (the reference in millihertz), exactly at the edges:
  // reference * num / den within 600..900 MHz. With the 10 MHz reference this
  // also keeps a + b/c within the divider's 15..90.
  const double ref = board_.osc().nominal_hz();
  const auto ref_mhz = static_cast<unsigned __int128>(std::llround(ref * 1000));
  const unsigned __int128 vco_x_den = ref_mhz * n.num;
  if (vco_x_den < static_cast<unsigned __int128>(600000000000ull) * n.den ||
      vco_x_den > static_cast<unsigned __int128>(900000000000ull) * n.den) {
    *why = name + format(": VCO %.6f MHz outside 600..900 MHz", ref * n.value() / 1e6);
    return false;
  }
  *hz = ref * static_cast<double>(n.num) / static_cast<double>(n.den);
  return true;
}

Clk0Output Si5351Model::compute() const {
  Clk0Output o;
  uint8_t ctrl = regs_[kClk0Control];
  if (CLKx_PDN.is_set(ctrl)) {
    o.invalid = "powered down (CLK0_PDN)";
    return o;
  }
  // CLK0_OEB (bit 0) disables the output unless CLK0_DIS_STATE says never.
  if ((regs_[kOutputEnableControl] & 0x01) &&
      CLK0_DIS_STATE.get(regs_[kClk3_0DisableState]) != kDisStateNeverDisabled) {
    o.invalid = "disabled (CLK0_OEB)";
    return o;
  }
  if (!board_.osc().running()) {
    o.invalid = "no reference: the oscillator is stopped";
    return o;
  }
  const uint8_t* ms = &regs_[kMs0First];
  double base = 0;
  switch (CLKx_SRC.get(ctrl)) {
    case kClkSrcXtal:
      base = board_.osc().nominal_hz();
      break;
    case kClkSrcClkin:
      o.invalid = "CLK0_SRC selects CLKIN, which this board does not have";
      return o;
    case kClkSrcMs0:
      o.invalid = "CLK0_SRC 10 is reserved for CLK0";
      return o;
    default: {
      double vco;
      if (!pll_hz(MSx_SRC.get(ctrl), &vco, &o.invalid)) return o;
      Params p = decode(ms);
      unsigned divby4 = MSx_DIVBY4.get(ms[2]);
      bool integer = MSx_INT.is_set(ctrl);
      if (divby4 == 3) {
        if (p.p1 != 0 || p.p2 != 0 || p.p3 != 1 || !integer) {
          o.invalid = "MultiSynth 0: divide by 4 needs MS0_P1 = 0, MS0_P2 = 0, MS0_P3 = 1 and MS0_INT";
          return o;
        }
        base = vco / 4;
        break;
      }
      if (divby4 != 0) {
        o.invalid = divby4 == 1 ? "MultiSynth 0: MS0_DIVBY4 01 is not a valid setting"
                                : "MultiSynth 0: MS0_DIVBY4 10 is not a valid setting";
        return o;
      }
      if (p.p3 == 0) {
        o.invalid = "MultiSynth 0: MS0_P3 is 0";
        return o;
      }
      Ratio m = ratio(p);
      if (integer && (m.num % m.den != 0 || (m.num / m.den) % 2 != 0)) {
        o.invalid = format("MultiSynth 0: integer mode (MS0_INT) needs an even whole divider, not %.9g",
                           m.value());
        return o;
      }
      // 6, 8, or above 8 up to 2048; 4 only by MS0_DIVBY4.
      bool ok = m.num == 6 * m.den || m.num == 8 * m.den || (m.num > 8 * m.den && m.num <= 2048 * m.den);
      if (!ok) {
        o.invalid = format("MultiSynth 0: divider %.9g outside 6, 8 and 8..2048", m.value());
        return o;
      }
      base = vco * static_cast<double>(m.den) / static_cast<double>(m.num);
      break;
    }
  }
  // R0 follows the source selection.
  o.hz = base / static_cast<double>(1u << Rx_DIV.get(ms[2]));
  return o;
}

void Si5351Model::update_output(bool reference_changed) {
  Clk0Output o = compute();
  if (o == clk0_ && !(reference_changed && o.hz)) return;
  clk0_ = o;
  board_.trace().clk0(board_.now(), o.hz, o.hz ? nullptr : o.invalid.c_str(), board_.osc().hz());
}

void Si5351Model::reference_changed() {
  if (powered_) update_output(true);
}

}  // namespace sim
