#include <EEPROM.h>

#include <string>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/hardware_map.h"

EEPROMClass EEPROM;

namespace {
sim::Board& board() { return sim::Board::get(); }
constexpr uint32_t kSector = sim::board_design::kEepromSectorOffset;

// The core ignores an address outside the RAM copy (with a debug message).
bool inside(sim::Board& b, const char* call, int address, size_t size) {
  if (address >= 0 && static_cast<size_t>(address) < size) return true;
  b.diag().rejected("eeprom", std::string(call) + ": address " + std::to_string(address) + " is outside the " +
                                  std::to_string(size) + " bytes begin() asked for");
  return false;
}
}  // namespace

void EEPROMClass::begin(size_t size) {
  sim::Board& b = board();
  b.act(sim::cost::kEepromAccess);
  if (size == 0 || size > kMaxSize) size = kMaxSize;
  size = (size + 255) & ~size_t{255};
  size_ = size;
  for (size_t i = 0; i < size_; ++i) data_[i] = b.flash().read(kSector + static_cast<uint32_t>(i));
  dirty_ = false;
}

uint8_t EEPROMClass::read(int address) {
  sim::Board& b = board();
  b.act(sim::cost::kEepromAccess);
  if (!inside(b, "EEPROM.read", address, size_)) return 0;
  return data_[address];
}

void EEPROMClass::write(int address, uint8_t value) {
  sim::Board& b = board();
  b.act(sim::cost::kEepromAccess);
  if (!inside(b, "EEPROM.write", address, size_)) return;
  if (data_[address] != value) {
    data_[address] = value;
    dirty_ = true;
  }
}

bool EEPROMClass::commit() {
  sim::Board& b = board();
  b.act(sim::cost::kEepromAccess);
  if (size_ == 0) return false;
  if (!dirty_) return true;
  // Interrupts are off while the flash is busy: what the UART receives meanwhile
  // waits in its hardware FIFO, and what overflows that is lost.
  b.uart().set_interrupts_enabled(false);
  b.flash().begin_commit();
  b.flash().erase_sector(kSector);
  b.flash().program(kSector, data_, size_);
  b.flash().end_commit();
  b.uart().set_interrupts_enabled(true);
  dirty_ = false;
  return true;
}

bool EEPROMClass::end() {
  bool ok = commit();
  size_ = 0;
  return ok;
}
