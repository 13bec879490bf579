#include "sim/ssd1306_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board.h"

namespace sim {

std::optional<DisplayAction> parse_display_action(const DeviceLine& a, std::string* err) {
  if ((a.verb == "absent" || a.verb == "present") && a.args.empty()) return DisplayPresence{a.verb == "present"};
  *err = expected(a, "`display absent` or `display present`");
  return std::nullopt;
}

Ssd1306Panel::Ssd1306Panel(Board& board) : Device(board), controller_(board.diag()) {}

void Ssd1306Panel::apply(const DisplayAction& a) {
  const bool present = std::get<DisplayPresence>(a).present;
  // Plugged back in: it comes up as from power-on.
  if (present && !present_ && powered_) controller_.reset();
  present_ = present;
}

void Ssd1306Panel::power_on() {
  powered_ = true;
  controller_.reset();
  // Powered up again, it has shown nothing yet: its first push is a frame.
  have_frame_ = false;
}

void Ssd1306Panel::power_off() { powered_ = false; }

namespace {

// What the RAM holds at power-up (see reset), made once.
const std::array<uint8_t, kPanelRamSize>& power_on_pattern() {
  static const std::array<uint8_t, kPanelRamSize> pattern = [] {
    std::array<uint8_t, kPanelRamSize> p{};
    uint32_t x = 0x5EED1306u;
    for (uint8_t& b : p) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x >> 24);
    }
    return p;
  }();
  return pattern;
}

}  // namespace

// The controller's reset state. Its RAM is not cleared at power-up: it comes
// up with a pattern of its own, here the same pseudo-random one every time, so
// that a run is reproducible and a push that skips a page shows.
void Ssd1306Controller::reset() {
  ram_ = power_on_pattern();
  display_on_ = false;
  charge_pump_ = false;
  inverted_ = false;
  entire_on_ = false;
  contrast_ = 0x7F;
  mode_ = Addressing::kPage;
  col_start_ = 0;
  col_end_ = 127;
  page_start_ = 0;
  page_end_ = 7;
  col_ = page_ = 0;
  start_line_ = 0;
  multiplex_ = 63;
  offset_ = 0;
  com_pins_ = 0x12;
  seg_remap_ = com_reversed_ = scrolling_ = false;
  clock_div_ = 0x80;
  precharge_ = 0x22;
  vcomh_ = 0x20;
  cmd_len_ = cmd_total_ = 0;
}

// After the address, a control byte: Co (bit 7) set means one byte follows and
// then another control byte; Co clear means the rest of the transaction is all
// commands (D/C#, bit 6, clear) or all display data (set).
void Ssd1306Controller::write(const uint8_t* data, size_t n) {
  size_t i = 0;
  while (i < n) {
    const uint8_t control = data[i++];
    const bool is_data = control & 0x40;
    if (control & 0x80) {
      if (i < n) {
        if (is_data) {
          data_byte(data[i++]);
        } else {
          command_byte(data[i++]);
        }
      }
    } else if (is_data) {
      data_run(data + i, n - i);
      i = n;
    } else {
      commands(data + i, n - i);
      i = n;
    }
  }
}

namespace {

// The smaller by value: std::min's references to temporaries give the decoder
// a stack frame of poisoned slots under AddressSanitizer, on every command.
constexpr size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

// How many argument bytes follow each command of the controller's command
// set; -1 for a code outside it.
constexpr int argument_count(uint8_t c) {
  if (c <= 0x1F || (c >= 0x40 && c <= 0x7F) || (c >= 0xB0 && c <= 0xB7) || (c >= 0xC0 && c <= 0xCF)) return 0;
  switch (c) {
    case 0x81:  // contrast
    case 0x8D:  // charge pump
    case 0x23:  // fade out and blinking
    case 0xD6:  // zoom in
    case 0x20:  // memory addressing mode
    case 0xA8:  // multiplex ratio
    case 0xD3:  // display offset
    case 0xD5:  // clock divide and oscillator
    case 0xD9:  // pre-charge period
    case 0xDA:  // COM pins
    case 0xDB:  // VCOMH level
      return 1;
    case 0x21:  // column window
    case 0x22:  // page window
    case 0xA3:  // vertical scroll area
      return 2;
    case 0x29:  // vertical and horizontal scroll
    case 0x2A:
      return 5;
    case 0x26:  // horizontal scroll
    case 0x27:
      return 6;
    case 0x2E: case 0x2F:  // scrolling off, on
    case 0xA0: case 0xA1:  // segment remap
    case 0xA4: case 0xA5:  // entire display on
    case 0xA6: case 0xA7:  // normal, inverse
    case 0xAE: case 0xAF:  // display off, on
    case 0xE3:             // NOP
      return 0;
    default:
      return -1;
  }
}

// Whether a code may move or mirror the picture (check_geometry).
constexpr bool may_move_picture(uint8_t c) {
  return c == 0xA0 || (c >= 0xC0 && c <= 0xC7) || (c >= 0x41 && c <= 0x7F) || c == 0xA8 || c == 0xD3 || c == 0xDA;
}

// Both for every code, side by side: a command byte is looked up once, and
// once more where it is carried out.
struct Command {
  int8_t arguments;
  bool may_move_picture;
};
struct CommandTable {
  Command of[256];
};
constexpr CommandTable kCommands = [] {
  CommandTable t{};
  for (int c = 0; c < 256; ++c) {
    t.of[c].arguments = static_cast<int8_t>(argument_count(static_cast<uint8_t>(c)));
    t.of[c].may_move_picture = may_move_picture(static_cast<uint8_t>(c));
  }
  return t;
}();

}  // namespace

void Ssd1306Controller::command_byte(uint8_t b) {
  if (cmd_len_ < cmd_total_) {
    cmd_[cmd_len_++] = b;
  } else {
    cmd_[0] = b;
    cmd_len_ = 1;
    cmd_total_ = 1 + static_cast<size_t>(argument_count(b) > 0 ? argument_count(b) : 0);
  }
  if (cmd_len_ < cmd_total_) return;
  if (kCommands.of[cmd_[0]].arguments < 0) {
    not_a_command(cmd_[0]);
  } else {
    execute(cmd_[0], cmd_[1], cmd_[2]);
  }
}

// A command's arguments go in at once, as far as the transaction has them, and
// a command without arguments is carried out without passing through cmd_.
void Ssd1306Controller::commands(const uint8_t* d, size_t n) {
  uint8_t* cmd = cmd_.data();
  size_t k = 0;
  if (cmd_len_ < cmd_total_) {
    const size_t take = smaller(n, cmd_total_ - cmd_len_);
    memcpy(cmd + cmd_len_, d, take);
    cmd_len_ += take;
    k = take;
    if (cmd_len_ < cmd_total_) return;
    execute(cmd[0], cmd[1], cmd[2]);
  }
  // The last command, if it had all it takes: cmd_ is set for it at the end.
  bool done = false;
  uint8_t last = 0;
  while (k < n) {
    const uint8_t c = d[k++];
    const int arguments = kCommands.of[c].arguments;
    if (arguments <= 0) {
      if (arguments < 0) {
        not_a_command(c);
      } else {
        execute(c, 0, 0);
      }
      last = c;
      done = true;
      continue;
    }
    const size_t take = smaller(n - k, static_cast<size_t>(arguments));
    cmd[0] = c;
    memcpy(cmd + 1, d + k, take);
    k += take;
    done = take == static_cast<size_t>(arguments);
    if (done) {
      execute(c, cmd[1], cmd[2]);
      last = c;
    } else {
      cmd_len_ = 1 + take;
      cmd_total_ = 1 + static_cast<size_t>(arguments);
    }
  }
  if (done) {
    cmd[0] = last;
    const int arguments = kCommands.of[last].arguments;
    cmd_len_ = cmd_total_ = 1 + static_cast<size_t>(arguments > 0 ? arguments : 0);
  }
}

void Ssd1306Controller::execute(uint8_t c, uint8_t a0, uint8_t a1) {
  if (c <= 0x0F) {  // page mode: low nibble of the column
    if (mode_ == Addressing::kPage) col_ = static_cast<uint8_t>((col_ & 0x70) | c);
  } else if (c <= 0x1F) {  // page mode: high bits of the column
    if (mode_ == Addressing::kPage) col_ = static_cast<uint8_t>(((c & 0x07) << 4) | (col_ & 0x0F));
  } else if (c >= 0x40 && c <= 0x7F) {
    start_line_ = c & 0x3F;
  } else if (c >= 0xB0 && c <= 0xB7) {  // page mode: the page
    if (mode_ == Addressing::kPage) page_ = c & 0x07;
  } else if (c >= 0xC0 && c <= 0xCF) {
    com_reversed_ = c & 0x08;
  } else {
    switch (c) {
      case 0x20:
        if ((a0 & 3) == 3) {
          rejected("memory addressing mode 3 (0x20 0x03) is not a mode");
        } else {
          mode_ = static_cast<Addressing>(a0 & 3);
        }
        break;
      case 0x21:
        col_start_ = a0 & 0x7F;
        col_end_ = a1 & 0x7F;
        col_ = col_start_;
        break;
      case 0x22:
        page_start_ = a0 & 0x07;
        page_end_ = a1 & 0x07;
        page_ = page_start_;
        break;
      case 0x81: contrast_ = a0; break;
      case 0x8D: charge_pump_ = a0 & 0x04; break;
      case 0xA0: seg_remap_ = false; break;
      case 0xA1: seg_remap_ = true; break;
      case 0xA4: entire_on_ = false; break;
      case 0xA5: entire_on_ = true; break;
      case 0xA6: inverted_ = false; break;
      case 0xA7: inverted_ = true; break;
      case 0xA8: multiplex_ = a0 & 0x3F; break;
      case 0xAE: display_on_ = false; break;
      case 0xAF: display_on_ = true; break;
      case 0xD3: offset_ = a0 & 0x3F; break;
      case 0xD5: clock_div_ = a0; break;
      case 0xD9: precharge_ = a0; break;
      case 0xDA: com_pins_ = a0; break;
      case 0xDB: vcomh_ = a0; break;
      case 0x2E: scrolling_ = false; break;
      case 0x2F:
        scrolling_ = true;
        unmodelled("scrolling (0x2F) is not drawn");
        break;
      case 0x23:
        if (a0 & 0x30) {
          unmodelled("fade out and blinking (0x23) is not drawn");
        }
        break;
      case 0xD6:
        if (a0 & 0x01) {
          unmodelled("zoom in (0xD6) is not drawn");
        }
        break;
      default: break;  // scroll set-up and NOP (0xE3): nothing to see until scrolling starts
    }
  }
  if (kCommands.of[c].may_move_picture) check_geometry(c);
}

void Ssd1306Controller::not_a_command(uint8_t c) {
  diag_.rejected_with("display", [c] { return "command " + hex_byte(c) + " is not in the SSD1306's command set"; });
}

void Ssd1306Controller::rejected(const char* what) {
  diag_.rejected_with("display", [what] { return std::string(what); });
}

void Ssd1306Controller::unmodelled(const char* what) {
  diag_.unmodelled_with("display", [what] { return std::string(what); });
}

// The picture maps the RAM to the glass as the kit's set-up has it on this
// module (segments remapped, COM scan reversed, 64 lines from line 0, no
// offset, alternative COM pins): other settings move or mirror the picture in
// ways not drawn.
void Ssd1306Controller::check_geometry(uint8_t c) {
  const char* what = nullptr;
  if (c == 0xA0) what = "segment remap off (0xA0): the picture would be mirrored left to right";
  if (c >= 0xC0 && c <= 0xC7) what = "COM scan from COM0 (0xC0): the picture would be upside down";
  if (c >= 0x41 && c <= 0x7F) what = "a display start line other than 0";
  if (c == 0xA8 && multiplex_ != 63) what = "a multiplex ratio other than 64";
  if (c == 0xD3 && offset_ != 0) what = "a display offset other than 0";
  if (c == 0xDA && com_pins_ != 0x12) what = "COM pins other than 0x12 (alternative, no left/right remap)";
  if (what) not_drawn(what);
}

void Ssd1306Controller::not_drawn(const char* what) {
  diag_.unmodelled_with("display", [what] { return std::string(what) + " is not drawn"; });
}

// As data_byte for each byte; a push in horizontal addressing goes a row of
// the column window at a time, the other modes a byte at a time with the
// pointer held here.
void Ssd1306Controller::data_run(const uint8_t* d, size_t n) {
  if (mode_ == Addressing::kHorizontal) {
    size_t k = 0;
    while (k < n) {
      if (col_ > col_end_) {
        data_byte(d[k++]);
        continue;
      }
      size_t count = smaller(n - k, col_end_ - col_ + 1u);
      memcpy(&ram_[static_cast<size_t>(page_) * kPanelWidth + col_], d + k, count);
      k += count;
      // Every byte but the last moved the pointer on by one within the row.
      col_ = static_cast<uint8_t>(col_ + count - 1);
      advance();
    }
    return;
  }
  unsigned col = col_, page = page_;
  uint8_t* ram = ram_.data();
  if (mode_ == Addressing::kPage) {
    for (size_t k = 0; k < n; ++k) {
      ram[page * kPanelWidth + col] = d[k];
      col = col >= kPanelWidth - 1 ? 0 : col + 1;
    }
  } else {
    const unsigned col_start = col_start_, col_end = col_end_, page_start = page_start_, page_end = page_end_;
    for (size_t k = 0; k < n; ++k) {
      ram[page * kPanelWidth + col] = d[k];
      if (page >= page_end) {
        page = page_start;
        col = col >= col_end ? col_start : col + 1;
      } else {
        ++page;
      }
    }
  }
  col_ = static_cast<uint8_t>(col);
  page_ = static_cast<uint8_t>(page);
}

void Ssd1306Controller::data_byte(uint8_t b) {
  ram_[static_cast<size_t>(page_) * kPanelWidth + col_] = b;
  advance();
}

void Ssd1306Controller::advance() {
  switch (mode_) {
    case Addressing::kHorizontal:
      if (col_ >= col_end_) {
        col_ = col_start_;
        page_ = page_ >= page_end_ ? page_start_ : static_cast<uint8_t>(page_ + 1);
      } else {
        ++col_;
      }
      break;
    case Addressing::kVertical:
      if (page_ >= page_end_) {
        page_ = page_start_;
        col_ = col_ >= col_end_ ? col_start_ : static_cast<uint8_t>(col_ + 1);
      } else {
        ++page_;
      }
      break;
    case Addressing::kPage:
      // Along the page only; past the last column the pointer comes back to 0.
      col_ = col_ >= kPanelWidth - 1 ? 0 : static_cast<uint8_t>(col_ + 1);
      break;
  }
}

void Ssd1306Panel::on_writes(uint8_t control, const uint8_t* data, size_t per, size_t count) {
  if ((control & 0xC0) == 0x40) {
    controller_.write_data(data, per * count);
  } else {
    I2cDevice::on_writes(control, data, per, count);
  }
}

PanelPicture Ssd1306Panel::picture() const {
  PanelPicture p;
  p.ram = controller_.ram();
  // The module has no panel supply of its own: without the charge pump the
  // glass stays dark even with the display switched on.
  p.on = powered_ && present_ && controller_.display_on() && controller_.charge_pump();
  p.inverted = controller_.inverted();
  p.entire_on = controller_.entire_on();
  return p;
}

void Ssd1306Panel::push_done() {
  if (!acknowledges()) return;
  // Mostly the picture of the last frame: told from the controller's RAM as it
  // stands, with no picture made.
  const bool on = controller_.display_on() && controller_.charge_pump();
  if (have_frame_ && on == last_frame_.on && controller_.inverted() == last_frame_.inverted &&
      controller_.ram() == last_frame_.ram) {
    return;
  }
  const PanelPicture now = picture();
  last_frame_ = now;
  have_frame_ = true;
  board_.trace().frame(board_.now(), now.ram.data(), now.ram.size(), now.on, now.inverted);
  if (frame_watcher_) frame_watcher_(now);
}

}  // namespace sim
