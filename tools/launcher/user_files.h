// The user's files are kept safe here, for every mode that runs a board: one
// board at a time on a flash file, and no output written over an input.
#pragma once
#include <string>
#include <vector>

#include "sim/scenario.h"

namespace launcher {

// An advisory lock on PATH.lock beside the flash file, held for as long as a
// board runs on it. The image itself is replaced at each save, so a lock on it
// would not hold. Board processes started meanwhile inherit it, so the lock
// outlives a runner that is killed while its board still runs.
class FlashLock {
 public:
  FlashLock() = default;
  ~FlashLock() { release(); }
  FlashLock(const FlashLock&) = delete;
  FlashLock& operator=(const FlashLock&) = delete;

  // False, with a message naming the file and how to choose another, when
  // another board holds it.
  bool acquire(const std::string& flash_path, std::string* err);
  void release();
  static std::string lock_path(const std::string& flash_path) { return flash_path + ".lock"; }

 private:
  int fd_ = -1;
};

// Every output of a run is checked against every input before anything is
// written. A later mode adds its own outputs with output().
class OutputGuard {
 public:
  // `what` names the input in the message: "the scenario", "the flash file".
  void input(const std::string& what, const std::string& path);
  // The scenario and every file it reads (the logs it replays).
  void scenario(const sim::Scenario& sc, const std::string& path);
  // `option` names the output in the message: "--trace".
  void output(const std::string& option, const std::string& path);
  // A file the run reads and writes (the flash): no other output may be it, and
  // it may be no other input.
  void kept_file(const std::string& what, const std::string& option, const std::string& path);
  // A folder the run writes numbered pictures into (frame-00001.png, ...).
  void frames_folder(const std::string& option, const std::string& dir);
  // False, with the first clash, when an output is an input.
  bool check(std::string* err) const;

 private:
  struct Named {
    std::string what, path;
    int id = 0;  // a kept file is both an input and an output, never a clash with itself
  };
  std::vector<Named> inputs_, outputs_, frame_folders_;
};

}  // namespace launcher
