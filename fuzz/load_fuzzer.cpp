// Arbitrary bytes through the whole load path: they become a file that the
// registry loads like an image named on the command line (through the stream
// layer, so a uuencoded body is decoded on the way), whose frames are played
// as the viewer plays an animation, and that the registry identifies again
// read from the standard input.
#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/frames.h"
#include "formats/imagetypes.h"
#include "image/image.h"
#include "image/options.h"

namespace {

constexpr int MaxFrames = 64;

std::string Folder;
std::string InputPath;

void removeInput() {
  unlink(InputPath.c_str());
  rmdir(Folder.c_str());
}

void writeInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(InputPath.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror(InputPath.c_str());
    std::abort();
  }
}

// Points the standard input at the input file, dropping what the previous
// run left in its buffer.
void stdinFromInput() {
  int fd = open(InputPath.c_str(), O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) std::abort();
  close(fd);
  __fpurge(stdin);
  std::clearerr(stdin);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // Damaged headers that ask for huge images are refused at once rather
  // than allocated.
  MaxImageBytes = size_t{4} << 20;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zeb-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  Folder = pattern;
  InputPath = Folder + "/input";
  std::atexit(removeInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeInput(data, size);

  ImageOptions options;
  options.name = InputPath.data();
  // Options stored behind the image data are found and split into words,
  // but not applied: that is the option parser's work, which the driver
  // plugs in and which is not linked here (a malformed argument ends the
  // program through usage, as on the command line).
  if (Image* image = loadImage(&options, 1)) freeImage(image);

  // A bounded number of frames: two passes of a short animation, the first
  // frames of a long one.
  if (std::unique_ptr<FrameSource> frames = openFrames(&options, 1)) {
    for (int i = 0; i < MaxFrames && frames->next().image; i++) {
    }
  }

  stdinFromInput();
  identifyImage("stdin");
  return 0;
}
