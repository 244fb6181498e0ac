// The frames of an animated file as the viewer plays them: one canvas that
// the format's decoder composes each frame on in turn, handed out with the
// time the frame is shown. The formats make the sources (formats/frames.h);
// the display plays them without knowing the formats.
//
// Delays: a file's delay of 10 ms or less (0 included) is shown for 100 ms,
// as browsers show it; encoders write 0 for "as fast as you can", which no
// viewer honours.
#pragma once
#include <memory>
#include <vector>

#include "image/image.h"

// One picture of an animation, composed on the animation's canvas.
struct Frame {
  const Image* image = nullptr;  // the whole canvas, ITRUE (transparency mixed over -background),
                                 // owned by the source; valid until the next call of next()
  unsigned delayMs = 0;          // how long it is shown (the file's delay; see above for 0)
};

// The frames of an animated file, decoded and composed one at a time into one canvas.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual unsigned width() const = 0;  // of the canvas
  virtual unsigned height() const = 0;
  virtual unsigned count() const = 0;  // frames in one pass (as far as known; 0 unknown)
  virtual unsigned loops() const = 0;  // passes the file asks for; 0 for ever
  // What the file says of every frame, as of its first picture when loaded:
  // its colour profile (empty for sRGB) and the orientation it records (0
  // when it says nothing or its decoder turns the frames itself). Each frame
  // is converted and turned by them as the loaded picture is.
  virtual std::vector<unsigned char> iccProfile() const { return {}; }
  virtual unsigned orientation() const { return 0; }
  // The next frame; after the last frame of a pass, the first frame again (the caller counts the
  // passes). Frame{nullptr, 0} after a message when the data is damaged or cut: the frames given so
  // far stand.
  virtual Frame next() = 0;
};
