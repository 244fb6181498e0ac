// JPEG (JFIF) files written through libjpeg.
#pragma once

#include <memory>
#include <vector>

#include "output/rowsink.h"

struct JpegWriter;

// Writes to a file descriptor as the library's own cjpeg does by default
// at the quality given (1 to 100): gray rows and bitmaps as one gray
// component, colour rows as YCbCr with the chroma halved both ways; baseline
// quantisation tables.
class JpegSink final : public RowSink {
 public:
  JpegSink(int fd, int quality);
  ~JpegSink() override;

  void begin(unsigned width, unsigned height, RowLayout layout) override;

 private:
  bool takeRows(const unsigned char* rows, size_t count) override;
  bool end() override;
  void failFromLibrary();

  std::unique_ptr<JpegWriter> writer_;
  int quality_;
  bool bitmap_ = false;
  std::vector<unsigned char> levels_;  // a bitmap row as gray levels
};
