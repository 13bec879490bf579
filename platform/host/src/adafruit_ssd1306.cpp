// The SSD1306 kit: the 1-bit frame buffer and its transfer to the panel over
// Wire. Every transaction starts with the control byte (0x00 commands, 0x40
// display data) and carries at most 32 bytes in all, so that a push costs on
// the simulated bus what it costs on the board.
#include <Adafruit_SSD1306.h>
#include <Arduino.h>
#include <stdint.h>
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

// A colour on the rows set in `rows` of one buffer byte, as drawPixel puts it
// on each; other colours draw nothing.
inline void paint(uint8_t& byte, uint8_t rows, uint16_t color) {
  if (color == SSD1306_WHITE) {
    byte |= rows;
  } else if (color == SSD1306_BLACK) {
    byte &= static_cast<uint8_t>(~rows);
  } else if (color == SSD1306_INVERSE) {
    byte ^= rows;
  }
}

// Each of the eight rows of `bits` as `size` rows (size 1 to 7: 56 rows at most).
uint64_t stretch_rows(uint8_t bits, int size) {
  if (size == 1) return bits;
  if (size == 2) {  // every bit doubled
    uint64_t v = bits;
    v = (v | v << 4) & 0x0F0F;
    v = (v | v << 2) & 0x3333;
    v = (v | v << 1) & 0x5555;
    return v | v << 1;
  }
  const uint64_t one_row = (uint64_t{1} << size) - 1;
  uint64_t out = 0;
  for (int j = 0; j < 8; ++j) {
    if ((bits >> j) & 1) out |= one_row << (j * size);
  }
  return out;
}

// All ones when the colour is `c`, else none: selects a mask for one colour.
inline uint64_t when(uint16_t color, uint16_t c) { return color == c ? ~uint64_t{0} : 0; }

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
  if (n == 0) return wire->transmit(i2caddr, kCommands, c, 0) == 0;  // the control byte alone
  return wire->transmitRun(i2caddr, kCommands, c, n, kWireMax - 1);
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
  const size_t count = static_cast<size_t>(last - first + 1) * WIDTH;
  wire->transmitRun(i2caddr, kData, buffer + static_cast<size_t>(first) * WIDTH, count, kWireMax - 1);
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
  if (b.config().page_push) {  // only page push looks at what was sent
    memcpy(sent, buffer, static_cast<size_t>(WIDTH) * page_count);
    sentValid = true;
  }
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
  paint(buffer[x + (y / 8) * WIDTH], static_cast<uint8_t>(1u << (y & 7)), color);
}

// The fast lines set the same pixels as drawPixel one by one (clipped, the
// same colours), a byte of eight rows at a time down a column.
void Adafruit_SSD1306::drawFastHLine(int16_t x, int16_t y, int16_t w, uint16_t color) {
  fillArea(x, int{x} + w, y, int{y} + 1, color);
}

void Adafruit_SSD1306::drawFastVLine(int16_t x, int16_t y, int16_t h, uint16_t color) {
  fillArea(x, int{x} + 1, y, int{y} + h, color);
}

// A byte of eight rows at a time down each column: the pixels drawPixel would
// set one by one, clipped alike.
void Adafruit_SSD1306::fillRect(int16_t x, int16_t y, int16_t w, int16_t h, uint16_t color) {
  sim::Board::get().act(sim::cost::kDisplayDraw);
  fillArea(x, int{x} + w, y, int{y} + h, color);
}

// Columns left..right-1, rows top..bottom-1, clipped to the panel.
void Adafruit_SSD1306::fillArea(int left, int right, int top, int bottom, uint16_t color) {
  if (!buffer || color > SSD1306_INVERSE) return;
  if (left < 0) left = 0;
  if (right > width()) right = width();
  if (top < 0) top = 0;
  if (bottom > height()) bottom = height();
  while (top < bottom && left < right) {
    const int page_end = (top / 8 + 1) * 8;
    const int stop = bottom < page_end ? bottom : page_end;
    // Rows top..stop-1 of this page.
    const uint8_t rows = static_cast<uint8_t>((0xFFu << (top & 7)) & (0xFFu >> (page_end - stop)));
    uint8_t* row = buffer + (top / 8) * WIDTH;
    for (int i = left; i < right; ++i) paint(row[i], rows, color);
    top = stop;
  }
}

// The cell's columns as whole bytes of the frame buffer. Down a column, the
// rows from the top of the page the cell starts in are one 64-bit word: the
// ink's rows and the background's (disjoint, each pixel set once as drawPixel
// would set it), cut to the rows on the panel, and from them what each colour
// does to a byte: set, clear or toggle. Cells taller than 56 rows go the
// general way.
void Adafruit_SSD1306::drawGlyphCell(int16_t x, int16_t y, const uint8_t columns[6], uint8_t size_x,
                                     uint8_t size_y, uint16_t color, uint16_t bg) {
  if (size_y > 7) {
    Adafruit_GFX::drawGlyphCell(x, y, columns, size_x, size_y, color, bg);
    return;
  }
  if (!buffer) return;
  const int first_page = y >= 0 ? y / 8 : -((7 - y) / 8);
  const int shift = y - first_page * 8;
  const int cell_end = shift + 8 * size_y;  // rows 0..cell_end-1 of the word hold the cell
  // The word's rows that are on the panel.
  const int lo = first_page < 0 ? -first_page * 8 : 0;
  const int hi_rows = height() - first_page * 8;
  const int hi = hi_rows < cell_end ? hi_rows : cell_end;
  if (lo >= hi) return;
  const uint64_t visible = (hi >= 64 ? ~uint64_t{0} : (uint64_t{1} << hi) - 1) & ~((uint64_t{1} << lo) - 1);
  const uint64_t cell = (((uint64_t{1} << (8 * size_y)) - 1) << shift) & visible;
  const bool paper = bg != color;
  const uint64_t ink_set = when(color, SSD1306_WHITE), ink_clear = when(color, SSD1306_BLACK),
                 ink_flip = when(color, SSD1306_INVERSE);
  const uint64_t bg_set = paper ? when(bg, SSD1306_WHITE) : 0, bg_clear = paper ? when(bg, SSD1306_BLACK) : 0,
                 bg_flip = paper ? when(bg, SSD1306_INVERSE) : 0;
  const int page_from = lo / 8, page_to = (hi + 7) / 8;
  uint8_t* const top = buffer + (first_page + page_from) * WIDTH;
  // Text in white on no background, as the sketch draws it, only sets bits:
  // down a column, until none of its ink is left.
  if ((ink_clear | ink_flip | bg_clear | bg_flip | bg_set) == 0) {
    if (!ink_set) return;
    for (int i = 0; i < 6; ++i) {
      const uint64_t ink = ((stretch_rows(columns[i], size_y) << shift) & cell) >> (8 * page_from);
      if (ink == 0) continue;
      const int from = x + i * size_x < 0 ? 0 : x + i * size_x;
      const int to = x + (i + 1) * size_x < width() ? x + (i + 1) * size_x : width();
      for (int column = from; column < to; ++column) {
        uint8_t* byte = top + column;
        for (uint64_t s = ink; s != 0; s >>= 8, byte += WIDTH) *byte |= static_cast<uint8_t>(s);
      }
    }
    return;
  }
  for (int i = 0; i < 6; ++i) {
    const int from = x + i * size_x < 0 ? 0 : x + i * size_x;
    const int to = x + (i + 1) * size_x < width() ? x + (i + 1) * size_x : width();
    if (from >= to) continue;
    const uint64_t ink = (stretch_rows(columns[i], size_y) << shift) & cell;
    const uint64_t rest = cell & ~ink;
    // From the first page on the panel.
    const uint64_t set = ((ink & ink_set) | (rest & bg_set)) >> (8 * page_from);
    const uint64_t clear = ((ink & ink_clear) | (rest & bg_clear)) >> (8 * page_from);
    const uint64_t flip = ((ink & ink_flip) | (rest & bg_flip)) >> (8 * page_from);
    if ((set | clear | flip) == 0) continue;
    for (int column = from; column < to; ++column) {
      uint8_t* byte = top + column;
      uint64_t s = set, c = clear, f = flip;
      for (int k = page_from; k < page_to; ++k, byte += WIDTH, s >>= 8, c >>= 8, f >>= 8) {
        *byte = static_cast<uint8_t>(((*byte | s) & ~c) ^ f);
      }
    }
  }
}

// A row of the glyph at a time: its w bits (from the packed rows, reading only
// the bytes that hold them) as one word, the most significant first, cut to
// the columns on the panel; each set bit puts the colour on its pixel, as
// drawPixel would. Glyphs wider than 56 columns, or reaching past int16_t
// (where the pixels' coordinates would wrap round), go pixel by pixel.
void Adafruit_SSD1306::drawGlyphBits(int x, int y, const uint8_t* bits, int w, int h, uint16_t color) {
  if (w > 56 || x < INT16_MIN || x + w - 1 > INT16_MAX || y < INT16_MIN || y + h - 1 > INT16_MAX) {
    Adafruit_GFX::drawGlyphBits(x, y, bits, w, h, color);
    return;
  }
  if (!buffer || color > SSD1306_INVERSE || w <= 0) return;
  const int from = x < 0 ? -x : 0;                    // the first column on the panel
  const int to = x + w <= width() ? w : width() - x;  // and past the last
  if (from >= to) return;
  // Columns from..to-1 of a row, bit 63 being column 0.
  const uint64_t visible = (~uint64_t{0} >> from) & ~(~uint64_t{0} >> to);
  unsigned bit = 0;
  for (int yy = 0; yy < h; ++yy, bit += static_cast<unsigned>(w)) {
    const int row = y + yy;
    if (row < 0 || row >= height()) continue;
    const uint8_t* p = bits + bit / 8;
    const unsigned skip = bit & 7;
    const unsigned bytes = (skip + static_cast<unsigned>(w) + 7) / 8;  // at most 8
    uint64_t word = 0;
    for (unsigned k = 0; k < bytes; ++k) word |= uint64_t{p[k]} << (56 - 8 * k);
    uint64_t on = (word << skip) & visible;
    uint8_t* line = buffer + (row / 8) * WIDTH;
    const uint8_t mask = static_cast<uint8_t>(1u << (row & 7));
    while (on) {
      const int lead = __builtin_clzll(on);
      const int column = x + lead;
      on &= ~(uint64_t{1} << (63 - lead));
      paint(line[column], mask, color);
    }
  }
}

bool Adafruit_SSD1306::getPixel(int16_t x, int16_t y) {
  if (!buffer || x < 0 || y < 0 || x >= width() || y >= height()) return false;
  return buffer[x + (y / 8) * WIDTH] & (1u << (y & 7));
}
