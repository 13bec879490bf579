// The panel's recorded frames as an animated GIF, each shown for as long as it
// stood on the board.
#pragma once
#include <string>
#include <vector>

#include "tools/web/web_hub.h"

namespace web {

// Lit pixels in the panel's `colour`; `end_us` the board time the
// recording stopped, which sets how long the last frame shows.
bool encode_gif(const std::vector<RecordedFrame>& frames, uint64_t end_us, int scale, sim::PanelColour colour,
                std::string* gif, std::string* err);

}  // namespace web
