// The Si5351 clock generator at I2C 0x60: CLK0 from MultiSynth 0 in integer mode,
// fed by PLL A running fractional from the 10 MHz reference.
#pragma once
#include <Arduino.h>

class Si5351 {
 public:
  // Stores the reference, waits for the device's own start and sets CLK0 up.
  void begin(uint32_t reference);
  void WriteRegister(uint8_t regAddr, uint8_t data);
  // 0xFF when no byte came back.
  uint8_t ReadRegister(uint8_t regAddr);
  // The 16-byte image of PLL A (registers 26..33) and MultiSynth 0 (42..49).
  void CalcRegisters(uint32_t fout, uint8_t* regs);
  void setOutput(uint32_t frequency);
};
