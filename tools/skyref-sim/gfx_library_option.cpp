/*
 * Vets the display library's folder before a board uses it, makes its path absolute, and loads its
 * fonts to report the files that fail; a second function puts the loaded result into a few words.
 */
#include "tools/skyref-sim/gfx_library_option.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace skyref {

std::unique_ptr<sim::InstalledFonts> check_gfx_library(const char* who, std::string* dir,
                                                       std::vector<std::string>* problems) {
  struct stat st;
  // An empty path fails here too, so the first character read below exists.
  if (stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "%s: --gfx-library %s is not a folder (the display library's, holding glcdfont.c)\n", who,
            dir->c_str());
    return nullptr;
  }
  if ((*dir)[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) *dir = std::string(cwd) + "/" + *dir;
  }
  while (dir->size() > 1 && dir->back() == '/') dir->pop_back();
  auto fonts = sim::load_gfx_library(*dir);
  for (const sim::FontFileProblem& p : fonts->problems) {
    const std::string line = p.format() + "; our own font is drawn in its place";
    fprintf(stderr, "%s: %s\n", who, line.c_str());
    if (problems) problems->push_back(line);
  }
  return fonts;
}

std::string fonts_in_use(const sim::InstalledFonts* fonts) {
  // Null fonts count as neither font installed, which gives "ours".
  const bool classic = fonts && fonts->classic, sans = fonts && fonts->sans;
  if (classic && sans) return "installed";
  if (classic) return "glcdfont only";  // the other is ours
  if (sans) return "FreeSans only";
  return "ours";
}

}  // namespace skyref
