// The ready scenarios in scenarios/, by file name, in order: the tests that
// run every one of them share this list.
#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

inline std::vector<std::string> ready_scenario_files() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::string(SKYREF_SOURCE_DIR) + "/scenarios", ec)) {
    if (e.path().extension() == ".txt") out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace test
