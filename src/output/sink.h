// Where a written picture goes: the interface every output format
// implements. A sink is given the picture's size and row layout, then its
// rows' bytes from the top, and knows nothing of the command line or of the
// steps that made the rows.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "process/rows.h"

// One colour of a colour map, 8 bits a component.
struct MapColor {
  unsigned char red, green, blue;
};

class ImageSink {
 public:
  virtual ~ImageSink() = default;

  // Starts a picture of width x height whose rows are laid out as layout
  // says.
  virtual void begin(unsigned width, unsigned height, RowLayout layout) = 0;

  // A sink whose format keeps a colour map (a palette) says so; a picture
  // of at most MaxMapColors colours may then be started with beginMapped in
  // place of begin, and its rows are a byte a pixel, each an index into
  // colors. Sinks that say no are never started that way.
  static constexpr size_t MaxMapColors = 256;
  virtual bool takesColorMap() const { return false; }
  virtual void beginMapped(unsigned /*width*/, unsigned /*height*/,
                           std::span<const MapColor> /*colors*/) {}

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

  // Why writing failed, once it has: the system's words for a failed
  // write, or the format's for a picture it cannot hold.
  virtual std::string failure() const = 0;
};
