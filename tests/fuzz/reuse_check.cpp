// For a target that keeps its board from input to input (fuzz::kept_board): run
// each committed seed B after each seed A, and see that B ends as it does on a new
// board, by what the target says an input left behind (fuzz::outcome). Fails with
// the first pair that differs.
//
//   reuse_check_TARGET tests/fuzz/corpus/TARGET
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::string run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  return fuzz::outcome();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& e : std::filesystem::directory_iterator(argv[1])) {
    if (e.is_regular_file()) paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> seeds;
  for (const auto& p : paths) {
    std::ifstream f(p, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) {
    fprintf(stderr, "%s: no seeds in %s\n", argv[0], argv[1]);
    return 2;
  }
  for (size_t b = 0; b < seeds.size(); ++b) {
    fuzz::drop_board();
    const std::string alone = run(seeds[b]);
    for (size_t a = 0; a < seeds.size(); ++a) {
      fuzz::drop_board();
      run(seeds[a]);
      if (run(seeds[b]) != alone) {
        fprintf(stderr, "%s: %s after %s ends otherwise than on a new board\n", argv[0],
                paths[b].filename().c_str(), paths[a].filename().c_str());
        return 1;
      }
    }
  }
  fuzz::drop_board();
  printf("%s: each of %zu seeds ends alike after each other and on a new board\n", argv[0], seeds.size());
  return 0;
}
