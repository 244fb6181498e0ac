/*
 * Paints synthetic pictures in memory and saves them as binary PPM. One generator mixes sine
 * waves, a checkerboard and seeded noise; the true-colour picture and the overlay come straight
 * from it, while the mapped picture is the true-colour one reduced to 256 colours. Each maker
 * builds a new image, which the caller frees.
 */
#include "images.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "image/image.h"
#include "process/reduce.h"

namespace {

unsigned char clampByte(int v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

Image* makePicture(unsigned w, unsigned h, unsigned seed) {
  Image* image = newTrueImage(w, h);
  image->title = dupString("bench");
  image->gamma = 1.0f;
  std::vector<int> wave(4096);
  for (size_t i = 0; i < wave.size(); i++)
    wave[i] = static_cast<int>(100 * std::sin(2 * M_PI * static_cast<double>(i) / 4096));
  // The standard fixes this generator's sequence, so a seed gives the same noise on each run.
  std::minstd_rand rng(seed);
  unsigned char* p = image->data;
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++, p += 3) {
      int noise = static_cast<int>(rng() % 17) - 8;
      int edge = ((x / 250 + y / 250) % 2) * 40;
      p[0] = clampByte(128 + wave[(x * 3 + y) % 4096] + noise + edge);
      p[1] = clampByte(128 + wave[(x + y * 2 + 1000) % 4096] - noise);
      p[2] = clampByte(static_cast<int>((x + y) * 255 / (w + h)) + noise / 2 - edge / 2);
    }
  return image;
}

}  // namespace

Image* makeBenchTrue() { return makePicture(BenchWidth, BenchHeight, 1); }

Image* makeBenchMapped() {
  Image* truth = makeBenchTrue();
  Image* mapped = reduce(truth, 256, 0, 0);
  freeImage(truth);
  mapped->rgb.compressed = 0;
  mapped->gamma = 1.0f;
  return mapped;
}

Image* makeBenchOverlay() { return makePicture(1000, 800, 2); }

bool writePPM(const Image* image, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%u %u\n255\n", image->width, image->height);
  size_t n = static_cast<size_t>(image->width) * image->height * 3;
  bool ok = std::fwrite(image->data, 1, n, f) == n;
  // Closing flushes buffered bytes, so a full disk may show only here; fclose runs first so that
  // the file is closed even after a short write.
  return std::fclose(f) == 0 && ok;
}
