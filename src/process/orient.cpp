// Orientation: each of the eight orientations is at most one quarter or half
// turn (rotate's blocked copy) and one mirror made in place.
#include "process/orient.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "image/image.h"
#include "image/report.h"
#include "process/pixels.h"
#include "process/rotate.h"

namespace {

// Bytes of one row of the image's store.
size_t rowBytes(const Image* image) {
  return image->type == IBITMAP ? bitmapRowBytes(image->width)
                                : static_cast<size_t>(image->width) * image->pixlen;
}

template <unsigned Len>
void mirrorPixelRow(unsigned char* row, unsigned width) {
  unsigned char* a = row;
  unsigned char* b = row + static_cast<size_t>(width - 1) * Len;
  unsigned char t[Len];
  for (; a < b; a += Len, b -= Len) {
    std::memcpy(t, a, Len);
    std::memcpy(a, b, Len);
    std::memcpy(b, t, Len);
  }
}

// A bitmap row read from its last pixel: the bits of the row reversed, then
// moved left over the padding bits at its end.
void mirrorBitRow(unsigned char* row, unsigned width, std::vector<unsigned char>& scratch) {
  size_t bytes = bitmapRowBytes(width);
  unsigned pad = static_cast<unsigned>(bytes * 8 - width);
  scratch.assign(bytes + 1, 0);
  for (size_t i = 0; i < bytes; i++) {
    auto b = row[bytes - 1 - i];
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    scratch[i] = b;
  }
  for (size_t i = 0; i < bytes; i++) {
    unsigned v = static_cast<unsigned>(scratch[i]) << 8 | scratch[i + 1];
    row[i] = static_cast<unsigned char>(v >> (8 - pad));
  }
  // Padding bits stay clear.
  if (pad) row[bytes - 1] &= static_cast<unsigned char>(0xFF << pad);
}

}  // namespace

void mirrorColumns(Image* image) {
  if (image->width < 2) return;
  size_t row = rowBytes(image);
  std::vector<unsigned char> scratch;
  for (unsigned y = 0; y < image->height; y++) {
    unsigned char* p = image->data + y * row;
    if (image->type == IBITMAP) {
      mirrorBitRow(p, image->width, scratch);
      continue;
    }
    switch (image->pixlen) {
      case 1: mirrorPixelRow<1>(p, image->width); break;
      case 2: mirrorPixelRow<2>(p, image->width); break;
      case 3: mirrorPixelRow<3>(p, image->width); break;
      default: mirrorPixelRow<4>(p, image->width); break;
    }
  }
}

void mirrorRows(Image* image) {
  size_t row = rowBytes(image);
  std::vector<unsigned char> scratch(row);
  for (unsigned top = 0, bottom = image->height; top + 1 < bottom; top++) {
    bottom--;
    unsigned char* a = image->data + top * row;
    unsigned char* b = image->data + static_cast<size_t>(bottom) * row;
    std::memcpy(scratch.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, scratch.data(), row);
  }
}

const char* orientationName(unsigned orientation) {
  static constexpr const char* Names[] = {
      nullptr,
      nullptr,
      "mirror",
      "rotate 180",
      "flip",
      "transpose",
      "rotate 90 clockwise",
      "transverse",
      "rotate 90 counterclockwise",
  };
  return orientation < std::size(Names) ? Names[orientation] : nullptr;
}

Image* orient(Image* image, unsigned orientation, int verbose) {
  announce("orient");
  if (orientation <= OrientNormal || orientation > OrientThreeQuarter) return image;
  if (verbose)
    message(MsgKind::Info, "  Turning image upright (%s)...", orientationName(orientation));
  // The turn first (a new image), then the mirror in place on it; the two
  // that only mirror copy the image first.
  int degrees = 0;
  bool columns = false, rows = false;
  switch (orientation) {
    case OrientMirror: columns = true; break;
    case OrientHalfTurn: degrees = 180; break;
    case OrientFlip: rows = true; break;
    case OrientTranspose: degrees = 90, columns = true; break;
    case OrientQuarter: degrees = 90; break;
    case OrientTransverse: degrees = 90, rows = true; break;
    default: degrees = 270; break;
  }
  // A full turn is rotate's copy of the image, map and all.
  Image* result = rotate(image, degrees ? degrees : 360, 0);
  if (result->title) lfree(result->title);
  result->title = image->title ? dupString(image->title) : nullptr;
  if (columns) mirrorColumns(result);
  if (rows) mirrorRows(result);
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}
