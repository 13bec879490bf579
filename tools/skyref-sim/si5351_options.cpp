/*
 * Turns the arguments of the si5351 command into a Si5351Request, or into a message and an exit
 * status. Single frequencies and sweeps both become a Range of start, span and count, so the
 * reader of the request has one form to handle. parse_count() does the reading of digits, and
 * parse_hz() and parse_sweep() add the limits on top of it. The request is filled as the arguments
 * are read, so it is complete only when read_si5351_options() returns -1.
 */
#include "tools/skyref-sim/si5351_options.h"

#include <cctype>
#include <cstdio>

#include "sim/printable.h"

namespace skyref {

namespace {

const char* kHelp =
    "usage: skyref-sim si5351 [HZ...] [--sweep FROM:TO:COUNT]... [--json] [--worst N] [--jobs N]\n"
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
    "  --verbose              when CLK0 is off, the register detail beside the plain reason\n"
    "  --help                 this text\n"
    "\n"
    "Exit status: 0, 1 when the image and the model disagree, 2 on a bad argument.\n"
    "docs/si5351.md explains the plan and its accuracy.\n";

// Also keeps each accepted frequency well inside 32 bits.
constexpr uint32_t kMaxHz = 160000000;

// Returns the status as well as printing, so a caller can leave with it in one statement.
int usage_error(const std::string& msg) {
  fprintf(stderr, "skyref-sim si5351: %s (see skyref-sim si5351 --help)\n", msg.c_str());
  return 2;
}

// Whole decimal numbers only: "27e6" or "-5" are not frequencies.
bool parse_count(const std::string& s, uint64_t* out) {
  // At most 12 digits, leading zeros included, so v stays below 10^12 and the multiplication
  // cannot overflow 64 bits.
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
  // Zero is a number but not a frequency, so it gets its own explanation.
  if (v == 0) {
    *err = "0 Hz is no frequency for the Si5351 (the firmware sends nothing for 0): expected 1 to 160000000";
    return false;
  }
  // Compared while still 64 bits wide: cut to 32 bits first, 4294967297 would pass as 1.
  if (v > kMaxHz) {
    *err = "`" + s + "` Hz is above 160000000, the highest the firmware sets";
    return false;
  }
  *out = static_cast<uint32_t>(v);
  return true;
}

bool parse_sweep(const std::string& s, std::vector<Range>* out, std::string* err) {
  size_t c1 = s.find(':');
  // Without a first colon there is no second to look for, and c2 takes the same npos, so one test
  // below covers both.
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
  // The order of the ends has been checked just above; the other way round this unsigned
  // subtraction would wrap.
  uint64_t span = uint64_t{to} - from;
  // Both ends count: 10:14 has a span of 4 and so 5 whole frequencies, and a COUNT of 6 is
  // refused.
  if (count > span + 1) {
    *err = "--sweep `" + s + "`: COUNT is more than the " + std::to_string(span + 1) +
           " whole frequencies from FROM to TO";
    return false;
  }
  // One point cannot include two different ends; a count of 1 is accepted only when FROM equals
  // TO.
  if (count == 1 && span != 0) {
    *err = "--sweep `" + s + "`: a sweep from FROM to TO needs a COUNT of 2 or more";
    return false;
  }
  // The sweep is stored as three numbers and not spread out, so a large COUNT takes no more memory
  // than a small one.
  out->push_back({from, span, count});
  return true;
}

}  // namespace

// Returns -1 when the request is ready to be carried out, and otherwise the exit status: 0 after
// the help, 2 after a bad argument. si5351_command() relies on that sign to decide whether to
// start the board program.
int read_si5351_options(const std::vector<std::string>& args, Si5351Request* req) {
  std::vector<Range>& freqs = req->freqs;
  bool& json = req->json;
  uint64_t& worst = req->worst;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string err;
    // Arguments are taken from left to right, so a bad one before --help still ends in an error.
    if (a == "--help" || a == "-h") {
      fputs(kHelp, stdout);
      return 0;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--verbose") {
      req->verbose = true;
    } else if (a == "--sweep") {
      if (i + 1 >= args.size()) return usage_error("--sweep needs FROM:TO:COUNT, such as 8000:160000000:1000");
      // The increment steps onto the option's value, so the loop does not read it again as a
      // frequency. Repeated sweeps add to the list.
      if (!parse_sweep(args[++i], &freqs, &err)) return usage_error(err);
    } else if (a == "--worst") {
      // The value is read in place first, and i moves only once it has been accepted.
      if (i + 1 >= args.size() || !parse_count(args[i + 1], &worst) || worst == 0)
        return usage_error("--worst needs a count of frequencies, 1 or more");
      ++i;
    } else if (a.size() > 1 && a[0] == '-' && (isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.')) {
      // Reached by words such as -5 or -.5, which are better explained as wrong numbers than as
      // unknown options.
      return usage_error("`" + a + "` is not a frequency: a frequency is a whole number of hertz from 1 up to "
                         "160000000");
    } else if (a == "--jobs") {
      if (i + 1 >= args.size() || !parse_count(args[i + 1], &req->jobs) || req->jobs == 0 || req->jobs > 1024)
        return usage_error("--jobs needs a number of processes, 1 to 1024");
      ++i;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option " + sim::printable(a));
    } else {
      uint32_t hz;
      // An empty argument also comes this far and is refused by parse_count().
      if (!parse_hz(a, &hz, &err)) return usage_error(err);
      // A single frequency is a range with no span and one point.
      freqs.push_back({hz, 0, 1});
    }
  }
  // Options alone, such as --json, do not make a request.
  if (freqs.empty()) return usage_error("which frequencies? Give HZ... or --sweep FROM:TO:COUNT");

  return -1;
}

}  // namespace skyref
