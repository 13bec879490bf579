// The divider plan of the Si5351 driver: frequency in, 16-byte register image out.
#include <Wire.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "freqLoop.h"  // the program's si5351
#include "support/unit_board.h"

namespace {

using Image = std::array<uint8_t, 16>;

Image image_of(uint32_t hz) {
  Image img;
  img.fill(0xA5);  // every byte must be written
  si5351.CalcRegisters(hz, img.data());
  return img;
}

Image parse_hex(const std::string& s) {
  Image img{};
  std::istringstream in(s);
  for (auto& b : img) {
    unsigned v;
    in >> std::hex >> v;
    b = static_cast<uint8_t>(v);
  }
  return img;
}

std::string hex(const Image& img) {
  std::string s;
  char buf[4];
  for (uint8_t b : img) {
    snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  s.pop_back();
  return s;
}

// The fields of an image, read back by the register map's layout.
struct Fields {
  uint32_t msna_p1, msna_p2, msna_p3, ms0_p1;
  int rd;
  bool divby4;
};
Fields fields(const Image& r) {
  Fields f;
  f.msna_p3 = (uint32_t{r[5]} >> 4) << 16 | uint32_t{r[0]} << 8 | r[1];
  f.msna_p1 = (uint32_t{r[2]} & 3) << 16 | uint32_t{r[3]} << 8 | r[4];
  f.msna_p2 = (uint32_t{r[5]} & 15) << 16 | uint32_t{r[6]} << 8 | r[7];
  f.ms0_p1 = (uint32_t{r[10]} & 3) << 16 | uint32_t{r[11]} << 8 | r[12];
  f.rd = (r[10] >> 4) & 7;
  f.divby4 = ((r[10] >> 2) & 3) == 3;
  return f;
}

// The plan written out again from its description, by a different road where
// the arithmetic allows: d as the smallest even divider reaching 600 MHz, found
// with a rounded-up division.
Image reference_image(uint32_t fout) {
  const uint64_t kVcoMin = 600000000;
  uint64_t d;
  int rd = 0;
  bool divby4 = fout > 150000000;
  if (divby4) {
    d = 4;
  } else {
    if (fout <= 292968) {
      while (uint64_t{fout} << rd <= 292968 && rd < 7) ++rd;
    }
    uint64_t fr = uint64_t{fout} << rd;
    uint64_t need = (kVcoMin + fr - 1) / fr;
    d = need + (need & 1);
    if (rd == 0) d = std::max<uint64_t>(d, 6);
  }
  uint64_t fvco = (uint64_t{fout} << rd) * d;
  // The double steps are the plan's own definition; there is no other road.
  double fmd = static_cast<double>(fvco) / 10000000.0;
  int32_t a = static_cast<int32_t>(fmd);
  double b_c = fmd - a;
  uint32_t b = static_cast<uint32_t>(b_c * 1048575.0);
  uint32_t c = b == 0 ? 1048575 : std::min<uint32_t>(static_cast<uint32_t>(b / b_c + 0.5), 1048575);
  uint32_t p1 = 128 * a + 128 * b / c - 512;
  uint32_t p2 = 128 * b % c;
  uint32_t p3 = c;
  uint32_t ms_p1 = static_cast<uint32_t>(128 * d - 512);

  Image r{};
  auto put = [&](uint32_t value, int lo_bit, int bits, int reg, int at) {
    for (int i = 0; i < bits; ++i) {
      if (value >> (lo_bit + i) & 1) r[reg <= 33 ? reg - 26 : reg - 34] |= 1 << (at + i);
    }
  };
  put(p3, 8, 8, 26, 0);
  put(p3, 0, 8, 27, 0);
  put(p1, 16, 2, 28, 0);
  put(p1, 8, 8, 29, 0);
  put(p1, 0, 8, 30, 0);
  put(p3, 16, 4, 31, 4);
  put(p2, 16, 4, 31, 0);
  put(p2, 8, 8, 32, 0);
  put(p2, 0, 8, 33, 0);
  r[9] = 1;  // MS0_P3 = 1, MS0_P2 = 0
  put(static_cast<uint32_t>(rd), 0, 3, 44, 4);
  if (divby4) put(3, 0, 2, 44, 2);
  put(ms_p1, 16, 2, 44, 0);  // MS0_P1 is 18 bits: higher bits are lost
  put(ms_p1, 8, 8, 45, 0);
  put(ms_p1, 0, 8, 46, 0);
  return r;
}

class Si5351Calc : public ::testing::Test {
 protected:
  // fref is the driver's own and is set only by begin, on a board with the model.
  static void SetUpTestSuite() {
    test::fresh_board();
    Wire.setClock(400000);
    Wire.begin();
    si5351.begin(10000000);
  }
};

TEST_F(Si5351Calc, WorkedExamplesGiveTheirImagesAndParameters) {
  struct Row {
    uint32_t fout;
    int rd;
    uint32_t msnx_p1, msnx_p2, c, msx_p1;
    const char* image;
  };
  const Row rows[] = {
      {8000, 6, 7168, 858880, 1048438, 149504, "FF 76 00 1C 00 FD 1B 00 00 01 62 48 00 00 00 00"},
      {292968, 1, 7182, 1027910, 1048571, 130816, "FF FB 00 1C 0E FF AF 46 00 01 11 FF 00 00 00 00"},
      {292969, 0, 7168, 6784, 1035156, 261632, "CB 94 00 1C 00 F0 1A 80 00 01 03 FE 00 00 00 00"},
      {10000000, 0, 7168, 0, 1048575, 7168, "FF FF 00 1C 00 F0 00 00 00 01 00 1C 00 00 00 00"},
      {27000000, 0, 7782, 419404, 1048574, 2560, "FF FE 00 1E 66 F6 66 4C 00 01 00 0A 00 00 00 00"},
      {150000000, 0, 11008, 0, 1048575, 256, "FF FF 00 2B 00 F0 00 00 00 01 00 01 00 00 00 00"},
      {150000001, 0, 7168, 0, 1048575, 0, "FF FF 00 1C 00 F0 00 00 00 01 0C 00 00 00 00 00"},
      {160000000, 0, 7680, 0, 1048575, 0, "FF FF 00 1E 00 F0 00 00 00 01 0C 00 00 00 00 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fout);
    Image img = image_of(row.fout);
    EXPECT_EQ(hex(img), hex(parse_hex(row.image)));
    Fields f = fields(img);
    EXPECT_EQ(f.rd, row.rd);
    EXPECT_EQ(f.msna_p1, row.msnx_p1);
    EXPECT_EQ(f.msna_p2, row.msnx_p2);
    EXPECT_EQ(f.msna_p3, row.c);
    EXPECT_EQ(f.ms0_p1, row.msx_p1);
    EXPECT_EQ(f.divby4, row.fout > 150000000);
  }
}

TEST_F(Si5351Calc, BandEdgesAndLowValuesPickTheirDividers) {
  struct Edge {
    uint32_t fout;
    int rd;
    uint32_t d;
  };
  // d read back from MS0_P1 = 128 d - 512; 4 is the divide-by-4 mode.
  const Edge edges[] = {
      {150000000, 0, 6},    {150000001, 0, 4},  // middle band never below 6
      {292968, 1, 1026},    {292969, 0, 2048},  // R0 only below 292,969 Hz
      {10000000, 0, 60},    {100000000, 0, 6},  // 600 MHz divides evenly: nothing added
      {4578, 6, 2048},      {4577, 7, 1026},    // the R0 search stops at 128
      {2288, 7, 2050},      {2287, 7, 2050},    // past the MultiSynth's 2048
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.fout);
    Fields f = fields(image_of(e.fout));
    EXPECT_EQ(f.rd, e.rd);
    uint32_t d = f.divby4 ? 4 : (f.ms0_p1 + 512) / 128;
    EXPECT_EQ(d, e.d);
    EXPECT_EQ(f.divby4, e.fout > 150000000);
  }
  // Exact multiples: fvco is 600 MHz, so a = 60 and no fraction at all.
  for (uint32_t hz : {10000000u, 100000000u}) {
    Fields f = fields(image_of(hz));
    EXPECT_EQ(f.msna_p1, 128u * 60 - 512);
    EXPECT_EQ(f.msna_p2, 0u);
    EXPECT_EQ(f.msna_p3, 1048575u);
  }
  // 2,286 Hz needs d = 2,052, MS0_P1 = 262,144: one bit past the field's 18.
  Image low = image_of(2286);
  EXPECT_EQ(low[10], 0x70);
  EXPECT_EQ(low[11], 0x00);
  EXPECT_EQ(low[12], 0x00);
}

TEST_F(Si5351Calc, EveryFrequencyMatchesThePlan) {
  std::vector<uint32_t> hz;
  for (uint32_t f = 1; f <= 20000; ++f) hz.push_back(f);
  for (uint32_t f = 20001; f <= 160000000; f += 7919) hz.push_back(f);
  for (uint32_t f : {292967u, 292968u, 292969u, 292970u, 99999999u, 100000000u, 100000001u,
                     149999999u, 150000000u, 150000001u, 159999999u, 160000000u})
    hz.push_back(f);
  int failures = 0;
  for (uint32_t f : hz) {
    Image img = image_of(f);
    Image want = reference_image(f);
    // Bytes that never change with the frequency.
    bool constants = img[8] == 0 && img[9] == 1 && img[12] == 0 && img[13] == 0 && img[14] == 0 &&
                     img[15] == 0;
    if ((img != want || !constants) && ++failures <= 10) {
      ADD_FAILURE() << f << " Hz: got " << hex(img) << ", want " << hex(want);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
