/*
 * Puts the VCD options on a parser, checks them against the scenario and writes the file's header.
 * The values parsed by declare() land straight in the request's fields; check() then reads them
 * together with the scenario's end and oscillator frequency to estimate the size, and start() acts
 * on the path and window.
 */
#include "tools/skyref-sim/vcd_option.h"

#include <variant>

#include "sim/oscillator.h"
#include "sim/trace.h"

namespace skyref {

namespace {

// The oscillator's fastest nominal frequency in the scenario: the clock
// window's size goes with it.
double oscillator_nominal_hz(const sim::Scenario& sc) {
  double hz = sim::Oscillator::kNominalHz;
  bool set_up = false;
  for (const sim::Action& a : sc.actions) {
    const sim::OscAction* o = a.as<sim::OscAction>();
    const sim::OscFrequency* f = o ? std::get_if<sim::OscFrequency>(o) : nullptr;
    if (!f) continue;
    // The first untimed frequency replaces the nominal one; a timed or later one can only raise
    // the result. Untimed 24 MHz and then a timed 26 MHz give 26 MHz, while a timed 24 MHz alone
    // leaves a higher nominal value standing.
    hz = set_up || a.timed ? std::max(hz, f->hz) : f->hz;
    set_up = true;
  }
  return hz;
}

}  // namespace

void VcdRequest::declare(options::Parser& opts) {
  // Builds the taker for one option. It keeps pointers into this request, so the request must stay
  // in place until parsing is done.
  auto moment = [](const char* name, sim::Nanos* out, bool* given) -> options::Taker {
    return [name, out, given](const std::string& d, std::string* err) {
      if (!sim::parse_duration(d, out)) {
        *err = std::string(name) + " takes a moment such as 2s or 1500ms, not `" + d + "`";
        return false;
      }
      if (given) *given = true;
      return true;
    };
  };
  opts.text({"--vcd"}, "a file name", &path)
      .value({"--vcd-from"}, "a moment, such as 2s", moment("--vcd-from", &window.from, nullptr))
      .value({"--vcd-to"}, "a moment, such as 2s", moment("--vcd-to", &window.to, nullptr))
      .value({"--vcd-clock-from"}, "a moment, such as 2s",
             moment("--vcd-clock-from", &window.clock_from, &clock_from_given))
      .value({"--vcd-clock-to"}, "a moment, such as 2s", moment("--vcd-clock-to", &window.clock_to, &clock_to_given))
      .value({"--vcd-limit"}, "a size, such as 10GB", [this](const std::string& n, std::string* err) {
        if (sim::parse_byte_size(n, &limit)) return true;
        *err = "--vcd-limit takes a size such as 10GB, 500MB or 4000000000, not `" + n + "`";
        return false;
      });
}

bool VcdRequest::check(const sim::Scenario& sc, std::string* err) const {
  if (path.empty()) {
    // A window option without a file is refused, not ignored.
    if (window.from || window.to != sim::kForever || clock_from_given || clock_to_given) {
      *err = "--vcd-from, --vcd-to and --vcd-clock-from/-to need --vcd OUT.vcd";
      return false;
    }
    return true;
  }
  if (window.to <= window.from) {
    *err = "--vcd-to must come after --vcd-from";
    return false;
  }
  // Once the two flags are known to be equal, testing one of them is enough to compare the clock
  // window's ends.
  if (clock_from_given != clock_to_given || (clock_to_given && window.clock_to <= window.clock_from)) {
    *err = "the clock window takes both --vcd-clock-from and --vcd-clock-to, the second later";
    return false;
  }
  // A scenario without an end passes 0 as its length.
  const uint64_t estimate = sim::estimate_vcd_bytes(window, sc.end ? *sc.end : 0, oscillator_nominal_hz(sc));
  if (estimate > limit) {
    *err = "the VCD of this run is estimated at " + sim::byte_size_text(estimate) + ", more than the limit of " +
           sim::byte_size_text(limit) +
           ": write a shorter stretch (--vcd-from, --vcd-to) or clock window, or allow more with --vcd-limit SIZE";
    return false;
  }
  return true;
}

bool VcdRequest::start(std::string* err) const {
  // Without a path there is nothing to write, and that counts as success.
  return path.empty() || sim::write_vcd_header(path, window.from, err);
}

}  // namespace skyref
