// A picture handed on a few rows at a time as a step makes them, for a
// writer that sends each part on without the whole result being made.
#pragma once

#include <cstddef>
#include <span>

// How the bytes of a row hold its pixels.
enum class RowLayout {
  Bitmap,  // (width + 7) / 8 bytes, leftmost pixel in the top bit, a set bit black
  Gray,    // one byte of level a pixel, 0 black
  Rgb,     // three bytes a pixel: red, green, blue
};

// Bytes of the rows, in order; a piece need not begin or end a row.
struct RowPiece {
  const unsigned char* bytes;
  size_t length;
};

// The rows of a picture of width x height in one layout, top to bottom.
class RowSource {
 public:
  RowSource(unsigned width, unsigned height, RowLayout layout)
      : width_(width), height_(height), layout_(layout) {}
  virtual ~RowSource() = default;
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  RowLayout layout() const { return layout_; }

  // The next bytes of the rows, in pieces that stay as they are until the
  // next call; none once every row has been given.
  virtual std::span<const RowPiece> next() = 0;

 private:
  unsigned width_, height_;
  RowLayout layout_;
};
