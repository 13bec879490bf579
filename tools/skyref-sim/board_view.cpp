/*
 * Turns the board's trace events into the current picture of the board and words that picture for
 * display. feed takes one event at a time and overwrites the matching fields, so events have to
 * come in the order they happened. LED changes go on through led, which recognises a blinking
 * fault, and received serial bytes go through receive, which hands complete lines to gga. The
 * readout functions only format the figures they are given and change nothing.
 */
#include "tools/skyref-sim/board_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/clk0_reason.h"
#include "sim/expectations.h"

namespace skyref {

namespace {
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kOff = 0x000000;

// "#FF8000" gives 0xFF8000; text of another length or without the leading # gives 0, the same
// value as a dark LED.
uint32_t parse_rgb(const std::string& s) {
  return s.size() == 7 && s[0] == '#' ? static_cast<uint32_t>(strtoul(s.c_str() + 1, nullptr, 16)) : 0;
}
}  // namespace

std::string led_word(uint32_t rgb) { return sim::led_colour_name(rgb); }

std::string fault_name(int code) {
  switch (code) {
    case 100: return "display not found (100)";
    case 200: return "GPS silent (200)";
    case 300: return "empty GPS line (300)";
    case 500: return "GPS not configured (500)";
    default: return "unknown fault (" + std::to_string(code) + ")";
  }
}

std::string format_hz(double hz) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.3f", hz);
  std::string s = buf;
  size_t dot = s.find('.');
  std::string whole = s.substr(0, dot), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever a multiple of three characters is left: 10000000 gets one at i = 2
    // and i = 5, giving 10,000,000. The test for the minus sign keeps -123456 from becoming
    // -,123,456.
    if (i && (whole.size() - i) % 3 == 0 && whole[i - 1] != '-') grouped += ',';
    grouped += whole[i];
  }
  return grouped + s.substr(dot) + " Hz";
}

// Power is tested first because a power-off clears only the powered flag and leaves the last CLK0
// figures in place.
std::string clk0_readout(const BoardView& v, bool verbose) {
  if (!v.powered) return "off (no power)";
  if (!v.clk0_seen) return "off (not programmed yet)";
  if (v.clk0_hz) return format_hz(*v.clk0_hz);
  std::string s = "off (" + sim::clk0_plain_reason(v.clk0_invalid) + ")";
  if (verbose && !v.clk0_invalid.empty()) s += "  [" + v.clk0_invalid + "]";
  return s;
}

std::string divider_readout(const BoardView& v) {
  if (!v.powered) return "no output (no power)";
  if (v.divider_out_hz <= 0) return "no output";
  char buf[160];
  snprintf(buf, sizeof buf, "%s, %.0f %% duty (GPIO15 %s)", format_hz(v.divider_out_hz).c_str(),
           v.divider_duty * 100, format_hz(v.divider_in_hz).c_str());
  return buf;
}

void BoardView::led(uint64_t t, uint32_t rgb) {
  led_rgb = rgb;
  led_history_.emplace_back(t, rgb);
  while (led_history_.size() > 6) led_history_.pop_front();
  // A fault blinks red and dark in turn at its half-period, for ever; a refused
  // frequency holds red for seconds and then turns green.
  fault.reset();
  // Five changes give four gaps, the least accepted as a blink; a full history of six gives five.
  if (led_history_.size() < 5) return;
  std::vector<uint64_t> gaps;
  for (size_t i = 0; i + 1 < led_history_.size(); ++i) {
    uint32_t a = led_history_[i].second, b = led_history_[i + 1].second;
    // One other colour, or the same colour twice running, rules out a fault until it has dropped
    // out of the history.
    if (!((a == kRed && b == kOff) || (a == kOff && b == kRed))) return;
    gaps.push_back(led_history_[i + 1].first - led_history_[i].first);
  }
  // Times are in microseconds, so each gap must lie within 2 ms of the first.
  for (uint64_t g : gaps) {
    if (std::llabs(static_cast<long long>(g) - static_cast<long long>(gaps[0])) > 2000) return;
  }
  // The code is also the half-period in milliseconds: a first gap of 201,500 us is within 5 ms of
  // 200,000, so the fault is 200. The codes lie at least 100 ms apart, so two can't both match.
  for (int code : {100, 200, 300, 500}) {
    if (std::llabs(static_cast<long long>(gaps[0]) - code * 1000ll) < 5000) fault = code;
  }
}

void BoardView::gga(const std::string& line) {
  size_t at = line.find("GGA,");
  if (at == std::string::npos) return;
  std::vector<std::string> f;
  // Fields counted from the sentence name, as the firmware counts them.
  size_t start = line.rfind('$', at);
  std::string body = line.substr(start == std::string::npos ? 0 : start);
  size_t b = 0;
  // Empty fields are kept as empty strings, so the later ones hold their positions.
  while (true) {
    size_t c = body.find(',', b);
    f.push_back(body.substr(b, c == std::string::npos ? std::string::npos : c - b));
    if (c == std::string::npos) break;
    b = c + 1;
  }
  if (f.size() < 8) return;
  const std::string& t = f[1];
  // A time of 123519.00 becomes 12:35:19.
  utc = t.size() >= 6 ? t.substr(0, 2) + ":" + t.substr(2, 2) + ":" + t.substr(4, 2) : "";
  // An empty field counts as 0, distinct from the -1 that power-up sets.
  fix_quality = f[6].empty() ? 0 : atoi(f[6].c_str());
  sats = f[7].empty() ? 0 : atoi(f[7].c_str());
}

// A sentence may be spread over several events, so the unfinished line is kept between calls. A $
// drops whatever fragment came before it, and the carriage return is left out as unprintable.
void BoardView::receive(const std::string& hex) {
  for (uint8_t byte : sim::hex_bytes(hex)) {
    if (byte == '\n') {
      gga(rx_line_);
      rx_line_.clear();
    } else if (byte == '$') {
      rx_line_ = "$";
    } else if (byte >= 0x20 && byte < 0x7F && rx_line_.size() < 200) {
      rx_line_ += static_cast<char>(byte);
    }
  }
}

void BoardView::feed(const sim::TraceEvent& e) {
  last_t_us = e.t;
  if (e.ev == "power") {
    powered = e.flag("on");
    if (powered) {
      led_history_.clear();
      fault.reset();
      led_rgb = 0;
      panel_on = false;
      clk0_seen = false;
      clk0_hz.reset();
      sats = fix_quality = -1;
      utc.clear();
    }
  } else if (e.ev == "led") {
    led(e.t, parse_rgb(e.str("rgb")));
  } else if (e.ev == "frame") {
    auto bytes = sim::hex_bytes(e.str("hex"));
    // A frame of another size is ignored whole, which keeps the copy within the panel buffer.
    if (bytes.size() == panel.size()) {
      std::copy(bytes.begin(), bytes.end(), panel.begin());
      panel_seen = true;
      panel_on = e.flag("on");
      panel_inverted = e.flag("inverted");
      ++frames_seen;
    }
  } else if (e.ev == "clk0") {
    clk0_seen = true;
    // A null hz means no output, so the earlier frequency must go first.
    clk0_hz.reset();
    if (!e.is_null("hz")) clk0_hz = e.num("hz");
    clk0_invalid = e.str("invalid");
  } else if (e.ev == "divider") {
    divider_in_hz = e.num("in_hz");
    divider_out_hz = e.num("out_hz");
    divider_duty = e.num("duty");
  } else if (e.ev == "probe") {
    Probe p;
    p.t_us = e.t;
    // A missing or null figure stays empty and isn't mistaken for a measured 0.
    auto value = [&](const char* k) -> std::optional<double> {
      if (!e.has(k) || e.is_null(k)) return std::nullopt;
      return e.num(k);
    };
    p.vc = value("vc");
    p.temp_c = value("temp_c");
    p.ref_ppb = value("ref_ppb");
    p.clk0_ppb = value("clk0_ppb");
    probe = p;
  } else if (e.ev == "uart" && e.str("dir") == "rx") {
    receive(e.str("hex"));
  }
}

}  // namespace skyref
