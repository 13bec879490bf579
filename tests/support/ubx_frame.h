// A UBX frame for tests, built with its own Fletcher checksum over class to payload.
#pragma once
#include <cstdint>
#include <vector>

namespace test {

inline std::vector<uint8_t> ubx(uint8_t cls, uint8_t id, std::vector<uint8_t> payload) {
  std::vector<uint8_t> f = {0xB5, 0x62, cls, id, static_cast<uint8_t>(payload.size() & 0xFF),
                            static_cast<uint8_t>(payload.size() >> 8)};
  f.insert(f.end(), payload.begin(), payload.end());
  uint8_t a = 0, b = 0;
  for (size_t i = 2; i < f.size(); ++i) {
    a = static_cast<uint8_t>(a + f[i]);
    b = static_cast<uint8_t>(b + a);
  }
  f.push_back(a);
  f.push_back(b);
  return f;
}

}  // namespace test
