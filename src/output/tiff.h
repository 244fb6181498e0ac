// TIFF files written through libtiff.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "output/rowsink.h"

struct TiffWriter;

enum class TiffCompression { Lzw, Deflate, None };

// Writes to a file descriptor, one image in strips: bitmaps as 1-bit
// min-is-white, gray rows as 8-bit min-is-black, colour maps as 8-bit
// palettes, colour rows as 8-bit RGB; LZW, deflate (at the zlib level given)
// or no compression, gray and colour rows with horizontal differencing
// first. A file descriptor that cannot be written at any place (a pipe, a
// file open for appending) is written once the file is whole.
class TiffSink final : public RowSink {
 public:
  TiffSink(int fd, TiffCompression compression, int level);
  ~TiffSink() override;

  void begin(unsigned width, unsigned height, RowLayout layout) override;
  bool takesColorMap() const override { return true; }
  void beginMapped(unsigned width, unsigned height, std::span<const MapColor> colors) override;

 private:
  bool takeRows(const unsigned char* rows, size_t count) override;
  bool end() override;
  void start(unsigned width, unsigned height, size_t rowBytes, unsigned bits, unsigned samples,
             unsigned photometric, std::span<const MapColor> colors);
  void failFromLibrary();

  std::unique_ptr<TiffWriter> writer_;
  TiffCompression compression_;
  int level_;
  std::vector<unsigned char> scanline_;  // the library may change the row it writes
  unsigned row_ = 0;
};
