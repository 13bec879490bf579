// The 128 x 64 OLED panel with its SSD1306 controller at I2C address 0x3C:
// the command and data stream decoded into its display RAM, as the
// controller's command set defines it.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "sim/device.h"
#include "sim/diagnostics.h"
#include "sim/scenario.h"
#include "sim/i2c_bus.h"
#include "sim/panel_render.h"

namespace sim {

// `display absent` / `display present`: unplugged or plugged back in.
struct DisplayPresence {
  bool present;
};
using DisplayAction = std::variant<DisplayPresence>;

std::optional<DisplayAction> parse_display_action(const DeviceLine& l, std::string* err);

// The SSD1306 controller: its registers and display RAM, and the command and
// data stream of a write transaction decoded into them. A class of its own,
// without virtual functions, apart from the panel's place on the board: the
// decoder runs for every byte a push sends, and in the sanitized builds each
// member access of a polymorphic object also checks its dynamic type.
class Ssd1306Controller {
 public:
  enum class Addressing : uint8_t { kHorizontal = 0, kVertical = 1, kPage = 2 };

  explicit Ssd1306Controller(Diagnostics& diag) : diag_(diag) { reset(); }

  // The reset state (power-up, or plugged in again).
  void reset();
  // A write transaction's bytes after the address.
  void write(const uint8_t* data, size_t n);
  // The bytes after a control byte of display data with Co clear (0x40), as
  // write() takes them. Between transactions the controller keeps only the RAM
  // pointer and a command's missing arguments, so the data of several such
  // transactions in a row may come as one.
  void write_data(const uint8_t* data, size_t n) { data_run(data, n); }

  const std::array<uint8_t, kPanelRamSize>& ram() const { return ram_; }
  bool display_on() const { return display_on_; }
  bool charge_pump() const { return charge_pump_; }
  bool inverted() const { return inverted_; }
  bool entire_on() const { return entire_on_; }
  uint8_t contrast() const { return contrast_; }
  Addressing addressing() const { return mode_; }

 private:
  void command_byte(uint8_t b);
  void commands(const uint8_t* d, size_t n);  // as command_byte for each byte
  // A command of the command set with its first two arguments (those it has).
  void execute(uint8_t c, uint8_t a0, uint8_t a1);
  void check_geometry(uint8_t c);
  void not_a_command(uint8_t c);
  void rejected(const char* what);
  void unmodelled(const char* what);
  void not_drawn(const char* what);
  void data_byte(uint8_t b);
  void data_run(const uint8_t* d, size_t n);  // as data_byte for each byte
  void advance();  // the RAM pointer past the byte just written

  Diagnostics& diag_;  // the board's

  std::array<uint8_t, kPanelRamSize> ram_{};
  bool display_on_ = false;
  bool charge_pump_ = false;
  bool inverted_ = false;
  bool entire_on_ = false;
  uint8_t contrast_ = 0x7F;

  Addressing mode_ = Addressing::kPage;
  uint8_t col_start_ = 0, col_end_ = 127;
  uint8_t page_start_ = 0, page_end_ = 7;
  uint8_t col_ = 0, page_ = 0;  // where the next data byte goes

  // Decoded and kept, but the picture shows the RAM as the kit's set-up turns
  // it on this module; scrolling is not drawn.
  uint8_t start_line_ = 0, multiplex_ = 63, offset_ = 0, com_pins_ = 0x12;
  bool seg_remap_ = false, com_reversed_ = false, scrolling_ = false;
  uint8_t clock_div_ = 0x80, precharge_ = 0x22, vcomh_ = 0x20;

  // A command still waiting for argument bytes, which may come in later
  // transactions.
  std::array<uint8_t, 8> cmd_{};
  size_t cmd_len_ = 0, cmd_total_ = 0;
};

class Ssd1306Panel : public Device, public I2cDevice {
 public:
  using Addressing = Ssd1306Controller::Addressing;

  explicit Ssd1306Panel(Board& board);

  bool acknowledges() const override { return present_ && powered_; }
  void on_write(const uint8_t* data, size_t n) override { controller_.write(data, n); }
  void on_writes(uint8_t control, const uint8_t* data, size_t per, size_t count) override;
  // Over I2C the controller's RAM cannot be read back: nothing is driven.
  size_t on_read(uint8_t*, size_t) override { return 0; }

  // The display kit says where one push of its frame buffer ends: a `frame`
  // is recorded when what the panel shows changed since the last one, and
  // handed to the frame watcher (pictures of every frame are the runner's).
  void push_done();
  void watch_frames(std::function<void(const PanelPicture&)> fn) { frame_watcher_ = std::move(fn); }

  void power_on() override;
  void power_off() override;
  void apply(const DisplayAction& a);

  // What the glass shows right now.
  PanelPicture picture() const;
  const std::array<uint8_t, kPanelRamSize>& ram() const { return controller_.ram(); }
  bool display_on() const { return controller_.display_on(); }
  bool charge_pump() const { return controller_.charge_pump(); }
  bool inverted() const { return controller_.inverted(); }
  bool entire_on() const { return controller_.entire_on(); }
  uint8_t contrast() const { return controller_.contrast(); }
  Addressing addressing() const { return controller_.addressing(); }

 private:
  bool present_ = true;
  bool powered_ = false;
  Ssd1306Controller controller_;

  bool have_frame_ = false;
  PanelPicture last_frame_;
  std::function<void(const PanelPicture&)> frame_watcher_;
};

}  // namespace sim
