#include "runSi5351.h"

#include <Wire.h>

namespace {
const uint8_t kAddress = 0x60;
uint32_t fref = 0;    // reference frequency, Hz
uint8_t regs[16];     // the register image of the last setOutput
// An absent synthesiser reads 0xFF for ever, which looks like one still starting:
// give up after this long so that the rest of the board still comes up.
const uint32_t kInitTimeoutMs = 1000;
}  // namespace

void Si5351::WriteRegister(uint8_t regAddr, uint8_t data) {
  Wire.beginTransmission(kAddress);
  Wire.write(regAddr);
  Wire.write(data);
  Wire.endTransmission();
}

uint8_t Si5351::ReadRegister(uint8_t regAddr) {
  Wire.beginTransmission(kAddress);
  Wire.write(regAddr);
  Wire.endTransmission();
  Wire.requestFrom(kAddress, 1);
  if (Wire.available()) return static_cast<uint8_t>(Wire.read());
  return 0xFF;
}

void Si5351::begin(uint32_t reference) {
  fref = reference;
  uint32_t t0 = millis();
  while (ReadRegister(0) & 0x80) {  // SYS_INIT: the device is still starting
    if (millis() - t0 >= kInitTimeoutMs) break;
  }
  WriteRegister(3, 0xFF);  // every output disabled
  for (uint8_t reg = 16; reg <= 23; reg++) WriteRegister(reg, 0x80);  // and powered down
  WriteRegister(15, 0x00);   // both PLLs from the crystal input
  WriteRegister(24, 0x00);   // disabled outputs driven low
  WriteRegister(42, 0x00);   // MS0_P3 = 1 and MS0_P2 = 0: integer mode
  WriteRegister(43, 0x01);
  WriteRegister(47, 0x00);
  WriteRegister(48, 0x00);
  WriteRegister(49, 0x00);
  WriteRegister(16, 0x4F);   // CLK0 up: integer MultiSynth 0 from PLL A, 8 mA
  WriteRegister(183, 0x12);  // crystal load
  WriteRegister(3, 0xFE);    // CLK0 enabled
}

void Si5351::CalcRegisters(uint32_t fout, uint8_t* regs) {
  uint32_t d;
  int rd = 0;
  int r = 1;
  int rx_div = 0;
  int msx_divby4 = 0;

  if (fout > 150000000) {
    d = 4;
    msx_divby4 = 0x0C;  // MS0_DIVBY4 = 11
  } else if (fout >= 292969) {
    uint32_t q = 600000000 / fout;
    d = q <= 5 ? 6 : (q + 1) & ~1u;  // smallest even divider, at least 6
    if (fout * d < 600000000) d += 2;
  } else {
    // The R0 divider lifts low frequencies into the MultiSynth's range.
    while (fout * static_cast<uint32_t>(r) <= 292968) {
      rd++;
      r *= 2;
      if (rd == 7) break;
    }
    uint32_t fr = fout * static_cast<uint32_t>(r);
    uint32_t q = 600000000 / fr;
    d = (q + 1) & ~1u;
    if (fr * d < 600000000) d += 2;
    rx_div = rd * 16;
  }

  uint32_t msx_p1 = 128 * d - 512;
  uint32_t fvco = fout * d * static_cast<uint32_t>(r);

  double fmd = static_cast<double>(fvco) / static_cast<double>(fref);
  int32_t a = static_cast<int32_t>(fmd);
  double b_c = fmd - a;
  // The fraction is cut, not rounded, to steps of 1/1048575; the denominator is
  // then chosen to bring b/c closest to it.
  uint32_t b = static_cast<uint32_t>(b_c * 1048575.0);
  uint32_t c;
  if (b == 0) {
    c = 1048575;
  } else {
    c = static_cast<uint32_t>(b / b_c + 0.5);
    if (c > 1048575) c = 1048575;
  }

  uint32_t msnx_p1 = 128 * static_cast<uint32_t>(a) + (128 * b) / c - 512;
  uint32_t msnx_p2 = (128 * b) % c;
  uint32_t msnx_p3 = c;

  regs[0] = (msnx_p3 >> 8) & 0xFF;
  regs[1] = msnx_p3 & 0xFF;
  regs[2] = (msnx_p1 >> 16) & 0x03;
  regs[3] = (msnx_p1 >> 8) & 0xFF;
  regs[4] = msnx_p1 & 0xFF;
  regs[5] = (((msnx_p3 >> 12) & 0xF0) | (msnx_p2 >> 16)) & 0xFF;
  regs[6] = (msnx_p2 >> 8) & 0xFF;
  regs[7] = msnx_p2 & 0xFF;
  regs[8] = 0;
  regs[9] = 1;
  regs[10] = static_cast<uint8_t>(rx_div + msx_divby4 + ((msx_p1 >> 16) & 3));
  regs[11] = (msx_p1 >> 8) & 0xFF;
  regs[12] = msx_p1 & 0xFF;
  regs[13] = 0;
  regs[14] = 0;
  regs[15] = 0;
}

void Si5351::setOutput(uint32_t frequency) {
  CalcRegisters(frequency, regs);
  for (uint8_t i = 0; i < 8; i++) WriteRegister(26 + i, regs[i]);  // PLL A
  WriteRegister(44, regs[10]);  // R0_DIV, MS0_DIVBY4, MS0_P1
  WriteRegister(45, regs[11]);
  WriteRegister(46, regs[12]);
  delayMicroseconds(500);
  WriteRegister(177, 0x20);  // reset PLL A
}
