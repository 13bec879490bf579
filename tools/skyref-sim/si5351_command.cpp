#include "tools/skyref-sim/si5351_command.h"

#include <Wire.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "runSi5351.h"
#include "sim/board.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim si5351 [HZ...] [--sweep FROM:TO:COUNT]... [--json] [--worst N]\n"
    "\n"
    "The synthesiser's plan for each frequency: the dividers (rd, d, fvco, a, b, c), the\n"
    "PLL A and MultiSynth 0 parameters, the 16-byte register image, and the frequency\n"
    "CLK0 really gets with its error in Hz and in parts per billion.\n"
    "\n"
    "The image comes from the firmware's own calculation, and the firmware's setOutput\n"
    "also sends it over a simulated bus to the Si5351 model. The dividers shown are read\n"
    "back from the image, and the output computed from them is checked against the\n"
    "model's CLK0; any disagreement is reported and the exit status is 1.\n"
    "\n"
    "  HZ                     a frequency in hertz, 1 to 160000000 (the knob passes\n"
    "                         1..7999 while it turns; the device makes nothing below 2289)\n"
    "  --sweep FROM:TO:COUNT  COUNT frequencies evenly spaced from FROM to TO, both included\n"
    "  --json                 one JSON object a line, with the keys hz, rd, d, fvco, a, b,\n"
    "                         c, msna_p1, msna_p2, msna_p3, ms0_p1, image, out_hz, error_hz,\n"
    "                         error_ppb, pll_hz, clk0_hz, invalid, agree, set_us\n"
    "  --worst N              only the N frequencies with the largest error in ppb (all are\n"
    "                         still checked)\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0, 1 when the image and the model disagree, 2 on a bad argument.\n"
    "docs/si5351.md explains the plan and its accuracy.\n";

constexpr uint32_t kMaxHz = 160000000;
constexpr uint32_t kFref = 10000000;

int usage_error(const std::string& msg) {
  fprintf(stderr, "skyref-sim si5351: %s (see skyref-sim si5351 --help)\n", msg.c_str());
  return 2;
}

// Whole decimal numbers only: "27e6" or "-5" are not frequencies.
bool parse_count(const std::string& s, uint64_t* out) {
  if (s.empty() || s.size() > 12) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

bool parse_hz(const std::string& s, uint32_t* out, std::string* err) {
  uint64_t v;
  if (!parse_count(s, &v)) {
    *err = "`" + s + "` is not a frequency: expected a whole number of hertz from 1 to 160000000";
    return false;
  }
  if (v == 0) {
    *err = "0 Hz is no frequency for the Si5351 (the firmware sends nothing for 0): expected 1 to 160000000";
    return false;
  }
  if (v > kMaxHz) {
    *err = "`" + s + "` Hz is above 160000000, the highest the firmware sets";
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

// Frequencies from `from`, `count` of them spread over `span` hertz; a single
// frequency is a range of one. Sweeps are walked, never stored.
struct Range {
  uint32_t from;
  uint64_t span, count;
  uint32_t at(uint64_t i) const {
    // Rounded to the nearest hertz; FROM and TO themselves are always in.
    return from + static_cast<uint32_t>(count == 1 ? 0 : (2 * i * span + (count - 1)) / (2 * (count - 1)));
  }
};

bool parse_sweep(const std::string& s, std::vector<Range>* out, std::string* err) {
  size_t c1 = s.find(':');
  size_t c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
  if (c2 == std::string::npos || s.find(':', c2 + 1) != std::string::npos) {
    *err = "--sweep `" + s + "`: expected FROM:TO:COUNT, such as 8000:160000000:1000";
    return false;
  }
  uint32_t from, to;
  uint64_t count;
  std::string why;
  if (!parse_hz(s.substr(0, c1), &from, &why) || !parse_hz(s.substr(c1 + 1, c2 - c1 - 1), &to, &why)) {
    *err = "--sweep `" + s + "`: " + why;
    return false;
  }
  if (!parse_count(s.substr(c2 + 1), &count) || count == 0) {
    *err = "--sweep `" + s + "`: COUNT must be a whole number of frequencies, 1 or more";
    return false;
  }
  if (from > to) {
    *err = "--sweep `" + s + "`: FROM must not be above TO";
    return false;
  }
  uint64_t span = uint64_t{to} - from;
  if (count > span + 1) {
    *err = "--sweep `" + s + "`: COUNT is more than the " + std::to_string(span + 1) +
           " whole frequencies from FROM to TO";
    return false;
  }
  if (count == 1 && span != 0) {
    *err = "--sweep `" + s + "`: a sweep from FROM to TO needs a COUNT of 2 or more";
    return false;
  }
  out->push_back({from, span, count});
  return true;
}

// What the image says, read back by the register map's layout, independently of
// the calculation that made it.
struct Report {
  uint32_t hz = 0;
  uint8_t image[16] = {};
  int rd = 0;
  bool divby4 = false;
  uint32_t ms0_p1 = 0, d = 0;
  uint32_t msna_p1 = 0, msna_p2 = 0, msna_p3 = 0;
  uint32_t a = 0, b = 0, c = 0;
  uint64_t fvco = 0;        // the plan's aim: hz x d x 2^rd
  double pll_hz = 0;        // what PLL A really runs at
  bool valid = false;       // by the image's own arithmetic
  double out_hz = 0;        // likewise
  std::string why;          // why not valid, or what does not fit
  sim::Clk0Output clk0;     // what the model's CLK0 makes of it
  bool agree = false;
  double set_us = 0;        // virtual time of one setOutput
  double error_hz() const { return out_hz - hz; }
  double error_ppb() const { return error_hz() / hz * 1e9; }
};

void decode(Report& r) {
  const uint8_t* g = r.image;
  using namespace sim::si5351_reg;
  // Image bytes 0..7 are MSNA (registers 26..33), 8..15 MultiSynth 0 (42..49).
  r.msna_p3 = P3_19_16.get(g[5]) << 16 | uint32_t{g[0]} << 8 | g[1];
  r.msna_p1 = P1_17_16.get(g[2]) << 16 | uint32_t{g[3]} << 8 | g[4];
  r.msna_p2 = P2_19_16.get(g[5]) << 16 | uint32_t{g[6]} << 8 | g[7];
  r.rd = static_cast<int>(Rx_DIV.get(g[10]));
  r.divby4 = MSx_DIVBY4.get(g[10]) == 3;
  r.ms0_p1 = P1_17_16.get(g[10]) << 16 | uint32_t{g[11]} << 8 | g[12];
  bool ms_integer = g[8] == 0 && g[9] == 1 && g[13] == 0 && g[14] == 0 && g[15] == 0;  // P3 1, P2 0
  r.d = r.divby4 ? 4 : (r.ms0_p1 + 512) / 128;
  r.fvco = uint64_t{r.hz} * r.d << r.rd;

  // P1 = 128a + floor(128b/c) - 512, P2 = 128b mod c, P3 = c.
  r.c = r.msna_p3;
  uint32_t x = r.msna_p1 + 512;
  r.a = x / 128;
  uint64_t b128 = uint64_t{r.c} * (x % 128) + r.msna_p2;
  r.b = static_cast<uint32_t>(b128 / 128);
  if (r.c == 0 || b128 % 128 != 0 || r.b >= r.c || r.msna_p2 >= r.c) {
    r.why = "the PLL A parameters are no a + b/c";
    return;
  }
  if (!ms_integer || (!r.divby4 && r.ms0_p1 % 128 != 0)) {
    r.why = "MultiSynth 0 is not set to a whole divider";
    return;
  }
  uint64_t num = uint64_t{kFref} * (uint64_t{r.a} * r.c + r.b);  // PLL A x c, exact
  r.pll_hz = static_cast<double>(num) / r.c;
  if (num < uint64_t{600000000} * r.c || num > uint64_t{900000000} * r.c) {
    char buf[96];
    snprintf(buf, sizeof buf, "PLL A at %.6f MHz, outside 600..900 MHz", r.pll_hz / 1e6);
    r.why = buf;
    return;
  }
  if (!r.divby4 && (r.d < 6 || r.d > 2048 || r.d % 2 != 0)) {
    r.why = "MultiSynth 0 divider " + std::to_string(r.d) + " outside the even 6..2048 (4 only by divide-by-4)";
    return;
  }
  r.valid = true;
  // Both sides are whole numbers below 2^53, so one division rounds correctly.
  r.out_hz = static_cast<double>(num) / (static_cast<double>(r.c) * r.d * (1u << r.rd));
}

bool registers_hold_image(sim::Si5351Model& m, const uint8_t* img) {
  for (int i = 0; i < 8; ++i) {
    if (m.reg(static_cast<uint8_t>(26 + i)) != img[i] || m.reg(static_cast<uint8_t>(42 + i)) != img[8 + i])
      return false;
  }
  return true;
}

void check(Report& r) {
  bool model_valid = r.clk0.hz.has_value();
  if (model_valid != r.valid) {
    r.agree = false;
  } else {
    r.agree = !r.valid || std::fabs(*r.clk0.hz - r.out_hz) <= 0.001;
  }
}

std::string image_hex(const uint8_t* img) {
  std::string s;
  char buf[4];
  for (int i = 0; i < 16; ++i) {
    snprintf(buf, sizeof buf, i ? " %02X" : "%02X", img[i]);
    s += buf;
  }
  return s;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string fixed3(double v) {
  char buf[48];
  snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

void print_json(const Report& r) {
  std::string invalid = !r.clk0.hz ? r.clk0.invalid : r.why;
  printf("{\"hz\":%u,\"rd\":%d,\"d\":%u,\"fvco\":%" PRIu64 ",\"a\":%u,\"b\":%u,\"c\":%u,"
         "\"msna_p1\":%u,\"msna_p2\":%u,\"msna_p3\":%u,\"ms0_p1\":%u,\"image\":\"%s\","
         "\"out_hz\":%s,\"error_hz\":%s,\"error_ppb\":%s,\"pll_hz\":%s,\"clk0_hz\":%s,"
         "\"invalid\":%s,\"agree\":%s,\"set_us\":%.1f}\n",
         r.hz, r.rd, r.d, r.fvco, r.a, r.b, r.c, r.msna_p1, r.msna_p2, r.msna_p3, r.ms0_p1,
         image_hex(r.image).c_str(), r.valid ? fixed3(r.out_hz).c_str() : "null",
         r.valid ? fixed3(r.error_hz()).c_str() : "null", r.valid ? fixed3(r.error_ppb()).c_str() : "null",
         r.pll_hz > 0 ? fixed3(r.pll_hz).c_str() : "null", r.clk0.hz ? fixed3(*r.clk0.hz).c_str() : "null",
         invalid.empty() ? "null" : json_text(invalid).c_str(), r.agree ? "true" : "false", r.set_us);
}

void print_text(const Report& r) {
  printf("%u Hz\n", r.hz);
  printf("  plan    rd %d (R0 /%u), d %u (MultiSynth 0%s), fvco %" PRIu64 " Hz\n", r.rd, 1u << r.rd, r.d,
         r.divby4 ? " in divide-by-4 mode" : "", r.fvco);
  printf("  PLL A   10 MHz x (a + b/c) = 10 MHz x (%u + %u/%u)", r.a, r.b, r.c);
  if (r.pll_hz > 0) printf(" = %.3f Hz", r.pll_hz);
  printf("\n          MSNA_P1 %u, MSNA_P2 %u, MSNA_P3 %u; MS0_P1 %u\n", r.msna_p1, r.msna_p2, r.msna_p3,
         r.ms0_p1);
  printf("  image   %s\n", image_hex(r.image).c_str());
  if (r.valid) {
    printf("  output  %.3f Hz, error %+.3f Hz (%+.3f ppb)\n", r.out_hz, r.error_hz(), r.error_ppb());
  } else {
    printf("  output  none: %s\n", r.why.c_str());
  }
  if (r.clk0.hz) {
    printf("  model   CLK0 %.3f Hz", *r.clk0.hz);
  } else {
    printf("  model   CLK0 off: %s", r.clk0.invalid.c_str());
  }
  printf(r.agree ? ", as the image says\n" : ", WHICH DISAGREES with the image\n");
  printf("  bus     setOutput took %.1f us at 400 kHz\n", r.set_us);
}

}  // namespace

int si5351_command(const std::vector<std::string>& args) {
  std::vector<Range> freqs;
  bool json = false;
  uint64_t worst = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string err;
    if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--sweep") {
      if (i + 1 >= args.size()) return usage_error("--sweep needs FROM:TO:COUNT, such as 8000:160000000:1000");
      if (!parse_sweep(args[++i], &freqs, &err)) return usage_error(err);
    } else if (a == "--worst") {
      if (i + 1 >= args.size() || !parse_count(args[i + 1], &worst) || worst == 0)
        return usage_error("--worst needs a count of frequencies, 1 or more");
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else {
      uint32_t hz;
      if (!parse_hz(a, &hz, &err)) return usage_error(err);
      freqs.push_back({hz, 0, 1});
    }
  }
  if (freqs.empty()) return usage_error("which frequencies? Give HZ... or --sweep FROM:TO:COUNT");

  // A board of our own with nothing but the bus in use: the driver's begin sets
  // the reference and the device up as at start-up.
  sim::Board::install(std::make_unique<sim::Board>(sim::BoardConfig{}));
  sim::Board& board = sim::Board::get();
  Wire.setClock(400000);
  Wire.begin();
  Si5351 synth;
  synth.begin(kFref);

  std::vector<Report> kept;
  auto badness = [](const Report& x) { return x.valid ? std::fabs(x.error_ppb()) : INFINITY; };
  auto milder = [&](const Report& x, const Report& y) { return badness(x) < badness(y); };
  // A heap of this order keeps the mildest on top.
  auto by_mildness = [&](const Report& x, const Report& y) { return milder(y, x); };
  int disagreements = 0;
  auto one = [&](uint32_t hz) {
    Report r;
    r.hz = hz;
    synth.CalcRegisters(hz, r.image);
    sim::Nanos t0 = board.now();
    synth.setOutput(hz);
    r.set_us = static_cast<double>(board.now() - t0) / sim::kNsPerUs;
    r.clk0 = board.si5351().clk0();
    decode(r);
    check(r);
    if (!registers_hold_image(board.si5351(), r.image)) {
      r.agree = false;
      r.why = "the device's registers do not hold the image";
    }
    if (!r.agree) {
      ++disagreements;
      fprintf(stderr, "skyref-sim si5351: %u Hz: the model's CLK0 (%s) and the image (%s) disagree\n", hz,
              r.clk0.hz ? fixed3(*r.clk0.hz).c_str() : r.clk0.invalid.c_str(),
              r.valid ? fixed3(r.out_hz).c_str() : r.why.c_str());
    }
    if (worst) {
      // The N worst by |ppb| in a heap whose top is the mildest of them; an output
      // the device cannot make counts as worst of all.
      if (kept.size() == worst && !milder(kept.front(), r)) return;
      kept.push_back(std::move(r));
      std::push_heap(kept.begin(), kept.end(), by_mildness);
      if (kept.size() > worst) {
        std::pop_heap(kept.begin(), kept.end(), by_mildness);
        kept.pop_back();
      }
    } else if (json) {
      print_json(r);
    } else {
      print_text(r);
    }
  };
  for (const Range& range : freqs) {
    for (uint64_t i = 0; i < range.count; ++i) one(range.at(i));
  }
  std::sort(kept.begin(), kept.end(), [&](const Report& x, const Report& y) { return milder(y, x); });
  for (const Report& r : kept) json ? print_json(r) : print_text(r);
  return disagreements ? 1 : 0;
}

}  // namespace skyref
