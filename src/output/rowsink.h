// Whole rows out of bytes that come in pieces: the shared part of the
// sinks whose encoders take a row at a time (the libraries' writers).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "image/image.h"
#include "output/sink.h"

// A sink that hands its rows to takeRows whole, in runs, as soon as they
// are; rows that come whole in a piece are handed on from the piece itself.
// A derived sink starts the rows with startRows from begin (and
// beginMapped), and ends its file in end().
class RowSink : public ImageSink {
 public:
  bool write(std::span<const RowPiece> pieces) final;
  unsigned char* room(size_t n) final;
  void commit(size_t used) final;
  bool finish() final;
  std::string failure() const final { return failure_; }

 protected:
  // Rows of rowBytes each, height of them; a picture without pixels fails
  // at once, as no library format holds one.
  void startRows(unsigned width, unsigned height, size_t rowBytes, const char* format);

  // count whole rows, one after the other; false when writing failed (the
  // sink has said why with fail()).
  virtual bool takeRows(const unsigned char* rows, size_t count) = 0;

  // Ends the file once every row has been taken; false when that failed.
  virtual bool end() = 0;

  // Writing has failed, for this reason; nothing more is written.
  void fail(std::string why);
  bool failed() const { return failed_; }

  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  size_t rowBytes() const { return rowBytes_; }

 private:
  // Hands the whole rows at bytes on, no more than the picture has left.
  void take(const unsigned char* bytes, size_t rows);
  // Hands on the whole rows gathered, keeping the start of the next one.
  void takeGathered();

  unsigned width_ = 0, height_ = 0;
  size_t rowBytes_ = 0;
  size_t rowsLeft_ = 0;
  std::unique_ptr<ScratchBlock> buffer_;  // made when first needed
  size_t size_ = 0;                       // of the buffer
  size_t used_ = 0;                       // bytes of a row not yet whole, or given by room
  bool failed_ = false;
  std::string failure_;
};
