#include "sim/flash_chip.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/board.h"
#include "sim/costs.h"

namespace sim {

namespace {
constexpr char kMagic[8] = {'S', 'K', 'Y', 'F', 'L', 'S', 'H', '1'};

void append(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Writes all of `data`, honouring a test's stop after N bytes.
bool write_all(int fd, const std::vector<uint8_t>& data) {
  size_t n = data.size();
  long stop = FlashChip::stop_for_tests.after_bytes;
  if (stop >= 0 && static_cast<size_t>(stop) < n) n = static_cast<size_t>(stop);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, data.data() + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  if (n < data.size()) _exit(FlashChip::kStoppedExit);
  return true;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

FlashChip::StopForTests FlashChip::stop_for_tests;
bool FlashChip::skip_fsync_for_tests = false;

std::optional<FlashAction> parse_flash_action(const DeviceLine& a, std::string* err) {
  int64_t n;
  if (a.verb != "cut" || a.args.size() != 1 || !parse_int(a.args[0], &n) || n < 0) {
    *err = expected(a, "`flash cut N`: the power fails after N bytes of the next commit's erase-and-program");
    return std::nullopt;
  }
  return FlashCut{a.line, n};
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

void FlashChip::end_commit() {
  active_.reset();
  if (file_.empty()) return;
  std::string err;
  if (!save(file_, &err)) board_.flash_save_failed(err);
}

void FlashChip::erase_sector(uint32_t offset) {
  uint32_t index = offset / kSector;
  board_.trace().flash(board_.now(), "erase", index * kSector, kSector);
  ++erases_;
  std::vector<uint8_t>& s = sector(index);
  changed_ = true;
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
  changed_ = true;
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
  std::vector<uint8_t>& s = sector(board_design::kEepromSectorOffset / kSector);
  std::fill(s.begin(), s.end(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), s.begin());
  changed_ = true;
}

void FlashChip::apply(const FlashAction& a) {
  const FlashCut& cut = std::get<FlashCut>(a);
  if (std::find(consumed_cut_lines_.begin(), consumed_cut_lines_.end(), cut.line) !=
      consumed_cut_lines_.end())
    return;  // struck in an earlier power-up
  armed_ = Cut{cut.line, cut.after_bytes};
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
  std::vector<uint8_t> image;
  uint64_t counts[2] = {erases_, programs_};
  append(image, kMagic, 8);
  append(image, counts, sizeof counts);
  for (const auto& [index, data] : sectors_) {
    if (std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; })) continue;
    append(image, &index, sizeof index);
    append(image, data.data(), kSector);
  }

  const std::string tmp = path + ".tmp";
  auto fail = [&](const char* hint) {
    *err = path + ": cannot write the flash image: " + strerror(errno) + hint;
    return false;
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(" (is the folder there and writable?)");
  bool ok = write_all(fd, image) && (skip_fsync_for_tests || fsync(fd) == 0);
  int saved_errno = errno;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    errno = saved_errno;
    fail("");
    unlink(tmp.c_str());
    return false;
  }
  if (stop_for_tests.before_rename) _exit(kStoppedExit);
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    fail("");
    unlink(tmp.c_str());
    return false;
  }
  // The rename lives in the folder: sync that too, or a power cut may undo it.
  int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    if (!skip_fsync_for_tests) fsync(dir);
    ::close(dir);
  }
  changed_ = false;
  return true;
}

}  // namespace sim
