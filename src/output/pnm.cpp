// Raw portable anymaps: "P4", "P5" or "P6", a newline, width and height in
// decimal separated by a space and a newline, and but for P4 the maximum
// value "255" and a newline; then the rows, top to bottom: P4 (width + 7) / 8
// bytes a row, the leftmost pixel in the top bit, a set bit black; P5 a byte
// a pixel; P6 three, red, green and blue.
#include "output/pnm.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/fdwrite.h"

void PnmSink::begin(unsigned width, unsigned height, RowLayout layout) {
  const char* magic = layout == RowLayout::Bitmap ? "P4" : layout == RowLayout::Gray ? "P5" : "P6";
  int n = std::snprintf(header_, sizeof header_,
                        layout == RowLayout::Bitmap ? "%s\n%u %u\n" : "%s\n%u %u\n255\n", magic,
                        width, height);
  headerLength_ = static_cast<size_t>(n);
  size_t row = layout == RowLayout::Bitmap ? bitmapRowBytes(width)
               : layout == RowLayout::Gray ? width
                                           : checkedMul(width, 3);
  // A small picture gets a small buffer; one spare byte for the callers
  // that fill room a word at a time.
  total_ = HeaderBytes + checkedMul(row, height) + 1;
}

unsigned char* PnmSink::room(size_t n) {
  if (!buffer_) {
    size_ = std::max(std::min(total_, RoomLimit), headerLength_ + n);
    buffer_ = std::make_unique<ScratchBlock>(size_);
    std::memcpy(buffer_->data, header_, headerLength_);
    used_ = headerLength_;
    headerLength_ = 0;
  }
  if (used_ + n > size_) write({});
  if (n > size_) {
    buffer_ = std::make_unique<ScratchBlock>(n);
    size_ = n;
  }
  return buffer_->data + used_;
}

bool PnmSink::write(std::span<const RowPiece> pieces) {
  pieces_.clear();
  if (headerLength_) pieces_.push_back({header_, headerLength_});
  if (used_) pieces_.push_back({buffer_->data, used_});
  headerLength_ = used_ = 0;
  for (const RowPiece& piece : pieces)
    if (piece.length) pieces_.push_back({const_cast<unsigned char*>(piece.bytes), piece.length});
  if (ok_ && !writeFully(fd_, pieces_.data(), pieces_.size())) {
    ok_ = false;
    error_ = errno;
  }
  return ok_;
}

bool PnmSink::finish() { return write({}); }

std::string PnmSink::failure() const { return std::strerror(error_); }
