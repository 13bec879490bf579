/*
 * Prepares the places for the pictures and writes the memory report. The two checks run before the
 * board starts, so that a bad path costs no simulated time. MemoryReport is opened once, takes the
 * notes of each finished power-up in order and is closed explicitly so that a failed write can be
 * told; its destructor covers the early returns.
 */
#include "tools/skyref-sim/run_outputs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skyref {

bool prepare_frames_dir(const std::string& dir, bool overwrite, std::string* err, bool* refused) {
  *refused = false;
  struct stat st;
  // A stat() that fails for another reason than a missing folder also ends up in mkdir(), whose
  // error is then the one told. Only the last part of the path is made, not its parents.
  if (stat(dir.c_str(), &st) != 0) {
    if (mkdir(dir.c_str(), 0777) != 0) {
      *err = "cannot make the frames folder " + dir + ": " + strerror(errno);
      return false;
    }
  } else if (!S_ISDIR(st.st_mode)) {
    *err = "--frames " + dir + " is not a folder";
    return false;
  }
  if (access(dir.c_str(), W_OK) != 0) {
    *err = "cannot write into the frames folder " + dir + ": " + strerror(errno);
    return false;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) {
    *err = "cannot read the frames folder " + dir + ": " + strerror(errno);
    return false;
  }
  std::vector<std::string> stale;
  while (dirent* e = readdir(d)) {
    // The number, the final g and the total length must all fit: frame-00012.png is taken, while
    // frame-12.png is too short and is left alone.
    unsigned number = 0;
    char tail = 0;
    // Only names of the form this command writes.
    if (sscanf(e->d_name, "frame-%u.pn%c", &number, &tail) == 2 && tail == 'g' &&
        strlen(e->d_name) == strlen("frame-00000.png")) {
      // Names are only collected while the folder is being read. Nothing is deleted until the
      // refusal below has been ruled out.
      stale.push_back(dir + "/" + e->d_name);
    }
  }
  closedir(d);
  if (!stale.empty() && !overwrite) {
    *refused = true;
    *err = "the frames folder " + dir + " already holds " + std::to_string(stale.size()) +
           (stale.size() == 1 ? " frame picture" : " frame pictures") +
           " (frame-NNNNN.png) this run did not write: choose an empty folder, or give --overwrite to replace them";
    return false;
  }
  for (const std::string& f : stale) unlink(f.c_str());
  return true;
}

// Tries the path by opening it for appending, which keeps an existing picture whole, and removes
// the file again if the trial itself made it.
bool check_png_writable(const std::string& path, std::string* err) {
  const bool existed = access(path.c_str(), F_OK) == 0;
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) {
    *err = "cannot write the picture " + path + ": " + strerror(errno);
    return false;
  }
  fclose(f);
  if (!existed) unlink(path.c_str());
  return true;
}

MemoryReport::~MemoryReport() {
  if (f_) fclose(f_);
}

bool MemoryReport::open(const std::string& path, const std::string& scenario, sim::Nanos every, std::string* err) {
  path_ = path;
  f_ = fopen(path.c_str(), "w");
  if (!f_) {
    *err = "cannot write the memory report " + path;
    return false;
  }
  fprintf(f_,
          "# skyref-sim memory report of %s.\n"
          "# One line closes a stretch of %.3f s of virtual time, or the end of a power-up (end 1,\n"
          "# after the firmware's calls are gone), with five figures as they are at that moment,\n"
          "# then the fewest of each seen in the stretch, then the most (looked at every virtual\n"
          "# millisecond): strings: host String heap blocks; events: the models' events waiting on\n"
          "# the board; uart: bytes in the UART's FIFOs and RX wire queue; gps: bytes the receiver\n"
          "# has waiting to send; trace: bytes the trace holds back to merge. scenario: the\n"
          "# scenario's lines still to come.\n"
          "# power_up t_s end scenario  strings events uart gps trace  (now, low, high)\n",
          scenario.c_str(), every / 1e9);
  fflush(f_);
  return true;
}

void MemoryReport::add_power_up(const std::vector<sim::MemoryNote>& notes) {
  if (!f_) return;
  // Counts from 1 and goes up even for a power-up without notes, so the numbers match the order of
  // the passes.
  ++power_up_;
  for (const sim::MemoryNote& m : notes) {
    fprintf(f_, "%d %.3f %d %ld ", power_up_, m.t / 1e9, m.at_end ? 1 : 0, m.scenario_lines);
    // Three groups of five figures, in the order the header promises; a change here needs the
    // header's last line changed too.
    for (const sim::MemoryFigures* x : {&m.now, &m.low, &m.high}) {
      fprintf(f_, " %ld %ld %ld %ld %ld", x->strings, x->events, x->uart, x->gps_tx, x->trace);
    }
    fprintf(f_, "\n");
  }
  // Flushed after each power-up, so the finished ones can be read while the next is running.
  fflush(f_);
}

bool MemoryReport::close(std::string* err) {
  if (!f_) return true;
  const bool ok = fclose(f_) == 0;
  // fclose() gives up the stream even when it fails, so the pointer is dropped in both cases and
  // the destructor does not close it twice.
  f_ = nullptr;
  if (!ok) *err = "cannot write the memory report " + path_;
  return ok;
}

}  // namespace skyref
