#include "loading.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "formats/imagetypes.h"
#include "support/support.h"

namespace formats_test {

using testing_support::Capture;

Loaded load(const std::string& name, int verbose, int format) {
  std::string nameCopy = name;
  ImageOptions options;
  options.name = nameCopy.data();
  options.format = format;
  Loaded result;
  Capture capture;
  result.image.reset(loadImage(&options, verbose));
  result.out = capture.out();
  result.err = capture.err();
  return result;
}

Identified identify(const std::string& name) {
  Identified result;
  Capture capture;
  result.found = identifyImage(name.c_str());
  result.out = capture.out();
  result.err = capture.err();
  return result;
}

size_t pixelBytes(const Image& image) {
  size_t rows = image.height;
  switch (image.type) {
    case IBITMAP: return bitmapRowBytes(image.width) * rows;
    case IRGB: return static_cast<size_t>(image.width) * image.pixlen * rows;
    default: return static_cast<size_t>(image.width) * 3 * rows;
  }
}

uint64_t digest(const Image& image) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&h](unsigned byte) {
    h ^= byte & 0xFF;
    h *= 1099511628211ull;
  };
  for (size_t i = 0; i < pixelBytes(image); i++) add(image.data[i]);
  if (image.type != ITRUE) {
    for (unsigned i = 0; i < image.rgb.used; i++) {
      for (unsigned short v : {image.rgb.red[i], image.rgb.green[i], image.rgb.blue[i]}) {
        add(v >> 8);
        add(v);
      }
    }
  }
  return h;
}

std::string pixels(const Image& image) {
  return std::string(reinterpret_cast<const char*>(image.data), pixelBytes(image));
}

StdinFrom::StdinFrom(const std::string& bytes) {
  char name[] = "/tmp/zeb-stdin-XXXXXX";
  int fd = mkstemp(name);
  path_ = name;
  if (fd >= 0) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    lseek(fd, 0, SEEK_SET);
  }
  saved_ = dup(0);
  dup2(fd, 0);
  close(fd);
  std::clearerr(stdin);
  __fpurge(stdin);
}

StdinFrom::~StdinFrom() {
  __fpurge(stdin);
  dup2(saved_, 0);
  close(saved_);
  std::clearerr(stdin);
  unlink(path_.c_str());
}

}  // namespace formats_test
