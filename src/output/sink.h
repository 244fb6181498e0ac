// Where a written picture goes: the interface every output format
// implements. A sink is given the picture's size and row layout, then its
// rows' bytes from the top, and knows nothing of the command line or of the
// steps that made the rows.
#pragma once

#include <cstddef>
#include <span>

#include "process/rows.h"

class ImageSink {
 public:
  virtual ~ImageSink() = default;

  // Starts a picture of width x height whose rows are laid out as layout
  // says.
  virtual void begin(unsigned width, unsigned height, RowLayout layout) = 0;

  // The next bytes of the rows, in pieces of any length that are read
  // before the call returns. False once writing has failed.
  virtual bool write(std::span<const RowPiece> pieces) = 0;

  // Room for n bytes (up to RoomLimit) for the caller to fill with the next
  // bytes of the rows, in place of making them elsewhere and writing them;
  // commit(used) then keeps the first `used` of them.
  static constexpr size_t RoomLimit = size_t{1} << 20;
  virtual unsigned char* room(size_t n) = 0;
  virtual void commit(size_t used) = 0;

  // Ends the picture: true when all of it was written.
  virtual bool finish() = 0;
};
