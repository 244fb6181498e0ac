/*
 * Turns a byte stream cut at arbitrary places into runs of whole rows for a derived sink's
 * takeRows. Bytes come through write(), or through room() followed by commit(); only those that do
 * not complete a row wait in buffer_ between calls. Both ways meet in take(), which counts
 * rowsLeft_ down, and finish() calls end() only when that count is zero and nothing has failed.
 */
#include "output/rowsink.h"

#include <algorithm>
#include <cstring>
#include <utility>

void RowSink::startRows(unsigned width, unsigned height, size_t rowBytes, const char* format) {
  width_ = width;
  height_ = height;
  rowBytes_ = rowBytes;
  rowsLeft_ = height;
  used_ = 0;
  if (width == 0 || height == 0) fail(std::string("a picture without pixels cannot be ") + format);
}

// The first reason stays, so the general "the encoder failed" of take() and finish() shows only
// when the derived sink gave none.
void RowSink::fail(std::string why) {
  if (failed_) return;
  failed_ = true;
  failure_ = std::move(why);
}

void RowSink::take(const unsigned char* bytes, size_t rows) {
  // Rows past the picture's height are dropped without an error.
  rows = std::min(rows, rowsLeft_);
  if (rows == 0 || failed_) return;
  rowsLeft_ -= rows;
  if (!takeRows(bytes, rows)) fail("the encoder failed");
}

void RowSink::takeGathered() {
  if (rowBytes_ == 0) return;
  size_t rows = used_ / rowBytes_;
  if (rows == 0) return;
  take(buffer_->data, rows);
  size_t rest = used_ - rows * rowBytes_;
  std::memmove(buffer_->data, buffer_->data + rows * rowBytes_, rest);
  used_ = rest;
}

unsigned char* RowSink::room(size_t n) {
  // Room for what is gathered and n more: a row less a byte at most, and n.
  size_t need = used_ + n;
  if (!buffer_ || size_ < need) {
    // For 100 rows of 300 bytes this gives 30000 + 300 = 30300 bytes, so later calls seldom
    // reallocate.
    size_t size = std::max(need, std::min(RoomLimit, checkedMul(rowBytes_, height_)) + rowBytes_);
    auto bigger = std::make_unique<ScratchBlock>(size);
    if (buffer_) std::memcpy(bigger->data, buffer_->data, used_);
    buffer_ = std::move(bigger);
    size_ = size;
  }
  return buffer_->data + used_;
}

void RowSink::commit(size_t used) {
  used_ += used;
  takeGathered();
}

bool RowSink::write(std::span<const RowPiece> pieces) {
  for (const RowPiece& piece : pieces) {
    if (failed_) break;
    const unsigned char* bytes = piece.bytes;
    size_t left = piece.length;
    // First the rest of a row begun before.
    if (used_ > 0 && left > 0) {
      // With 300-byte rows and 120 bytes held, at most 180 are copied, which makes exactly one row
      // for commit() to hand on.
      size_t n = std::min(left, rowBytes_ - used_ % rowBytes_);
      std::memcpy(room(n), bytes, n);
      commit(n);
      bytes += n;
      left -= n;
    }
    if (rowBytes_ == 0) continue;
    size_t rows = left / rowBytes_;
    take(bytes, rows);
    bytes += rows * rowBytes_;
    left -= rows * rowBytes_;
    if (left > 0) {
      std::memcpy(room(left), bytes, left);
      // Less than a row is left here, so there is nothing for takeGathered() to do.
      used_ += left;
    }
  }
  return !failed_;
}

bool RowSink::finish() {
  if (!failed_ && rowsLeft_ > 0) fail("the picture ended before its last row");
  if (failed_) return false;
  if (!end()) fail("the encoder failed");
  return !failed_;
}
