#include "tools/launcher/user_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sim/ublox_scenario.h"

namespace fs = std::filesystem;

namespace launcher {

namespace {

// The same file: by identity when both exist (links and other spellings
// included), else by the path they would have.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec) && !ec;
  fs::path pa = fs::weakly_canonical(fs::absolute(a, ec), ec);
  fs::path pb = fs::weakly_canonical(fs::absolute(b, ec), ec);
  return pa == pb;
}

// A name of the form the frame pictures take.
bool frame_name(const std::string& name) {
  const std::string head = "frame-", tail = ".png";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

}  // namespace

bool FlashLock::acquire(const std::string& flash_path, std::string* err) {
  release();
  const std::string path = lock_path(flash_path);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    // A folder that is missing or that we may not write in holds a flash no
    // board of ours can save either, so nothing a second board does could be
    // lost: no lock needed (the runner's own check of the flash file speaks).
    if (errno == ENOENT || errno == EACCES || errno == EROFS || errno == EPERM) return true;
    *err = "cannot make the lock " + path + " for the flash file " + flash_path + ": " + strerror(errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
      *err = "the flash file " + flash_path + " is in use by another board (" + path +
             " is held): quit that one, or choose another file with --flash PATH";
    } else {
      *err = "cannot lock " + path + " for the flash file " + flash_path + ": " + strerror(e);
    }
    return false;
  }
  fd_ = fd;
  return true;
}

void FlashLock::release() {
  if (fd_ >= 0) ::close(fd_);  // the lock file stays: removing it would race another board taking it
  fd_ = -1;
}

void OutputGuard::input(const std::string& what, const std::string& path) {
  if (!path.empty()) inputs_.push_back({what, path});
}

void OutputGuard::scenario(const sim::Scenario& sc, const std::string& path) {
  input("the scenario", path);
  for (const sim::Action& a : sc.actions) {
    const sim::GpsAction* g = a.as<sim::GpsAction>();
    if (!g) continue;
    if (const sim::GpsLog* log = std::get_if<sim::GpsLog>(g)) {
      input("the log that the scenario's line " + std::to_string(a.line) + " replays", log->path);
    }
  }
}

void OutputGuard::output(const std::string& option, const std::string& path) {
  if (!path.empty()) outputs_.push_back({option, path});
}

void OutputGuard::kept_file(const std::string& what, const std::string& option, const std::string& path) {
  if (path.empty()) return;
  const int id = static_cast<int>(inputs_.size() + outputs_.size()) + 1;
  inputs_.push_back({what, path, id});
  outputs_.push_back({option, path, id});
}

void OutputGuard::frames_folder(const std::string& option, const std::string& dir) {
  if (!dir.empty()) frame_folders_.push_back({option, dir});
}

bool OutputGuard::check(std::string* err) const {
  for (const Named& out : outputs_) {
    for (const Named& in : inputs_) {
      if ((out.id == 0 || out.id != in.id) && same_file(out.path, in.path)) {
        *err = out.what + " " + out.path + " is " + in.what + " (" + in.path +
               "): it would be overwritten; choose another file";
        return false;
      }
    }
  }
  for (const Named& dir : frame_folders_) {
    for (const Named& in : inputs_) {
      fs::path p(in.path);
      if (frame_name(p.filename().string()) && same_file(p.parent_path().empty() ? "." : p.parent_path().string(), dir.path)) {
        *err = dir.what + " " + dir.path + " holds " + in.what + " (" + in.path +
               ") under a frame picture's name: it would be overwritten; choose another folder";
        return false;
      }
    }
  }
  return true;
}

}  // namespace launcher
