/*
 * Creates a uniquely named temporary folder and deletes it with its contents; an empty path_ means
 * no folder is owned, so remove() may be repeated.
 */
#include "tools/launcher/work_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace launcher {

bool WorkFolder::make(const std::string& prefix, std::string* err) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    *err = "cannot make a working folder in " + base.string() + ": " + strerror(errno);
    return false;
  }
  path_ = buf.data();
  return true;
}

void WorkFolder::remove() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);  // a leftover folder in /tmp is harmless
  path_.clear();
}

}  // namespace launcher
