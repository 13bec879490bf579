// The options of `skyref-sim si5351`: read by skyref-sim, which answers help
// and errors itself, and again by the board program that makes the plans.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace skyref {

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

struct Si5351Request {
  std::vector<Range> freqs;
  bool json = false;
  uint64_t worst = 0;  // only the N largest errors (0 = all)
  bool verbose = false;  // the register detail beside the plain reason CLK0 is off
  uint64_t jobs = 0;   // processes sharing a --worst sweep (0 = one per core we may use)
  uint64_t total() const {
    uint64_t n = 0;
    for (const Range& r : freqs) n += r.count;
    return n;
  }
};

// -1 when the request is good; else the exit status, with the help or the
// error already printed.
int read_si5351_options(const std::vector<std::string>& args, Si5351Request* req);

}  // namespace skyref
