// The portable anymap writer: P4 (a bitmap, a set bit black), P5 (gray) or
// P6, raw, with 255 levels.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "image/image.h"
#include "output/sink.h"

// Writes to a file descriptor. What it is given is gathered in large pieces
// before it goes out; rows given by write() go out as they are, in one call
// with what was gathered before them.
class PnmSink final : public ImageSink {
 public:
  explicit PnmSink(int fd) : fd_(fd) {}

  void begin(unsigned width, unsigned height, RowLayout layout) override;
  bool write(std::span<const RowPiece> pieces) override;
  unsigned char* room(size_t n) override;
  void commit(size_t used) override { used_ += used; }
  bool finish() override;
  std::string failure() const override;

  // errno of the write that failed, or 0.
  int error() const { return error_; }

 private:
  static constexpr size_t HeaderBytes = 64;  // the longest header
  int fd_;
  char header_[HeaderBytes] = {};
  size_t headerLength_ = 0;               // of the header, while it has not gone out
  size_t total_ = 0;                      // bytes of the whole file, which bound the buffer
  std::unique_ptr<ScratchBlock> buffer_;  // made when first needed
  size_t size_ = 0;                       // of the buffer
  size_t used_ = 0;
  std::vector<iovec> pieces_;
  bool ok_ = true;
  int error_ = 0;
};
