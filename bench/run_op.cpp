// zeb_bench_run OP FILE.ppm [OVERLAY.ppm]: reads a binary PPM, applies one
// processing operation and writes the result to standard output (PPM, or PBM
// for a bitmap), so that a whole run can be timed like the peer tools'. OP
// "none" only reads and writes; "Merge" pastes the overlay onto the picture.
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/globals.h"
#include "image/new.h"
#include "process/bright.h"
#include "process/clip.h"
#include "process/dither.h"
#include "process/merge.h"
#include "process/reduce.h"
#include "process/rotate.h"
#include "process/smooth.h"
#include "process/zoom.h"

namespace {

// A binary PPM with maxval 255, as written by the benchmark tools.
Image* readPPM(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return nullptr;
  unsigned w = 0, h = 0, maxval = 0;
  Image* image = nullptr;
  // The scan stops right after maxval, and fgetc then takes exactly one separator byte. Skipping
  // more whitespace would be wrong, since the first pixel byte may itself have the value of a
  // blank or newline. The size is checked before anything is allocated for it.
  if (std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 &&
      std::fgetc(f) != EOF && imageSizeOk(w, h, 24)) {
    image = newTrueImage(w, h);
    image->title = dupString(path);
    image->gamma = 1.0f;
    size_t n = static_cast<size_t>(w) * h * 3;
    // A file shorter than its header promises counts as unreadable: the partly filled image is
    // freed and the caller gets null.
    if (std::fread(image->data, 1, n, f) != n) {
      freeImage(image);
      image = nullptr;
    }
  }
  std::fclose(f);
  return image;
}

// Bitmaps go out as P4, whose rows are padded to whole bytes, so a row 10 pixels wide takes 2
// bytes. Other types are written as P6 through expandtotrue, which may return the image itself;
// only a separate expansion is freed here, as the caller still owns its image.
void writeResult(Image* image) {
  if (image->type == IBITMAP) {
    std::printf("P4\n%u %u\n", image->width, image->height);
    std::fwrite(image->data, 1, bitmapRowBytes(image->width) * image->height, stdout);
    return;
  }
  Image* truth = expandtotrue(image);
  std::printf("P6\n%u %u\n255\n", truth->width, truth->height);
  std::fwrite(truth->data, 1, static_cast<size_t>(truth->width) * truth->height * 3, stdout);
  if (truth != image) freeImage(truth);
}

}  // namespace

// Exit code 2 means a bad command line or an unknown operation, 1 a failed read or write. The
// operation name is checked only after the picture has been read.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s OP FILE.ppm [OVERLAY.ppm]\n", argv[0]);
    return 2;
  }
  globals.verbose = 0;
  std::string op = argv[1];
  Image* image = readPPM(argv[2]);
  if (!image) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[2]);
    return 1;
  }
  // Operations that work in place leave result equal to image; the cleanup at the end relies on
  // this to free the picture once.
  Image* result = image;
  if (op == "Gray") {
    gray(image, 0);
  } else if (op == "Brighten") {
    brighten(image, 120, 0);
  } else if (op == "Normalize") {
    result = normalize(image, 0);
  } else if (op == "Reduce256") {
    result = reduce(image, 256, 0, 0);
  } else if (op == "Reduce256Dithered") {
    result = reduce(image, 256, 1, 0);
  } else if (op == "Dither") {
    result = dither(image, 0);
  } else if (op == "Halftone") {
    result = halftone(image, 0);
  } else if (op == "Clip") {
    result = clip(image, 1000, 750, 2000, 1500, nullptr);
  } else if (op == "Zoom200") {
    result = zoom(image, 200, 200, 0, 1);
  } else if (op == "Zoom50") {
    result = zoom(image, 50, 50, 0, 1);
  } else if (op == "Rotate90") {
    result = rotate(image, 90, 0);
  } else if (op == "Rotate180") {
    result = rotate(image, 180, 0);
  } else if (op == "Smooth") {
    // Without an overlay argument "Merge" does not match here and ends in the "no operation"
    // branch.
    result = smooth(image, 1, 0);
  } else if (op == "Merge" && argc == 4) {
    Image* overlay = readPPM(argv[3]);
    if (!overlay) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[3]);
      return 1;
    }
    result = merge(image, overlay, 1500, 1100, nullptr);
    freeImage(overlay);
  } else if (op != "none") {
    std::fprintf(stderr, "%s: no operation %s\n", argv[0], argv[1]);
    return 2;
  }
  writeResult(result);
  if (result != image) freeImage(result);
  freeImage(image);
  // Output is buffered, so its last part may be written only now; a failure then becomes exit code
  // 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
