// PNG files written through libpng.
#pragma once

#include <memory>
#include <span>

#include "output/rowsink.h"

struct PngWriter;

// Writes to a file descriptor: bitmaps as 1-bit gray, gray rows as 8-bit
// gray, colour maps as palettes (1, 2, 4 or 8 bits an index, as few as the
// colours need), colour rows as 8-bit RGB; deflated at the zlib level given
// (0 to 9).
class PngSink final : public RowSink {
 public:
  PngSink(int fd, int level);
  ~PngSink() override;

  void begin(unsigned width, unsigned height, RowLayout layout) override;
  bool takesColorMap() const override { return true; }
  void beginMapped(unsigned width, unsigned height, std::span<const MapColor> colors) override;

 private:
  bool takeRows(const unsigned char* rows, size_t count) override;
  bool end() override;
  void start(unsigned width, unsigned height, size_t rowBytes, int colorType, int depth,
             std::span<const MapColor> colors);
  // What the library's calls left: a failed write's reason or the
  // library's words.
  void failFromLibrary();

  std::unique_ptr<PngWriter> writer_;
  int level_;
};
