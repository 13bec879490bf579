#include "sim/si5351_model.h"

#include "sim/board.h"
#include "sim/device_parsers.h"

namespace sim {

bool parse_si5351_action(Action& a, std::string* err) {
  *err = expected(a, "an si5351 action (the synthesiser is not modelled yet)");
  return false;
}

void Si5351Model::on_write(const uint8_t* data, size_t n) {
  if (n == 0) return;
  pointer_ = data[0];
  for (size_t i = 1; i < n; ++i) regs_[pointer_++] = data[i];
}

size_t Si5351Model::on_read(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = regs_[pointer_++];
  return n;
}

void Si5351Model::power_on() {
  powered_ = true;
  regs_.fill(0);
}

void Si5351Model::apply(const Action&) {}

}  // namespace sim
