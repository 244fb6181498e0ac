#include "formats/frames.h"

#include <climits>
#include <string>

#include "formats/animation.h"
#include "formats/imagetypes.h"
#include "image/image.h"
#include "input/path.h"
#include "input/zio.h"

// The load functions of the formats that animate, defined in their own
// files: a record's format index that names another row of the registry
// leaves it without frames.
Image* gifLoad(const char* fullName, ImageOptions* options, int verbose);
Image* webpLoad(const char* fullName, ImageOptions* options, int verbose);
Image* jxlLoad(const char* fullName, ImageOptions* options, int verbose);

namespace {

struct AnimatedFormat {
  LoadFunction load;  // the format's row in the registry
  FramesFunction frames;
};

// In the registry's order, which no two of them dispute: each has a
// signature of its own.
constexpr AnimatedFormat Animated[] = {
    {gifLoad, gifFrames},
    {webpLoad, webpFrames},
    {jxlLoad, jxlFrames},
};

// The registry's row of a format index, or null for one beyond the table.
const ImageType* formatRow(int index) {
  if (index < 0) return nullptr;
  for (const ImageType* t = ImageTypes; t->load; t++)
    if (index-- == 0) return t;
  return nullptr;
}

}  // namespace

unsigned shownDelay(uint64_t fileMs) {
  constexpr uint64_t Shortest = 10, Instead = 100;
  if (fileMs <= Shortest) return Instead;
  return fileMs > UINT_MAX ? UINT_MAX : static_cast<unsigned>(fileMs);
}

std::unique_ptr<FrameSource> openFrames(ImageOptions* options, int verbose) {
  // A name that cannot be found, or a file that is not an animation, is
  // loadImage's to report.
  std::string fullName;
  if (findImage(options->name, fullName) != 0) return nullptr;
  std::unique_ptr<FrameSource> frames;
  for (const AnimatedFormat& format : Animated) {
    if (options->format != -1) {
      const ImageType* row = formatRow(options->format);
      if (!row || row->load != format.load) continue;
    }
    ZFILE* zf = zopen(fullName.c_str());
    if (!zf) break;
    frames = format.frames(zf, options, verbose);
    zclose(zf);
    if (frames) break;
  }
  zreset(fullName.c_str());
  return frames;
}
