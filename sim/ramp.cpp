/*
 * Parses the scenario words for a level into a LevelHold or a LevelRamp. The value word is found
 * first, then read and checked against the limits in LevelWords, and only a ramp goes on to its
 * duration; each refusal fills *err and returns nullopt.
 */
#include "sim/ramp.h"

#include <cstdio>

namespace sim {

namespace {
// The line's words as written, for the error text.
std::string quoted(const DeviceLine& a) {
  std::string s = a.device + " " + a.verb;
  for (const auto& w : a.args) s += " " + w;
  return "`" + s + "`";
}

std::string number(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}
}  // namespace

std::optional<LevelAction> parse_level_words(const DeviceLine& a, const LevelWords& w, std::string* err) {
  bool is_ramp = a.verb == "ramp";
  const std::string* value_word = nullptr;
  // A bare value stands where a verb would: in `DEVICE 12` the verb is `12`.
  if (!is_ramp && a.args.empty() && !a.verb.empty()) value_word = &a.verb;
  if (is_ramp && a.args.size() == 3 && a.args[1] == "over") value_word = &a.args[0];
  double v;
  if (!value_word || !parse_real(*value_word, &v)) {
    *err = expected(a, w.usage);
    return std::nullopt;
  }
  // parse_real lets no NaN through, which would pass both comparisons.
  if (v < w.min || v > w.max) {
    *err = quoted(a) + ": " + *value_word + " " + w.unit + " is out of range; " + w.quantity +
           " goes from " + number(w.min) + " to " + number(w.max) + " " + w.unit;
    return std::nullopt;
  }
  if (!is_ramp) return LevelHold{v};
  Nanos d;
  if (!parse_duration(a.args[2], &d)) {
    *err = expected(a, "a duration such as 2000ms or 2s after `over`, found `" + a.args[2] + "`");
    return std::nullopt;
  }
  if (d == 0) {
    *err = expected(a, "a ramp longer than 0 (`" + a.device + " VALUE` steps at once)");
    return std::nullopt;
  }
  return LevelRamp{v, d};
}

}  // namespace sim
