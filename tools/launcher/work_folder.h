// A private folder under the system's temporary folder, removed with all it
// holds when the owner is done.
#pragma once
#include <string>

namespace launcher {

class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder() { remove(); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // `prefix` names the folder, such as "skyref-run".
  bool make(const std::string& prefix, std::string* err);
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  void remove();

 private:
  std::string path_;
};

}  // namespace launcher
