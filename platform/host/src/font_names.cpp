#include "host/diagnostics.h"

namespace {
struct Entry {
  const void* font;
  const char* name;
};
// Filled during static initialisation by the font headers: fixed storage, so
// that it is ready whatever the order of initialisation.
Entry g_fonts[32];
int g_count = 0;
}  // namespace

namespace host {

bool name_font(const void* font, const char* name) {
  for (int i = 0; i < g_count; ++i) {
    if (g_fonts[i].font == font) return true;
  }
  if (g_count < 32) g_fonts[g_count++] = {font, name};
  return true;
}

const char* font_name(const void* font) {
  for (int i = 0; i < g_count; ++i) {
    if (g_fonts[i].font == font) return g_fonts[i].name;
  }
  return "custom";
}

}  // namespace host
