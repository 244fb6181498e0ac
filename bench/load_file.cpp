// Loads one image file through the registry, as the viewer would, and
// optionally writes what it decoded as a binary PPM (the colours the pixels
// stand for). With a repeat count the file is loaded that many times, so
// that a timing of the whole process is dominated by decoding.
//
//   zeb_load_file FILE [-o OUT.ppm] [-n COUNT]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/imagetypes.h"
#include "image/image.h"
#include "image/options.h"
#include "images.h"
#include "process/reduce.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [-o OUT.ppm] [-n COUNT]\n", argv[0]);
    return 2;
  }
  const char* out = nullptr;
  int count = 1;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-o") == 0) out = argv[i + 1];
    if (std::strcmp(argv[i], "-n") == 0) count = std::atoi(argv[i + 1]);
  }
  for (int i = 0; i < count; i++) {
    ImageOptions options;
    std::string name = argv[1];
    options.name = name.data();
    options.trailDone = 1;
    Image* image = loadImage(&options, 0);
    if (!image) return 1;
    if (out && i == count - 1) {
      Image* rgb = image->type == ITRUE ? image : expandtotrue(image);
      if (!writePPM(rgb, out)) {
        std::perror(out);
        return 1;
      }
      if (rgb != image) freeImage(rgb);
    }
    freeImage(image);
  }
  return 0;
}
