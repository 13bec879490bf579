#include "tools/skyref-board/si5351_plan.h"

#include <Wire.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "runSi5351.h"
#include "sim/board.h"
#include "tools/skyref-sim/progress_bar.h"
#include "sim/clk0_reason.h"
#include "tools/launcher/child_process.h"
#include "tools/skyref-sim/si5351_options.h"

namespace skyref {

namespace {

constexpr uint32_t kFref = 10000000;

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

void print_text(const Report& r, bool verbose) {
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
    printf("  model   CLK0 off: %s", sim::clk0_plain_reason(r.clk0.invalid).c_str());
    if (verbose) printf(" [%s]", r.clk0.invalid.c_str());
  }
  printf(r.agree ? ", as the image says\n" : ", WHICH DISAGREES with the image\n");
  printf("  bus     setOutput took %.1f us at 400 kHz\n", r.set_us);
}

// The frequencies of a request, one after another across its ranges.
uint32_t nth_frequency(const std::vector<Range>& freqs, uint64_t n) {
  for (const Range& r : freqs) {
    if (n < r.count) return r.at(n);
    n -= r.count;
  }
  return 0;
}

// The sweep shares out into parts of at least this many frequencies: below it
// starting the processes costs more than it saves.
constexpr uint64_t kFrequenciesPerPart = 200000;
constexpr uint64_t kProgressEvery = 1 << 16;
// A part runs in a board process of its own, told its share by this variable.
const char* kPartVariable = "SKYREF_SI5351_PART";

unsigned cores_we_may_use() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// What a sweep's bar says after it.
std::string sweep_text(const skyref::ProgressBar& bar, uint64_t done) {
  char text[96];
  snprintf(text, sizeof text, "%" PRIu64 " of %" PRIu64 " frequencies, %.0f s", done, bar.total(), bar.seconds());
  return text;
}

// What a part sends back on its standard output, a line each: "done N" now and
// then, "kept INDEX" for each of its worst (in the order of the sweep), and
// "disagreements N" last.
struct PartResult {
  std::string pending;
  uint64_t done = 0;
  std::vector<uint64_t> kept;
  uint64_t disagreements = 0;
  bool finished = false;
  bool read_line(const std::string& line) {
    unsigned long long v = 0;
    char word[16];
    if (sscanf(line.c_str(), "%15s %llu", word, &v) != 2) return false;
    std::string w = word;
    if (w == "done") {
      done = v;
    } else if (w == "kept") {
      kept.push_back(v);
    } else if (w == "disagreements") {
      disagreements = v;
      finished = true;
    } else {
      return false;
    }
    return true;
  }
};

// Starts the parts, shows their progress and gathers their worst; false (with
// the reason printed) when a part failed.
bool run_parts(const std::vector<std::string>& args, uint64_t total, uint64_t parts, std::vector<uint64_t>* kept,
               uint64_t* disagreements) {
  std::vector<std::unique_ptr<launcher::ChildProcess>> children;
  std::vector<PartResult> results(parts);
  std::vector<int> fds;
  std::string err;
  for (uint64_t k = 0; k < parts; ++k) {
    uint64_t first = total * k / parts, end = total * (k + 1) / parts;
    launcher::ChildCommand part_child;
    part_child.argv = {launcher::program_beside_me("skyref-board"), "si5351"};
    part_child.argv.insert(part_child.argv.end(), args.begin(), args.end());
    part_child.env = {{kPartVariable, std::to_string(first) + ":" + std::to_string(end - first)}};
    part_child.stdout_pipe = true;
    part_child.close_in_child = fds;
    auto child = std::make_unique<launcher::ChildProcess>();
    if (!child->start(part_child, &err)) {
      fprintf(stderr, "skyref-sim si5351: cannot start a part of the sweep: %s\n", err.c_str());
      for (int fd : fds) ::close(fd);
      return false;
    }
    fds.push_back(child->take_stdout());
    children.push_back(std::move(child));
  }
  skyref::ProgressBar bar(isatty(2) != 0, total);
  size_t open_pipes = parts;
  std::vector<pollfd> pfds(parts);
  bool ok = true;
  while (open_pipes > 0) {
    for (uint64_t k = 0; k < parts; ++k) pfds[k] = {fds[k], POLLIN, 0};
    if (poll(pfds.data(), pfds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (uint64_t k = 0; k < parts; ++k) {
      if (fds[k] < 0 || !(pfds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(fds[k], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fds[k]);
        fds[k] = -1;
        --open_pipes;
        continue;
      }
      PartResult& r = results[k];
      r.pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = r.pending.find('\n')) != std::string::npos) {
        if (!r.read_line(r.pending.substr(0, nl))) ok = false;
        r.pending.erase(0, nl + 1);
      }
    }
    uint64_t done = 0;
    for (const PartResult& r : results) done += r.done;
    if (bar.due()) bar.show(done, sweep_text(bar, done));
  }
  bar.clear();
  for (uint64_t k = 0; k < parts; ++k) {
    launcher::ExitStatus st = children[k]->wait();
    if (!st.ok() || !results[k].finished || !ok) {
      fprintf(stderr, "skyref-sim si5351: part %" PRIu64 " of %" PRIu64 " of the sweep failed (%s)\n", k + 1, parts,
              st.ok() ? "it sent no result" : st.describe().c_str());
      ok = false;
    }
    kept->insert(kept->end(), results[k].kept.begin(), results[k].kept.end());
    *disagreements += results[k].disagreements;
  }
  return ok;
}

}  // namespace

int si5351_plan(const std::vector<std::string>& args) {
  Si5351Request req;
  int rc = read_si5351_options(args, &req);
  if (rc >= 0) return rc;
  const std::vector<Range>& freqs = req.freqs;
  const bool json = req.json;
  const uint64_t worst = req.worst;
  const uint64_t total = req.total();

  // A part of a shared sweep: which frequencies, by their place in it.
  uint64_t part_first = 0, part_count = total;
  const char* part = getenv(kPartVariable);
  const bool is_part = part != nullptr;
  if (is_part) {
    unsigned long long f = 0, c = 0;
    if (!worst || sscanf(part, "%llu:%llu", &f, &c) != 2 || f > total || c > total - f) {
      fprintf(stderr, "skyref-board: %s=%s does not fit the sweep\n", kPartVariable, part);
      return 2;
    }
    part_first = f;
    part_count = c;
  }

  // A long --worst sweep is shared among processes, each a board of its own
  // running the firmware's calculation on its share; this one then works out the
  // worst of their worst again, so what it prints is made here as before.
  uint64_t jobs = req.jobs ? req.jobs : cores_we_may_use();
  uint64_t parts = std::min<uint64_t>(jobs, total / kFrequenciesPerPart);
  std::vector<uint64_t> candidates;
  uint64_t disagreements_of_parts = 0;
  const bool shared = !is_part && worst && parts > 1;
  if (shared) {
    if (!run_parts(args, total, parts, &candidates, &disagreements_of_parts)) return 3;
  }

  // A board of our own with nothing but the bus in use: the driver's begin sets
  // the reference and the device up as at start-up.
  sim::Board::install(std::make_unique<sim::Board>(sim::BoardConfig{}));
  sim::Board& board = sim::Board::get();
  Wire.setClock(400000);
  Wire.begin();
  Si5351 synth;
  synth.begin(kFref);

  struct Kept {
    Report report;
    uint64_t index;
  };
  std::vector<Kept> kept;
  auto badness = [](const Report& x) { return x.valid ? std::fabs(x.error_ppb()) : INFINITY; };
  // Of two equal errors the earlier in the sweep counts as milder, so that the
  // worst are the same, in the same order, however the sweep is shared out.
  auto milder = [&](const Kept& x, const Kept& y) {
    double bx = badness(x.report), by = badness(y.report);
    return bx < by || (bx == by && x.index < y.index);
  };
  // A heap of this order keeps the mildest on top.
  auto by_mildness = [&](const Kept& x, const Kept& y) { return milder(y, x); };
  int disagreements = 0;
  // `tell` is false where a part has told of this frequency's disagreement already.
  auto one = [&](uint32_t hz, uint64_t index, bool tell) {
    Kept k;
    k.index = index;
    Report& r = k.report;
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
    if (!r.agree && tell) {
      ++disagreements;
      fprintf(stderr, "skyref-sim si5351: %u Hz: the model's CLK0 (%s) and the image (%s) disagree\n", hz,
              r.clk0.hz ? fixed3(*r.clk0.hz).c_str() : r.clk0.invalid.c_str(),
              r.valid ? fixed3(r.out_hz).c_str() : r.why.c_str());
    }
    if (worst) {
      // The N worst by |ppb| in a heap whose top is the mildest of them; an output
      // the device cannot make counts as worst of all.
      if (kept.size() == worst && !milder(kept.front(), k)) return;
      kept.push_back(std::move(k));
      std::push_heap(kept.begin(), kept.end(), by_mildness);
      if (kept.size() > worst) {
        std::pop_heap(kept.begin(), kept.end(), by_mildness);
        kept.pop_back();
      }
    } else if (json) {
      print_json(r);
    } else {
      print_text(r, req.verbose);
    }
  };
  if (shared) {
    // The parts' worst come in the order of the sweep, as they would one by one.
    std::sort(candidates.begin(), candidates.end());
    for (uint64_t i : candidates) one(nth_frequency(freqs, i), i, false);
  } else {
    uint64_t i = 0, end = part_first + part_count;
    std::unique_ptr<skyref::ProgressBar> bar;
    if (!is_part && total >= kFrequenciesPerPart) bar = std::make_unique<skyref::ProgressBar>(isatty(2) != 0, total);
    for (const Range& range : freqs) {
      for (uint64_t j = 0; j < range.count; ++j, ++i) {
        if (i < part_first || i >= end) continue;
        one(range.at(j), i, true);
        uint64_t done = i - part_first + 1;
        if (done % kProgressEvery == 0) {
          if (is_part) {
            printf("done %" PRIu64 "\n", done);
            fflush(stdout);
          } else if (bar) {
            if (bar->due()) bar->show(done, sweep_text(*bar, done));
          }
        }
      }
    }
  }
  if (is_part) {
    std::sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) { return x.index < y.index; });
    printf("done %" PRIu64 "\n", part_count);
    for (const Kept& k : kept) printf("kept %" PRIu64 "\n", k.index);
    printf("disagreements %d\n", disagreements);
    return 0;
  }
  std::sort(kept.begin(), kept.end(), [&](const Kept& x, const Kept& y) { return milder(y, x); });
  for (const Kept& k : kept) json ? print_json(k.report) : print_text(k.report, req.verbose);
  return disagreements || disagreements_of_parts ? 1 : 0;
}

}  // namespace skyref
