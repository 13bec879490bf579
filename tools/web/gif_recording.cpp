/*
 * Turns recorded panel frames into a looping two-colour GIF held in a string. giflib does the
 * encoding and passes its bytes to a callback that appends them to the caller's string. A single
 * ok flag runs through the steps, so the first failure skips the remaining ones while the colour
 * map and the encoder are still released.
 */
#include "tools/web/gif_recording.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace web {

namespace {

// giflib takes a count other than the one it passed as a failed write, so the full n goes back.
int append(GifFileType* gif, const GifByteType* bytes, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  return n;
}

}  // namespace

bool encode_gif(const std::vector<RecordedFrame>& frames, uint64_t end_us, int scale, sim::PanelColour colour,
                std::string* out, std::string* err) {
  if (frames.empty()) {
    *err = "nothing was recorded (the panel did not change)";
    return false;
  }
  const int w = 128 * scale, h = 64 * scale;
  int e = 0;
  out->clear();
  GifFileType* gif = EGifOpen(out, append, &e);
  if (!gif) {
    *err = std::string("cannot start the GIF: ") + GifErrorString(e);
    return false;
  }
  EGifSetGifVersion(gif, true);  // the delays and the loop need GIF89a
  const sim::Rgb ink = sim::ink_of(colour);
  GifColorType colours[2] = {{0, 0, 0}, {ink.r, ink.g, ink.b}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  bool ok = map && EGifPutScreenDesc(gif, w, h, 1, 0, map) == GIF_OK;
  // Loop for ever, as a picture of a running board would.
  const unsigned char loop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<size_t>(w));
  uint64_t shown_cs = 0;  // centiseconds given out so far, so that rounding does not drift
  const uint64_t start = frames.front().t_us;
  for (size_t i = 0; ok && i < frames.size(); ++i) {
    // The last frame has no successor, so it ends at end_us, but stands for at least 100 ms.
    uint64_t next = i + 1 < frames.size() ? frames[i + 1].t_us : std::max(end_us, frames[i].t_us + 100000);
    uint64_t until_cs = (next - start) / 10000;
    // With frames at 0, 4000 and 25000 us, the first ends at 0 cs and is skipped; the second ends
    // at 2 cs and gets a delay of 2, which covers the skipped time too. The cap is the largest
    // value the 16-bit delay field holds.
    int delay = static_cast<int>(std::min<uint64_t>(until_cs > shown_cs ? until_cs - shown_cs : 0, 65535));
    if (delay == 0 && i + 1 < frames.size()) continue;  // shown for less than a GIF can say
    shown_cs += static_cast<uint64_t>(delay);
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.DelayTime = std::max(delay, 1);
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
      for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = frames[i].picture.lit(x / scale, y / scale) ? 1 : 0;
      ok = EGifPutLine(gif, row.data(), w) == GIF_OK;
    }
  }
  // The error has to be read here, because EGifCloseFile frees gif.
  if (!ok) *err = std::string("cannot write the GIF: ") + GifErrorString(gif->Error);
  GifFreeMapObject(map);
  // Closing comes first in the condition so that it runs even after a failure; an earlier message
  // is then kept.
  if (EGifCloseFile(gif, &e) != GIF_OK && ok) {
    *err = std::string("cannot finish the GIF: ") + GifErrorString(e);
    ok = false;
  }
  return ok;
}

}  // namespace web
