// The panel model's decoder against any I2C traffic to 0x3C.
//
// Input: transactions, each a length byte and then that many bytes (what follows
// the address: control bytes, commands, arguments, display data), handed to
// Ssd1306Panel::on_write as the bus would. The board is kept from input to input
// (nothing here moves its clock); before each input its panel is powered off and
// on again and its reports cleared, which leaves nothing of the last input: the
// reuse check (reuse_check.cpp, run by tests/fuzz/run) shows it for the seeds.
//
// Checked: no crash, no write outside the display RAM (the sanitizers, and the
// index checks of the standard library, which also see a write past the RAM into
// the model's other members), and the RAM equal to what a decoder of our own
// predicts while the data path is one it can follow: horizontal addressing
// with a column window and a page window, each start before its end, set since
// the mode was (the datasheet's case, and the one the display kit uses). Outside
// that case the decoder takes the model's RAM as it is and waits for the next
// window to be set.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sim/ssd1306_panel.h"

namespace {

constexpr size_t kMaxInput = 8192;

// The command set's argument counts, from the SSD1306 command table.
constexpr size_t arguments(uint8_t c) {
  if (c == 0x26 || c == 0x27) return 6;  // horizontal scroll set-up
  if (c == 0x29 || c == 0x2A) return 5;  // vertical and horizontal scroll set-up
  if (c == 0x21 || c == 0x22 || c == 0xA3) return 2;
  switch (c) {
    case 0x20: case 0x23: case 0x81: case 0x8D: case 0xA8: case 0xD3:
    case 0xD5: case 0xD6: case 0xD9: case 0xDA: case 0xDB:  // 0x23 fade/blink, 0xD6 zoom
      return 1;
    default:
      return 0;
  }
}

// The same for every code, looked up per command byte.
struct ArgumentTable {
  uint8_t count[256];
};
constexpr ArgumentTable kArguments = [] {
  ArgumentTable t{};
  for (int c = 0; c < 256; ++c) t.count[c] = static_cast<uint8_t>(arguments(static_cast<uint8_t>(c)));
  return t;
}();

class Follower {
 public:
  explicit Follower(const std::array<uint8_t, sim::kPanelRamSize>& ram) : ram_(ram) {}

  // Returns false when a byte of this transaction went where it cannot follow.
  bool transaction(const uint8_t* p, size_t n) {
    bool followed = true;
    size_t i = 0;
    while (i < n) {
      const uint8_t control = p[i++];
      const bool data = control & 0x40;
      const size_t count = (control & 0x80) ? (n > i ? 1 : 0) : n - i;
      if (data) {
        followed = data_bytes(p + i, count) && followed;
      } else {
        command_bytes(p + i, count);
      }
      i += count;
    }
    return followed;
  }

  const std::array<uint8_t, sim::kPanelRamSize>& ram() const { return ram_; }
  void take(const std::array<uint8_t, sim::kPanelRamSize>& ram) { ram_ = ram; }

 private:
  // The counts are held here while the bytes go by (execute needs only cmd_ and args_).
  void command_bytes(const uint8_t* p, size_t count) {
    size_t got = got_, pending = pending_;
    for (size_t k = 0; k < count; ++k) {
      const uint8_t b = p[k];
      if (pending > 0) {
        args_[got++] = b;
        if (--pending == 0) execute();
        continue;
      }
      cmd_ = b;
      got = 0;
      pending = kArguments.count[b];
      if (pending == 0) execute();
    }
    got_ = got;
    pending_ = pending;
  }

  void execute() {
    switch (cmd_) {
      case 0x20:
        horizontal_ = (args_[0] & 3) == 0;
        col_known_ = page_known_ = false;
        break;
      case 0x21:
        col_start_ = args_[0] & 0x7F;
        col_end_ = args_[1] & 0x7F;
        col_ = col_start_;
        col_known_ = horizontal_;
        break;
      case 0x22:
        // The controller keeps three bits: the kit's page end 0xFF is 7.
        page_start_ = args_[0] & 0x07;
        page_end_ = args_[1] & 0x07;
        page_ = page_start_;
        page_known_ = horizontal_;
        break;
      default:
        // The page-mode pointer commands are for page addressing only.
        if (cmd_ <= 0x1F || (cmd_ >= 0xB0 && cmd_ <= 0xB7)) col_known_ = page_known_ = false;
        break;
    }
  }

  // The pointer is held here while the bytes go by; whether it can be followed
  // does not change within them.
  bool data_bytes(const uint8_t* p, size_t count) {
    if (count == 0) return true;
    // An argument still awaited makes it unclear what the byte is to the controller.
    if (!col_known_ || !page_known_ || pending_ > 0 || col_start_ > col_end_ || page_start_ > page_end_) {
      col_known_ = page_known_ = false;
      return false;
    }
    unsigned col = col_, page = page_;
    uint8_t* ram = ram_.data();
    for (size_t k = 0; k < count; ++k) {
      ram[static_cast<size_t>(page) * 128 + col] = p[k];
      if (col == col_end_) {
        col = col_start_;
        page = page == page_end_ ? page_start_ : page + 1;
      } else {
        ++col;
      }
    }
    col_ = col;
    page_ = page;
    return true;
  }

  std::array<uint8_t, sim::kPanelRamSize> ram_;
  bool horizontal_ = false;  // the controller starts in page addressing
  bool col_known_ = false, page_known_ = false;
  unsigned col_start_ = 0, col_end_ = 127, page_start_ = 0, page_end_ = 7;
  unsigned col_ = 0, page_ = 0;
  uint8_t cmd_ = 0;
  uint8_t args_[6] = {};
  size_t got_ = 0, pending_ = 0;
};

int frames = 0;  // the input's pushes that made a frame (what the reuse check sees of push_done)

// The panel as at power-up, and no report made yet.
void restart(sim::Board& board) {
  board.panel().power_off();
  board.panel().power_on();
  board.diag().clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return -1;
  sim::Board& board = fuzz::kept_board(sim::kForever, restart);
  sim::Ssd1306Panel& panel = board.panel();
  frames = 0;
  panel.watch_frames([](const sim::PanelPicture&) { ++frames; });
  Follower follow(panel.ram());
  size_t at = 0;
  while (at < size) {
    // Not std::min: its references to temporaries would be checked stack slots.
    const size_t left = size - at - 1, n = data[at] < left ? data[at] : left;
    const uint8_t* p = data + at + 1;
    at += 1 + n;
    panel.on_write(p, n);
    if (follow.transaction(p, n)) {
      FUZZ_CHECK(follow.ram() == panel.ram(), "the RAM differs after the transaction ending at byte %zu", at);
    } else {
      follow.take(panel.ram());
    }
  }
  panel.push_done();
  return 0;
}

// The panel's registers and the reports, then what a probe shows of the rest: a
// command that may be taken as an awaited argument, and more display data than the
// RAM holds, which shows the addressing mode, the windows and the pointer.
std::string fuzz::outcome() {
  sim::Board& board = sim::Board::get();
  sim::Ssd1306Panel& panel = board.panel();
  auto registers = [&] {
    char buf[96];
    snprintf(buf, sizeof buf, "on %d pump %d inverted %d entire %d contrast %d mode %d; ", panel.display_on(),
             panel.charge_pump(), panel.inverted(), panel.entire_on(), panel.contrast(),
             static_cast<int>(panel.addressing()));
    return std::string(buf);
  };
  auto ram = [&] {
    std::string hex;
    for (uint8_t b : panel.ram()) {
      char buf[4];
      snprintf(buf, sizeof buf, "%02x", b);
      hex += buf;
    }
    return hex + "; ";
  };
  std::string out = std::to_string(frames) + " frames; " + registers() + ram();
  for (sim::DiagClass c : {sim::DiagClass::kRejected, sim::DiagClass::kUnmodelled}) {
    out += std::to_string(board.diag().count(c)) + " " + board.diag().first(c) + "; ";
  }
  const uint8_t invert[] = {0x00, 0xA7};
  panel.on_write(invert, sizeof invert);
  std::vector<uint8_t> probe = {0x40};
  for (size_t i = 0; i < sim::kPanelRamSize + 100; ++i) probe.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  panel.on_write(probe.data(), probe.size());
  return out + registers() + ram();
}
