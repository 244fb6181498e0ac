// Decodes the frames of one animation through openFrames, as the viewer
// takes them: one pass (or COUNT passes), each frame composed on the canvas.
// With -o every frame of the first pass is written as a binary PPM,
// OUT-0.ppm, OUT-1.ppm, ..., for a check against another decoder's frames.
//
//   zeb_frames FILE [-o OUT] [-n COUNT]
#include "formats/frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/options.h"
#include "images.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [-o OUT] [-n COUNT]\n", argv[0]);
    return 2;
  }
  const char* out = nullptr;
  int passes = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-o") == 0) out = argv[i + 1];
    if (std::strcmp(argv[i], "-n") == 0) passes = std::atoi(argv[i + 1]);
  }
  std::string name = argv[1];
  ImageOptions options;
  options.name = name.data();
  std::unique_ptr<FrameSource> frames = openFrames(&options, 0);
  if (!frames) {
    std::fprintf(stderr, "%s: no frames\n", argv[1]);
    return 1;
  }
  for (int pass = 0; pass < passes; pass++) {
    for (unsigned i = 0; i < frames->count(); i++) {
      Frame frame = frames->next();
      if (!frame.image) return 1;
      if (out && pass == 0) {
        std::string file = std::string(out) + "-" + std::to_string(i) + ".ppm";
        if (!writePPM(frame.image, file.c_str())) {
          std::perror(file.c_str());
          return 1;
        }
      }
    }
  }
  return 0;
}
