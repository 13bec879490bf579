// The live board's screen: the panel, the LED, CLK0, the divider, the receiver
// and the status line, drawn from what the trace showed.
#include <cstdio>
#include <sstream>
#include <string>

#include <cstdlib>
#include <cstring>

#include "sim/clk0_reason.h"
#include "sim/panel_render.h"
#include "tools/skyref-sim/live_session.h"

namespace skyref {

namespace {

// Laid over the panel by Session::draw, which cuts each line to the panel's width less one: 63
// columns for the small panel. The times are written out by hand, so 1500 ms has to follow
// kLongPressKeyMs, and 500 ms the pause in Session::run.
const char* kKeys[] = {
    "  left  ,    knob one detent anticlockwise (down)",
    "  right .    knob one detent clockwise (up)",
    "  space      short press (200 ms)",
    "  Enter      long press (1500 ms)",
    "  s / S      one satellite fewer / more",
    "  g          the receiver falls silent / comes back",
    "  p          power off for 500 ms, then on",
    "  ?          these keys",
    "  q          quit (the saved frequency stays in the flash file)",
    "  Esc        close this",
    "",
    "  The editor: hold Enter to open it on the saved frequency, the",
    "  cursor under the units. The knob steps the digit under it; a",
    "  short press moves it one digit left, and from the hundred-",
    "  millions back to the units. Hold Enter again to save. Saving",
    "  1 to 7999 Hz is refused (the output starts at 8 kHz) and a",
    "  step past 160 MHz stops there; the LED turns red for both.",
};


// Tenths are cut, not rounded, and the hours run on past 24: 3661950000 us gives 01:01:01.9.
std::string hms(uint64_t us) {
  uint64_t s = us / 1000000;
  char buf[32];
  snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu.%llu", static_cast<unsigned long long>(s / 3600),
           static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60),
           static_cast<unsigned long long>(us / 100000 % 10));
  return buf;
}

// Pads or cuts a line to `width` columns (the text is ASCII, or whole UTF-8
// characters of one column each).
std::string fit(const std::string& s, size_t width) {
  size_t cols = 0, i = 0;
  std::string out;
  while (i < s.size() && cols < width) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The first byte tells how long the character is, so a cut never splits one: a box-drawing
    // line starts with 0xE2 and is taken as 3 bytes.
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c == 0x1b) {  // a colour sequence takes no column
      size_t m = s.find('m', i);
      // A colour sequence runs to its 'm' and is copied whole. An escape with no 'm' after it is
      // copied as a single byte.
      len = m == std::string::npos ? 1 : m - i + 1;
      out += s.substr(i, len);
      i += len;
      continue;
    }
    out += s.substr(i, len);
    i += len;
    ++cols;
  }
  // cols grows by one at a time and the loop stops at width, so the subtraction cannot wrap below
  // zero.
  out.append(width - cols, ' ');
  return out;
}

// Columns a line takes on the screen (colour sequences take none; a UTF-8
// character takes one).
size_t visible_width(const std::string& s) {
  size_t cols = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0x1b) {
      size_t m = s.find('m', i);
      // Leaves i on the 'm', which the loop's own step then passes. With no 'm' the rest of the
      // string counts as no columns.
      i = m == std::string::npos ? s.size() : m;
      continue;
    }
    // Bytes of the form 10xxxxxx continue a character, so a three-byte one is counted once, at its
    // first byte.
    if ((c & 0xC0) != 0x80) ++cols;
  }
  return cols;
}

// Which flash the board runs on, in at most `room` columns.
std::string flash_words(const LiveOptions& o, size_t room) {
  if (o.temporary_flash) {
    const std::string whole = "a temporary one (removed at exit)";
    if (room >= whole.size()) return whole;
    // "a temporary one" is 15 columns long. The last choice is returned even when room is smaller
    // still, and the final fit in draw cuts it.
    return room >= 15 ? "a temporary one" : "temporary";
  }
  std::string p = o.flash;
  const char* home = getenv("HOME");
  // The slash is part of the match, so a home of /home/a does not shorten /home/ab/flash.img.
  if (home && *home && p.rfind(std::string(home) + "/", 0) == 0) p = "~" + p.substr(strlen(home));
  // Keeps the end of the path, where the file's name is: with room for 10 columns, "..." and the
  // last 7 characters.
  if (room > 4 && p.size() > room) p = "..." + p.substr(p.size() - (room - 3));
  return p;
}

}  // namespace

// Builds the whole screen as a list of lines and writes it in one piece. It reads what pump_trace
// last fed into view_ and asks the board for nothing, so it also works between power-ups, when
// there is no board.
void Session::draw() {
  int cols = 80, rows = 24;
  term_.size(&cols, &rows);
  sim::PanelPicture picture;
  picture.ram = view_.panel;
  picture.on = view_.panel_on;
  picture.inverted = view_.panel_inverted;
  std::vector<std::string> panel;
  std::istringstream art(o_.large ? sim::render_half_blocks(picture) : sim::render_braille(picture));
  for (std::string line; std::getline(art, line);) panel.push_back(line);
  // Columns the panel takes: a braille character is two pixels wide and a half block one, so 128
  // pixels need 64 or 128 columns.
  size_t pw = o_.large ? 128 : 64;
  std::string bar;
  for (size_t i = 0; i < pw; ++i) bar += "\u2500";
  std::vector<std::string> lines;
  char head[200];
  snprintf(head, sizeof head, " skyref  t %s  %s  %s  flash ", hms(view_.last_t_us).c_str(),
           view_.powered ? "power on" : "\x1b[1mpower off\x1b[0m",
           SpeedMeter::words(o_.speed, speed_.reached()).c_str());
  // Measured in columns, not bytes, because the bold codes round "power off" take no room. The
  // test below gives 0 when the head is wider than the terminal, where the unsigned subtraction
  // would wrap.
  const size_t used = visible_width(head);
  lines.push_back(head + flash_words(o_, static_cast<size_t>(cols) > used ? static_cast<size_t>(cols) - used : 0));

  uint32_t rgb = view_.led_rgb;
  char swatch[64];
  // Red is the top byte and blue the lowest: 0xFF8000 gives 255;128;0.
  snprintf(swatch, sizeof swatch, "\x1b[48;2;%u;%u;%um      \x1b[0m", rgb >> 16, (rgb >> 8) & 255, rgb & 255);
  std::vector<std::string> side = {"", " LED", std::string(" ") + swatch, " " + led_word(rgb), "", " Fonts",
                                   " " + o_.fonts};
  lines.push_back("\u250c" + bar + "\u2510");
  for (size_t i = 0; i < panel.size(); ++i) {
    std::string l = "\u2502" + panel[i] + "\u2502";
    if (i < side.size() && !o_.large) l += side[i];
    lines.push_back(l);
  }
  lines.push_back("\u2514" + bar + "\u2518");
  // At 132 x 42 the large panel leaves no column beside it: the LED goes below.
  if (o_.large) lines.push_back("LED      " + std::string(swatch) + " " + led_word(rgb) + "     fonts " + o_.fonts);

  lines.push_back("CLK0     " + clk0_readout(view_, o_.verbose));
  lines.push_back("GPIO14   " + divider_readout(view_));
  std::string gps = "GPS      ";
  if (!view_.powered) {
    gps += "off (no power)";
  } else if (view_.sats < 0) {
    gps += gps_silent_ ? "silent" : "no GGA line yet";
  } else {
    gps += std::to_string(view_.sats) + (view_.sats == 1 ? " satellite in use, " : " satellites in use, ") +
           (view_.fix_quality > 0 ? "fix" : "no fix") + ", UTC " + (view_.utc.empty() ? "unknown" : view_.utc) +
           (gps_silent_ ? "  (now silent)" : "");
  }
  lines.push_back(gps);
  // An error still within its time hides a fault, and a fault hides the words for a key. Each
  // branch adds exactly one line, even if blank, so the key line below keeps its place.
  const bool status_up = std::chrono::steady_clock::now() < status_until_;
  if (status_up && status_is_error_) {
    lines.push_back("\x1b[1;31mERROR    " + status_ + "\x1b[0m");
  } else if (view_.fault && view_.powered) {
    lines.push_back("\x1b[1;31mFAULT    " + fault_name(*view_.fault) + "\x1b[0m  (p cycles the power)");
  } else if (!view_.powered) {
    lines.push_back("         the power is off");
  } else if (status_up) {
    lines.push_back("         " + status_);
  } else {
    lines.push_back("");
  }
  lines.push_back(" \u2190\u2192 knob  space press  Enter long  s/S sats  g GPS  p power  ? keys  q quit");

  if (help_) {
    size_t top = 3;
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0] && top + i < lines.size(); ++i) {
      lines[top + i] = "\u2502 " + fit(kKeys[i], pw - 1) + "\u2502";
    }
  }
  // Moves to the top left without clearing; the padding from fit overwrites what the last picture
  // left on each line drawn.
  std::string out = "\x1b[H";
  for (size_t i = 0; i < lines.size() && static_cast<int>(i) < rows; ++i) {
    out += fit(lines[i], static_cast<size_t>(cols));
    // No newline after the terminal's last row, as it would scroll the picture up by one.
    if (static_cast<int>(i) + 1 < rows) out += "\r\n";
  }
  term_.write(out);
}

}  // namespace skyref
