#include "tools/skyref-sim/vcd_option.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "sim/oscillator.h"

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
    hz = set_up || a.timed ? std::max(hz, f->hz) : f->hz;
    set_up = true;
  }
  return hz;
}

}  // namespace

bool parse_vcd_size(const std::string& s, uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  double v = strtod(s.c_str(), &end);
  if (s.empty() || end == s.c_str() || errno || !(v >= 0)) return false;
  std::string unit = end;
  if (!unit.empty() && (unit.back() == 'B' || unit.back() == 'b')) unit.pop_back();
  double scale = 1;
  if (unit == "k" || unit == "K") {
    scale = 1024.0;
  } else if (unit == "M" || unit == "m") {
    scale = 1024.0 * 1024;
  } else if (unit == "G" || unit == "g") {
    scale = 1024.0 * 1024 * 1024;
  } else if (unit == "T" || unit == "t") {
    scale = 1024.0 * 1024 * 1024 * 1024;
  } else if (!unit.empty()) {
    return false;
  }
  if (v * scale > 1.8e19) return false;
  *out = static_cast<uint64_t>(v * scale);
  return true;
}

std::string vcd_size_text(uint64_t bytes) {
  char buf[32];
  const double b = static_cast<double>(bytes);
  if (b >= 1024.0 * 1024 * 1024) {
    snprintf(buf, sizeof buf, "%.1f GB", b / (1024.0 * 1024 * 1024));
  } else if (b >= 1024.0 * 1024) {
    snprintf(buf, sizeof buf, "%.0f MB", b / (1024.0 * 1024));
  } else {
    snprintf(buf, sizeof buf, "%.0f KB", b / 1024.0);
  }
  return buf;
}

void VcdRequest::declare(options::Parser& opts) {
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
      .value({"--vcd-limit"}, "a size, such as 10G", [this](const std::string& n, std::string* err) {
        if (parse_vcd_size(n, &limit)) return true;
        *err = "--vcd-limit takes a size such as 500M or 10G, not `" + n + "`";
        return false;
      });
}

bool VcdRequest::check(const sim::Scenario& sc, std::string* err) const {
  if (path.empty()) {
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
  if (clock_from_given != clock_to_given || (clock_to_given && window.clock_to <= window.clock_from)) {
    *err = "the clock window takes both --vcd-clock-from and --vcd-clock-to, the second later";
    return false;
  }
  const uint64_t estimate = sim::estimate_vcd_bytes(window, sc.end ? *sc.end : 0, oscillator_nominal_hz(sc));
  if (estimate > limit) {
    *err = "the VCD would be about " + vcd_size_text(estimate) + " (limit " + vcd_size_text(limit) +
           "): give a shorter --vcd-from/--vcd-to or clock window, or allow it with --vcd-limit";
    return false;
  }
  return true;
}

bool VcdRequest::start(std::string* err) const {
  return path.empty() || sim::write_vcd_header(path, window.from, err);
}

}  // namespace skyref
