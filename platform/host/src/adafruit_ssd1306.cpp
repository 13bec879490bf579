// The SSD1306 kit: the 1-bit frame buffer and its transfer to the panel over
// Wire. Every transaction starts with the control byte (0x00 commands, 0x40
// display data) and carries at most 32 bytes in all, so that a push costs on
// the simulated bus what it costs on the board.
#include <Adafruit_SSD1306.h>
#include <Arduino.h>
#include <stdlib.h>
#include <string.h>

#include "sim/board.h"
#include "sim/costs.h"

namespace {

constexpr size_t kWireMax = 32;  // bytes per transaction, control byte included
constexpr uint8_t kCommands = 0x00;
constexpr uint8_t kData = 0x40;

// SSD1306 commands used here.
constexpr uint8_t kDisplayOff = 0xAE;
constexpr uint8_t kDisplayOn = 0xAF;
constexpr uint8_t kClockDiv = 0xD5;
constexpr uint8_t kMultiplex = 0xA8;
constexpr uint8_t kDisplayOffset = 0xD3;
constexpr uint8_t kStartLine0 = 0x40;
constexpr uint8_t kChargePump = 0x8D;
constexpr uint8_t kMemoryMode = 0x20;
constexpr uint8_t kSegRemap127 = 0xA1;
constexpr uint8_t kComScanDown = 0xC8;
constexpr uint8_t kComPins = 0xDA;
constexpr uint8_t kContrast = 0x81;
constexpr uint8_t kPrecharge = 0xD9;
constexpr uint8_t kVcomDetect = 0xDB;
constexpr uint8_t kResumeRam = 0xA4;
constexpr uint8_t kNormal = 0xA6;
constexpr uint8_t kInverse = 0xA7;
constexpr uint8_t kScrollOff = 0x2E;
constexpr uint8_t kColumnAddr = 0x21;
constexpr uint8_t kPageAddr = 0x22;

// Contrast for the supply and the panel size when not dimmed.
uint8_t normal_contrast(int16_t w, int16_t h, bool external) {
  if (w == 128 && h == 64) return external ? 0x9F : 0xCF;
  return 0x8F;
}

}  // namespace

Adafruit_SSD1306::Adafruit_SSD1306(uint8_t w, uint8_t h, TwoWire* twi, int8_t rst_pin,
                                   uint32_t clkDuring, uint32_t clkAfter)
    : Adafruit_GFX(w, h), wire(twi), rstPin(rst_pin), wireClk(clkDuring), restoreClk(clkAfter) {}

Adafruit_SSD1306::~Adafruit_SSD1306() {
  free(buffer);
  free(sent);
}

void Adafruit_SSD1306::beginTransfer() { wire->setClock(wireClk); }
void Adafruit_SSD1306::endTransfer() { wire->setClock(restoreClk); }

// Commands in as few transactions as the 32-byte limit allows. A command's
// argument may land in the next transaction; the controller does not mind.
// True when every transaction was acknowledged.
bool Adafruit_SSD1306::commandList(const uint8_t* c, uint8_t n) {
  bool acked = true;
  size_t i = 0;
  do {
    wire->beginTransmission(i2caddr);
    wire->write(kCommands);
    const size_t chunk = n - i < kWireMax - 1 ? n - i : kWireMax - 1;
    wire->write(c + i, chunk);
    i += chunk;
    acked = wire->endTransmission() == 0 && acked;
  } while (i < n);
  return acked;
}

void Adafruit_SSD1306::command1(uint8_t c) { commandList(&c, 1); }

bool Adafruit_SSD1306::begin(uint8_t vcs, uint8_t addr, bool reset, bool periphBegin) {
  const size_t bytes = static_cast<size_t>(WIDTH) * ((HEIGHT + 7) / 8);
  if (!buffer && !(buffer = static_cast<uint8_t*>(malloc(bytes)))) return false;
  if (!sent && !(sent = static_cast<uint8_t*>(malloc(bytes)))) return false;
  sentValid = false;  // whatever the panel holds now, the first push sends it all
  clearDisplay();
  vccstate = vcs;
  i2caddr = addr ? addr : (HEIGHT == 32 ? 0x3C : 0x3D);
  if (periphBegin) wire->begin();
  if (reset && rstPin >= 0) {
    pinMode(rstPin, OUTPUT);
    digitalWrite(rstPin, HIGH);
    delay(1);
    digitalWrite(rstPin, LOW);
    delay(10);
    digitalWrite(rstPin, HIGH);
  }

  const bool external = vccstate == SSD1306_EXTERNALVCC;
  beginTransfer();
  // The panel's set-up: display off while it is configured, clock, multiplex
  // for the height, no offset, start line 0, the charge pump unless the panel
  // has its own supply, horizontal addressing, the image turned the way the
  // module is mounted, COM pins for the height, contrast and pre-charge for the
  // supply, normal display of the RAM, no scrolling, and display on last.
  static const uint8_t kInit1[] = {kDisplayOff, kClockDiv, 0x80, kMultiplex};
  if (!commandList(kInit1, sizeof kInit1)) {
    // Nobody at the address: the panel is missing; send nothing more.
    endTransfer();
    return false;
  }
  command1(static_cast<uint8_t>(HEIGHT - 1));
  static const uint8_t kInit2[] = {kDisplayOffset, 0x00, kStartLine0, kChargePump};
  commandList(kInit2, sizeof kInit2);
  command1(external ? 0x10 : 0x14);
  static const uint8_t kInit3[] = {kMemoryMode, 0x00, kSegRemap127, kComScanDown};
  commandList(kInit3, sizeof kInit3);
  const bool tall = WIDTH == 128 && HEIGHT == 64;
  command1(kComPins);
  command1(tall ? 0x12 : 0x02);
  command1(kContrast);
  command1(normal_contrast(WIDTH, HEIGHT, external));
  command1(kPrecharge);
  command1(external ? 0x22 : 0xF1);
  static const uint8_t kInit4[] = {kVcomDetect, 0x40, kResumeRam, kNormal, kScrollOff, kDisplayOn};
  commandList(kInit4, sizeof kInit4);
  endTransfer();
  return true;
}

// Pages first..last in one window, opened as the board's kit opens a push: the
// page window and the column window's start in one command transaction, the
// column window's end in a second, then the data in order. For the whole
// buffer the kit sends 0xFF as the page end, which the controller takes as 7.
void Adafruit_SSD1306::sendPages(int first, int last, bool whole) {
  const uint8_t windows[] = {kPageAddr, static_cast<uint8_t>(first), static_cast<uint8_t>(whole ? 0xFF : last),
                             kColumnAddr, 0};
  commandList(windows, sizeof windows);
  command1(static_cast<uint8_t>(WIDTH - 1));
  const uint8_t* p = buffer + static_cast<size_t>(first) * WIDTH;
  size_t count = static_cast<size_t>(last - first + 1) * WIDTH;
  while (count > 0) {
    wire->beginTransmission(i2caddr);
    wire->write(kData);
    const size_t chunk = count < kWireMax - 1 ? count : kWireMax - 1;
    wire->write(p, chunk);
    p += chunk;
    count -= chunk;
    wire->endTransmission();
  }
}

void Adafruit_SSD1306::display(void) {
  if (!buffer) return;  // begin() never ran: nothing to send
  sim::Board& b = sim::Board::get();
  const int page_count = (HEIGHT + 7) / 8;
  beginTransfer();
  if (!b.config().page_push || !sentValid) {
    // The whole buffer, as the board's kit does every time.
    sendPages(0, page_count - 1, true);
  } else {
    // Our platform's option: only the runs of pages that changed since the
    // last push; the panel ends up the same.
    int page = 0;
    while (page < page_count) {
      auto changed = [&](int pg) {
        size_t at = static_cast<size_t>(pg) * WIDTH;
        return memcmp(buffer + at, sent + at, WIDTH) != 0;
      };
      if (!changed(page)) {
        ++page;
        continue;
      }
      int last = page;
      while (last + 1 < page_count && changed(last + 1)) ++last;
      sendPages(page, last, false);
      page = last + 1;
    }
  }
  memcpy(sent, buffer, static_cast<size_t>(WIDTH) * page_count);
  sentValid = true;
  endTransfer();
  b.panel().push_done();
}

void Adafruit_SSD1306::clearDisplay(void) {
  sim::Board::get().act(sim::cost::kDisplayDraw);
  if (buffer) memset(buffer, 0, static_cast<size_t>(WIDTH) * ((HEIGHT + 7) / 8));
}

void Adafruit_SSD1306::invertDisplay(bool i) {
  beginTransfer();
  command1(i ? kInverse : kNormal);
  endTransfer();
}

void Adafruit_SSD1306::dim(bool dim) {
  beginTransfer();
  command1(kContrast);
  command1(dim ? 0 : normal_contrast(WIDTH, HEIGHT, vccstate == SSD1306_EXTERNALVCC));
  endTransfer();
}

void Adafruit_SSD1306::ssd1306_command(uint8_t c) {
  beginTransfer();
  command1(c);
  endTransfer();
}

void Adafruit_SSD1306::drawPixel(int16_t x, int16_t y, uint16_t color) {
  if (!buffer || x < 0 || y < 0 || x >= width() || y >= height()) return;
  uint8_t& byte = buffer[x + (y / 8) * WIDTH];
  uint8_t bit = static_cast<uint8_t>(1u << (y & 7));
  switch (color) {
    case SSD1306_WHITE: byte |= bit; break;
    case SSD1306_BLACK: byte &= static_cast<uint8_t>(~bit); break;
    case SSD1306_INVERSE: byte ^= bit; break;
    default: break;  // other colours draw nothing
  }
}

// The fast lines set the same pixels as drawPixel one by one (clipped, the
// same colours), a byte of eight rows at a time down a column.
void Adafruit_SSD1306::drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) {
  if (!buffer || y < 0 || y >= height() || color > SSD1306_INVERSE) return;
  const int left = x < 0 ? 0 : x;
  const int right = int{x} + w < width() ? int{x} + w : width();
  uint8_t* row = buffer + (y / 8) * WIDTH;
  const uint8_t bit = static_cast<uint8_t>(1u << (y & 7));
  for (int i = left; i < right; ++i) {
    if (color == SSD1306_WHITE) {
      row[i] |= bit;
    } else if (color == SSD1306_BLACK) {
      row[i] &= static_cast<uint8_t>(~bit);
    } else {
      row[i] ^= bit;
    }
  }
}

void Adafruit_SSD1306::drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
  if (!buffer || x < 0 || x >= width() || color > SSD1306_INVERSE) return;
  int top = y < 0 ? 0 : y;
  const int bottom = int{y} + h < height() ? int{y} + h : height();
  while (top < bottom) {
    const int page_end = (top / 8 + 1) * 8;
    const int stop = bottom < page_end ? bottom : page_end;
    // Rows top..stop-1 of this page.
    const uint8_t bits = static_cast<uint8_t>((0xFFu << (top & 7)) & (0xFFu >> (page_end - stop)));
    uint8_t& byte = buffer[x + (top / 8) * WIDTH];
    if (color == SSD1306_WHITE) {
      byte |= bits;
    } else if (color == SSD1306_BLACK) {
      byte &= static_cast<uint8_t>(~bits);
    } else {
      byte ^= bits;
    }
    top = stop;
  }
}

bool Adafruit_SSD1306::getPixel(int16_t x, int16_t y) {
  if (!buffer || x < 0 || y < 0 || x >= width() || y >= height()) return false;
  return buffer[x + (y / 8) * WIDTH] & (1u << (y & 7));
}
