// What our PC platform can tell about itself (tests and the soak run use it).
#pragma once
#include <stddef.h>

namespace host {

// Heap blocks held by String objects right now.
long string_live_allocations();

// Names a custom font for the display kit's text records.
bool name_font(const void* font, const char* name);
const char* font_name(const void* font);

}  // namespace host
