// A bit field of a device register, by its place (lowest bit and width), so
// that models name each field as the part's datasheet does instead of masks.
#pragma once
#include <cstdint>

namespace sim {

struct RegisterField {
  unsigned lsb;
  unsigned width;

  constexpr uint32_t mask() const {
    return static_cast<uint32_t>(((width >= 32 ? 0ull : (1ull << width)) - 1ull) << lsb);
  }
  constexpr uint32_t get(uint32_t reg) const { return (reg & mask()) >> lsb; }
  constexpr uint32_t max() const { return mask() >> lsb; }  // the largest value it holds
  constexpr bool is_set(uint32_t reg) const { return (reg & mask()) != 0; }
  // `reg` with this field replaced by `value` (cut to the field's width).
  constexpr uint32_t put(uint32_t reg, uint32_t value) const {
    return (reg & ~mask()) | ((value << lsb) & mask());
  }
};

}  // namespace sim
