// The live board's keys: each becomes a scenario line for the board, a word on
// the status line, or a change of the session.
#include <cctype>
#include <string>

#include "tools/skyref-sim/live_session.h"

namespace skyref {

void Session::handle(const KeyPress& k) {
  auto say = [&](const std::string& s) {
    if (status_is_error_ && std::chrono::steady_clock::now() < status_until_) return;  // an error stays up
    status_ = s;
    status_is_error_ = false;
    status_until_ = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  };
  if (k.key == Key::kLeft || (k.key == Key::kChar && k.ch == ',')) {
    send("knob ccw 1 every 150ms");  // a detent at a pace the editor follows
  } else if (k.key == Key::kRight || (k.key == Key::kChar && k.ch == '.')) {
    send("knob cw 1 every 150ms");
  } else if (k.key == Key::kEnter) {
    send("button hold " + std::to_string(kLongPressKeyMs) + "ms");
    say("long press");
  } else if (k.key == Key::kChar) {
    switch (k.ch) {
      case ' ': send("button tap"); say("short press"); break;
      // Relative, so that presses faster than the receiver's lines all count.
      case 's': send("gps sats -1"); say("one satellite fewer"); break;
      case 'S': send("gps sats +1"); say("one satellite more"); break;
      case 'g':
        gps_silent_ = !gps_silent_;
        send(gps_silent_ ? "gps silent" : "gps resume");
        say(gps_silent_ ? "the receiver falls silent" : "the receiver talks again");
        break;
      case 'p': send("power off"); cycling_ = true; break;
      case '?': help_ = !help_; break;
      case '\x1b': help_ = false; break;  // Escape closes the keys, and is otherwise nothing
      case 'q': quit_ = true; break;
      case '\x03': quit_ = true; break;  // Ctrl-C
      default: say(std::string("unknown key '") + (isprint(static_cast<unsigned char>(k.ch)) ? std::string(1, k.ch) : "?") + "' (? shows the keys)");
    }
  }
}

}  // namespace skyref
