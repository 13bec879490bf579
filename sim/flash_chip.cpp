#include "sim/flash_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/costs.h"
#include "sim/device_parsers.h"

namespace sim {

namespace {
constexpr char kMagic[8] = {'S', 'K', 'Y', 'F', 'L', 'S', 'H', '1'};
}

bool parse_flash_action(Action& a, std::string* err) {
  int64_t n;
  if (a.verb != "cut" || a.args.size() != 1 || !parse_int(a.args[0], &n) || n < 0) {
    *err = expected(a, "`flash cut N`: the power fails after N bytes of the next commit's erase-and-program");
    return false;
  }
  a.ints.push_back(n);
  return true;
}

std::vector<uint8_t>& FlashChip::sector(uint32_t index) {
  auto it = sectors_.find(index);
  if (it == sectors_.end()) it = sectors_.emplace(index, std::vector<uint8_t>(kSector, 0xFF)).first;
  return it->second;
}

uint8_t FlashChip::read(uint32_t offset) const {
  if (offset >= kSize) return 0xFF;
  auto it = sectors_.find(offset / kSector);
  return it == sectors_.end() ? 0xFF : it->second[offset % kSector];
}

void FlashChip::progress_byte() {
  ++commit_bytes_;
  if (active_ && commit_bytes_ >= active_->after_bytes) {
    int line = active_->line;
    active_.reset();
    board_.power_cut(line);
  }
}

void FlashChip::begin_commit() {
  commit_bytes_ = 0;
  active_ = armed_;
  armed_.reset();
  if (active_ && active_->after_bytes == 0) progress_byte();
}

void FlashChip::end_commit() { active_.reset(); }

void FlashChip::erase_sector(uint32_t offset) {
  uint32_t index = offset / kSector;
  board_.trace().flash(board_.now(), "erase", index * kSector, kSector);
  ++erases_;
  std::vector<uint8_t>& s = sector(index);
  if (active_) {
    // A cut pending: the erase is counted out byte by byte, in time, so that the
    // cut strikes where it was asked. The chip erases the whole sector together,
    // so until the erase has finished the sector reads as it was (a real chip's
    // half-erased cells may read anything; we take the plainest case).
    // Byte i of the erase is done at start + E * i / 4096; the clock goes
    // straight to the byte the cut falls on (the events in between run in order
    // all the same), so a test of every cut point stays cheap.
    Nanos start = board_.now();
    int64_t to_cut = active_->after_bytes - commit_bytes_;
    if (to_cut >= 1 && to_cut < static_cast<int64_t>(kSector)) {
      board_.advance_to(start + cost::kFlashSectorErase * to_cut / kSector);
      commit_bytes_ += to_cut - 1;
      progress_byte();  // strikes
    }
    board_.advance_to(start + cost::kFlashSectorErase);
    commit_bytes_ += kSector - 1;
    std::fill(s.begin(), s.end(), 0xFF);
    progress_byte();
    return;
  }
  board_.spend(cost::kFlashSectorErase);
  std::fill(s.begin(), s.end(), 0xFF);
}

void FlashChip::program(uint32_t offset, const uint8_t* data, size_t n) {
  board_.trace().flash(board_.now(), "program", offset, static_cast<uint32_t>(n));
  ++programs_;
  size_t pages = (n + kPage - 1) / kPage;
  Nanos start = board_.now();
  for (size_t i = 0; i < n; ++i) {
    // With a cut pending the bytes go in one by one, in address order, so that
    // the page is left as far as it got.
    if (active_) board_.advance_to(start + cost::kFlashPageProgram * (i + 1) / kPage);
    uint32_t off = offset + static_cast<uint32_t>(i);
    if (off < kSize) sector(off / kSector)[off % kSector] &= data[i];
    if (active_) progress_byte();
  }
  board_.advance_to(start + pages * cost::kFlashPageProgram);
}

void FlashChip::preset_eeprom(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>& s = sector(board_facts::kEepromSectorOffset / kSector);
  std::fill(s.begin(), s.end(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), s.begin());
}

void FlashChip::apply(const Action& a) {
  if (std::find(consumed_cut_lines_.begin(), consumed_cut_lines_.end(), a.line) !=
      consumed_cut_lines_.end())
    return;  // struck in an earlier power-up
  armed_ = Cut{a.line, a.ints.at(0)};
}

bool FlashChip::load(const std::string& path, std::string* err) {
  sectors_.clear();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return true;  // no file yet: a blank chip
  char magic[8];
  size_t got = fread(magic, 1, 8, f);
  if (got == 0 && feof(f)) {  // an empty file is a blank chip too
    fclose(f);
    return true;
  }
  bool ok = got == 8 && memcmp(magic, kMagic, 8) == 0;
  uint64_t counts[2] = {0, 0};
  ok = ok && fread(counts, sizeof counts, 1, f) == 1;
  uint32_t index;
  while (ok && fread(&index, sizeof index, 1, f) == 1) {
    std::vector<uint8_t> data(kSector);
    if (index >= kSize / kSector || fread(data.data(), 1, kSector, f) != kSector) {
      ok = false;
      break;
    }
    sectors_[index] = std::move(data);
  }
  fclose(f);
  if (!ok) {
    *err = path + ": not a skyref flash image (remove it, or choose another file)";
    return false;
  }
  erases_ = counts[0];
  programs_ = counts[1];
  return true;
}

bool FlashChip::save(const std::string& path, std::string* err) const {
  std::string tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) {
    *err = path + ": cannot write the flash image (is the folder there and writable?)";
    return false;
  }
  uint64_t counts[2] = {erases_, programs_};
  bool ok = fwrite(kMagic, 1, 8, f) == 8 && fwrite(counts, sizeof counts, 1, f) == 1;
  for (const auto& [index, data] : sectors_) {
    if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; })) continue;
    ok = ok && fwrite(&index, sizeof index, 1, f) == 1 && fwrite(data.data(), 1, kSector, f) == kSector;
  }
  ok = (fclose(f) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    remove(tmp.c_str());
    *err = path + ": cannot write the flash image";
  }
  return ok;
}

}  // namespace sim
