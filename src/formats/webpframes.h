// What the WebP loader and the animation's frames (formats/webpframes.cpp)
// share: the animation's header, and a cut file brought to the frames it
// holds whole.
#pragma once

#include <cstddef>
#include <vector>

struct WebpAnimation {
  unsigned width = 0, height = 0;  // the canvas
  unsigned loops = 0;              // the ANIM chunk's count, 0 for ever
  unsigned frames = 0;             // frames held whole
  bool cut = false;                // the file ends before its last frame does
  size_t size = 0;                 // the bytes to decode: the file, or those of the whole frames
  std::vector<unsigned char> iccProfile;  // the ICCP chunk's, empty without one
  unsigned orientation = 0;               // the EXIF chunk's, 0 without one
};

// True for an animated file (extended header with the animation flag) with
// at least one whole frame, with what its header says. For a cut file the
// RIFF size in data is set to the bytes of the whole frames, so that the
// library's animation decoder reads the file up to their end as a whole
// one; data must outlive that decoder.
bool webpAnimation(unsigned char* data, size_t size, WebpAnimation& animation);
