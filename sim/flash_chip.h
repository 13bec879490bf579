// The board's 2 MB QSPI flash. Erasing sets a 4 KB sector to 0xFF; programming
// can only clear bits. The image lives in a file between power-ups.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/device.h"
#include "sim/scenario.h"
#include "sim/hardware_map.h"

namespace sim {

// `flash cut N`: the power fails after N bytes of the next commit; `line` tells
// the cut apart from others, so that it strikes only once across power-ups.
struct FlashCut {
  int line;
  int64_t after_bytes;
};
using FlashAction = std::variant<FlashCut>;

std::optional<FlashAction> parse_flash_action(const DeviceLine& l, std::string* err);

class FlashChip : public Device {
 public:
  static constexpr uint32_t kSize = board_design::kFlashSize;
  static constexpr uint32_t kSector = board_design::kFlashSector;
  static constexpr uint32_t kPage = 256;

  explicit FlashChip(Board& board) : Device(board) {}

  // The file keeps only the sectors that are not erased, so it stays small.
  // save() writes a temporary file beside it, syncs it, renames it over the old
  // one and syncs the folder: a kill at any moment leaves the old image or the
  // new one, never a mix.
  bool load(const std::string& path, std::string* err);
  bool save(const std::string& path, std::string* err) const;
  // The file the board keeps its flash in ("" = none). Each commit that ends
  // writes it at once, as a real chip holds a save the moment it is done;
  // a failure goes to the board (Board::flash_save_failed).
  void keep_in_file(const std::string& path) { file_ = path; }
  // Whether the chip has changed since the file was last written.
  bool changed_since_saved() const { return changed_; }

  // For tests: the writer stops (the process ends at once with kStoppedExit,
  // as a kill would end it) after this many bytes of the temporary file, or
  // once that file is whole and synced but not yet renamed.
  struct StopForTests {
    long after_bytes = -1;
    bool before_rename = false;
  };
  static StopForTests stop_for_tests;
  // For tests that save thousands of times and are about something else: no
  // fsync (the data still goes by temporary file and rename).
  static bool skip_fsync_for_tests;
  static constexpr int kStoppedExit = 86;

  uint8_t read(uint32_t offset) const;
  // Timed operations: they take the chip's erase and program times. A power cut
  // requested for the next commit strikes after its N-th byte.
  void erase_sector(uint32_t offset);
  void program(uint32_t offset, const uint8_t* data, size_t n);
  // Brackets one EEPROM commit, so that `flash cut N` counts bytes from its start.
  void begin_commit();
  void end_commit();

  uint64_t erase_count() const { return erases_; }
  uint64_t program_count() const { return programs_; }

  // Set-up before the first power-up (`eeprom` lines).
  void preset_eeprom(const std::vector<uint8_t>& bytes);
  void apply(const FlashAction& a);
  void set_cut_consumed(int line) { consumed_cut_lines_.push_back(line); }

 private:
  std::vector<uint8_t>& sector(uint32_t index);
  void progress_byte();  // one byte of a commit done: a requested cut may strike

  std::map<uint32_t, std::vector<uint8_t>> sectors_;  // sector index -> contents
  uint64_t erases_ = 0;
  uint64_t programs_ = 0;
  struct Cut {
    int line;
    int64_t after_bytes;
  };
  std::optional<Cut> armed_;
  std::optional<Cut> active_;  // the cut of the commit in progress
  int64_t commit_bytes_ = 0;
  std::vector<int> consumed_cut_lines_;
  std::string file_;
  mutable bool changed_ = false;
};

}  // namespace sim
