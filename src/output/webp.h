// WebP files written through libwebp.
#pragma once

#include <memory>

#include "output/rowsink.h"

// Writes to a file descriptor, lossy at the quality given (0 to 100) or
// lossless (the quality then says how hard the encoder works). The encoder
// takes the whole picture, so the rows are gathered first, as RGB (WebP has
// no gray or bitmap kind).
class WebpSink final : public RowSink {
 public:
  WebpSink(int fd, int quality, bool lossless);
  ~WebpSink() override;

  void begin(unsigned width, unsigned height, RowLayout layout) override;

 private:
  bool takeRows(const unsigned char* rows, size_t count) override;
  bool end() override;

  int fd_;
  int quality_;
  bool lossless_;
  RowLayout layout_ = RowLayout::Rgb;
  std::unique_ptr<ScratchBlock> rgb_;  // the picture, three bytes a pixel
  size_t rowsTaken_ = 0;
};
