// Writes the benchmark images for the peer tools: bench.ppm (true colour),
// mapped.ppm (the 256-colour picture, expanded) and overlay.ppm.
#include <cstdio>
#include <string>

#include "image/image.h"
#include "images.h"
#include "process/reduce.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : ".";
  Image* truth = makeBenchTrue();
  Image* mapped = makeBenchMapped();
  Image* expanded = expandtotrue(mapped);
  Image* overlay = makeBenchOverlay();
  bool ok = writePPM(truth, (dir + "/bench.ppm").c_str()) &&
            writePPM(expanded, (dir + "/mapped.ppm").c_str()) &&
            writePPM(overlay, (dir + "/overlay.ppm").c_str());
  freeImage(truth);
  freeImage(expanded);
  freeImage(mapped);
  freeImage(overlay);
  if (!ok) {
    std::perror(dir.c_str());
    return 1;
  }
  return 0;
}
