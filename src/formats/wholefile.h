// The rest of a stream read into memory, for the libraries that want a
// whole file to seek in (libtiff, libwebp's demuxer). The stream layer does
// not seek, and these files are compressed pictures: bounded by what the
// pixel budget lets a picture hold.
#pragma once

#include <cstddef>

#include "input/zio.h"

// Bytes a file may hold to be read whole: eight bytes for each pixel the
// budget allows (16-bit RGBA, uncompressed), and at least 64 MiB.
size_t wholeFileLimit();

// A file's bytes in one block, grown without being cleared first (a large
// block grows where it lies, without a copy).
class WholeFile {
 public:
  WholeFile() = default;
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Reads up to n bytes of the stream behind those held; the number read.
  size_t read(ZFILE* zf, size_t n);
  // Reads the rest of the stream; false when the whole would hold more
  // than limit bytes (it then holds limit + 1 of them).
  bool readRest(ZFILE* zf, size_t limit);

  const unsigned char* data() const { return data_; }
  unsigned char* data() { return data_; }
  size_t size() const { return size_; }

 private:
  void reserve(size_t capacity);
  unsigned char* data_ = nullptr;
  size_t size_ = 0, capacity_ = 0;
};
