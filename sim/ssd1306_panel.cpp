#include "sim/ssd1306_panel.h"

#include "sim/board.h"
#include "sim/device_parsers.h"

namespace sim {

bool parse_display_action(Action& a, std::string* err) {
  if ((a.verb == "absent" || a.verb == "present") && a.args.empty()) return true;
  *err = expected(a, "`display absent` or `display present`");
  return false;
}

void Ssd1306Panel::apply(const Action& a) { present_ = a.verb == "present"; }

}  // namespace sim
