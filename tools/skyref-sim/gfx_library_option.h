// --gfx-library DIR: the display library whose font tables the board draws with.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/gfx_library.h"

namespace skyref {

// Checks the folder before a board starts: null, having said why, when it is
// not a folder; otherwise the fonts as the board will read them. Each font file
// in it that fails its checks is reported on standard error (file, line, fault)
// and our own font stands in for it; the messages also go to *problems when
// given. *dir becomes an absolute path, since the board process and the trace
// name the files by it.
std::unique_ptr<sim::InstalledFonts> check_gfx_library(const char* who, std::string* dir,
                                                       std::vector<std::string>* problems = nullptr);

// The fonts in use in a few words, for the live board's side column: "ours",
// "installed", or which one alone is installed ("glcdfont only").
std::string fonts_in_use(const sim::InstalledFonts* fonts);

}  // namespace skyref
