// Rotate. A turn by several quarters is made in one pass from the input
// (the pixels land where the successive quarter turns would put them), and
// the copying walks square tiles so that reads and writes both stay in the
// cache.
#include "process/rotate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "image/report.h"
#include "process/pixels.h"
#include "process/vectors.h"

namespace {

constexpr unsigned Tile = 64;

// Destination of source pixel (x, y) of a W x H image after `turns` quarter
// turns clockwise (1 to 3); the destination is H wide for odd turns.
struct Turn {
  unsigned turns, W, H;
  void place(unsigned x, unsigned y, unsigned* dx, unsigned* dy) const {
    switch (turns) {
      case 1:
        *dx = H - 1 - y;
        *dy = x;
        break;
      case 2:
        *dx = W - 1 - x;
        *dy = H - 1 - y;
        break;
      default:
        *dx = y;
        *dy = W - 1 - x;
        break;
    }
  }
};

// One quarter turn either way. Each destination row of a tile is one source
// column: written in sequence, read down the tile's source rows.
template <unsigned Len, bool Clockwise>
void quarterPixels(const Image* image, Image* result) {
  unsigned W = image->width, H = image->height;
  size_t srcRow = static_cast<size_t>(W) * Len;
  size_t dstRow = static_cast<size_t>(H) * Len;
  auto srcStep = static_cast<ptrdiff_t>(srcRow), dstStep = static_cast<ptrdiff_t>(dstRow);
  const unsigned char* src = image->data;
  unsigned char* dst = result->data;
  // Clockwise, source column x becomes destination row x, read from the
  // bottom; the other way it becomes row W - 1 - x, read down.
  auto column = [&](unsigned x, unsigned y0, unsigned y1) {
    unsigned char* d = Clockwise ? dst + x * dstRow + static_cast<size_t>(H - y1) * Len
                                 : dst + (W - 1 - x) * dstRow + static_cast<size_t>(y0) * Len;
    const unsigned char* s =
        src + (Clockwise ? y1 - 1 : y0) * srcRow + static_cast<size_t>(x) * Len;
    ptrdiff_t step = Clockwise ? -srcStep : srcStep;
    unsigned n = y1 - y0;
    if (Len == 3 && x + 1 < W) {
      // Four bytes move at once, the fourth overwritten by the next pixel;
      // the source's fourth byte is still in its row. The last pixel of the
      // run moves as three, as its neighbour belongs to another run.
      for (unsigned i = 1; i < n; i++, s += step, d += 3) {
        uint32_t v;
        std::memcpy(&v, s, 4);
        std::memcpy(d, &v, 4);
      }
      std::memcpy(d, s, 3);
    } else {
      for (unsigned i = 0; i < n; i++, s += step, d += Len) std::memcpy(d, s, Len);
    }
  };
  // Pixels of one and three bytes move in 8 x 8 blocks; a block of three
  // bytes a pixel reads 28 bytes from the start of each of its source rows,
  // so it needs two more pixels to its right.
  bool blocks = Len == 1 || (Len == 3 && hasTurnBlock3());
  unsigned slack = Len == 3 ? 2 : 0;
  auto block = [](const unsigned char* s, ptrdiff_t sStep, unsigned char* d, ptrdiff_t dStep) {
    if (Len == 3)
      turnBlock3(s, sStep, d, dStep);
    else
      turnBlock1(s, sStep, d, dStep);
  };
  for (unsigned xb = 0; xb < W; xb += Tile) {
    unsigned xe = std::min(W, xb + Tile);
    for (unsigned yb = 0; yb < H; yb += Tile) {
      unsigned ye = std::min(H, yb + Tile);
      // The source rows of the next tile down are asked for ahead: read a
      // few bytes each, they defeat the processor's own prefetching.
      for (unsigned y = ye; y < std::min(H, ye + Tile); y++) {
        const unsigned char* row = src + y * srcRow + static_cast<size_t>(xb) * Len;
        for (size_t offset = 0; offset < (xe - xb) * Len; offset += 64)
          __builtin_prefetch(row + offset);
      }
      unsigned x = xb;
      for (; blocks && x + 8 <= xe && x + 8 + slack <= W; x += 8) {
        unsigned y = yb;
        for (; y + 8 <= ye; y += 8) {
          if (Clockwise) {
            block(src + (y + 7) * srcRow + static_cast<size_t>(x) * Len, -srcStep,
                  dst + x * dstRow + static_cast<size_t>(H - 8 - y) * Len, dstStep);
          } else {
            block(src + y * srcRow + static_cast<size_t>(x) * Len, srcStep,
                  dst + (W - 1 - x) * dstRow + static_cast<size_t>(y) * Len, -dstStep);
          }
        }
        if (y < ye)
          for (unsigned i = 0; i < 8; i++) column(x + i, y, ye);
      }
      for (; x < xe; x++) column(x, yb, ye);
    }
  }
}

template <unsigned Len>
void turnPixels(const Image* image, Image* result, const Turn& turn) {
  unsigned W = image->width, H = image->height;
  if (turn.turns == 1) return quarterPixels<Len, true>(image, result);
  if (turn.turns == 3) return quarterPixels<Len, false>(image, result);
  size_t row = static_cast<size_t>(W) * Len;
  for (unsigned y = 0; y < H; y++) {
    const unsigned char* s = image->data + y * row;
    unsigned char* d = result->data + (H - 1 - y) * row + (static_cast<size_t>(W) - 1) * Len;
    for (unsigned x = 0; x < W; x++, s += Len, d -= Len) std::memcpy(d, s, Len);
  }
}

void turnBits(const Image* image, Image* result, const Turn& turn) {
  unsigned W = image->width, H = image->height;
  size_t srcRow = bitmapRowBytes(W), dstRow = bitmapRowBytes(result->width);
  for (unsigned y = 0; y < H; y++) {
    const unsigned char* row = image->data + y * srcRow;
    for (size_t byte = 0; byte < srcRow; byte++) {
      if (!row[byte]) continue;
      for (unsigned bit = 0; bit < 8; bit++) {
        unsigned x = static_cast<unsigned>(byte * 8 + bit);
        if (x >= W) break;  // the spare bits of a row are no pixels
        if (!((row[byte] >> (7 - bit)) & 1)) continue;
        if (turn.turns == 1) {
          unsigned long offset;
          unsigned destBit;
          rotate_bitmap(y * srcRow + byte, bit, W, H, &offset, &destBit);
          result->data[offset] |= static_cast<unsigned char>(0x80 >> destBit);
        } else {
          unsigned dx, dy;
          turn.place(x, y, &dx, &dy);
          result->data[dy * dstRow + dx / 8] |= static_cast<unsigned char>(0x80 >> (dx & 7));
        }
      }
    }
  }
}

// Whole groups of eight rows, as the turn makes them, in a band.
class QuarterTurnedRows final : public RowSource {
 public:
  explicit QuarterTurnedRows(const Image* image)
      : RowSource(image->height, image->width, RowLayout::Rgb),
        image_(image),
        row_(static_cast<size_t>(width()) * 3),
        band_(std::min<size_t>(
            std::max<size_t>(8, (size_t{1} << 19) / std::max<size_t>(row_, 1) / 8 * 8), height())),
        rows_(band_ * row_) {}

  std::span<const RowPiece> next() override {
    if (first_ >= height()) return {};
    auto count = static_cast<unsigned>(std::min<size_t>(band_, height() - first_));
    quarterTurnRows(image_, first_, count, rows_.data);
    first_ += count;
    piece_ = {rows_.data, count * row_};
    return {&piece_, 1};
  }

 private:
  const Image* image_;
  size_t row_, band_;
  ScratchBlock rows_;  // filled by the turn before it is given out
  unsigned first_ = 0;
  RowPiece piece_{};
};

void copyMap(const Image* image, Image* result) {
  unsigned used = std::min(mapUsed(image), result->rgb.size);
  std::memcpy(result->rgb.red, image->rgb.red, used * sizeof(unsigned short));
  std::memcpy(result->rgb.green, image->rgb.green, used * sizeof(unsigned short));
  std::memcpy(result->rgb.blue, image->rgb.blue, used * sizeof(unsigned short));
  result->rgb.used = used;
}

}  // namespace

void rotate_bitmap(unsigned long offset, unsigned bit, unsigned width, unsigned height,
                   unsigned long* destOffset, unsigned* destBit) {
  unsigned long srcRow = (width + 7ul) / 8, dstRow = (height + 7ul) / 8;
  unsigned long y = offset / srcRow;
  unsigned long x = 8 * (offset % srcRow) + bit;
  unsigned long col = height - 1 - y;
  *destOffset = x * dstRow + col / 8;
  *destBit = static_cast<unsigned>(col % 8);
}

unsigned quarterTurns(int degrees) {
  if (degrees <= 0) return 0;
  // The whole quarter turns that reach degrees.
  long long turned = (static_cast<long long>(degrees) + 89) / 90 * 90;
  return static_cast<unsigned>(turned / 90 % 4);
}

void quarterTurnRows(const Image* image, unsigned first, unsigned count, unsigned char* out) {
  unsigned W = image->width, H = image->height, Len = image->pixlen;
  size_t srcRow = static_cast<size_t>(W) * Len;
  size_t dstRow = static_cast<size_t>(H) * Len;
  const unsigned char* src = image->data;
  unsigned x = first, end = first + count;
  // Eight rows at a time from 8 x 8 blocks, as quarterPixels does; a block
  // reads 28 bytes from each source row, so two more pixels to its right.
  // Going down a column of blocks reads a line of each source row, a row
  // apart: the processor does not see that stride coming, so the lines
  // Ahead rows further down are asked for while a block is turned.
  if (Len == 3 && hasTurnBlock3()) {
    constexpr unsigned Ahead = 128;
    for (; x + 8 <= end && x + 10 <= W; x += 8) {
      unsigned char* d = out + static_cast<size_t>(x - first) * dstRow;
      unsigned y = 0;
      for (; y + 8 <= H; y += 8) {
        if (y + 8 + Ahead <= H)
          for (unsigned k = 0; k < 8; k++)
            __builtin_prefetch(src + (y + Ahead + k) * srcRow + static_cast<size_t>(x) * 3 + 27);
        turnBlock3(src + (y + 7) * srcRow + static_cast<size_t>(x) * 3,
                   -static_cast<ptrdiff_t>(srcRow), d + static_cast<size_t>(H - 8 - y) * 3,
                   static_cast<ptrdiff_t>(dstRow));
      }
      for (; y < H; y++)
        for (unsigned i = 0; i < 8; i++)
          std::memcpy(d + i * dstRow + static_cast<size_t>(H - 1 - y) * 3,
                      src + y * srcRow + static_cast<size_t>(x + i) * 3, 3);
    }
  }
  for (; x < end; x++) {
    unsigned char* d = out + static_cast<size_t>(x - first) * dstRow;
    for (unsigned y = 0; y < H; y++)
      std::memcpy(d + static_cast<size_t>(H - 1 - y) * Len,
                  src + y * srcRow + static_cast<size_t>(x) * Len, Len);
  }
}

std::unique_ptr<RowSource> quarterTurnedRows(const Image* image) {
  if (image->type != ITRUE) return nullptr;
  return std::make_unique<QuarterTurnedRows>(image);
}

Image* rotate(Image* image, int degrees, int verbose) {
  announce("rotate");
  if (verbose) {
    message(MsgKind::Info, "  Rotating image by %d degrees...", degrees);
  }
  if (image->type != IBITMAP && image->type != IRGB && image->type != ITRUE) {
    message(MsgKind::Info, "rotate: Unsupported image type\n");
    throw RunFailure{1};
  }
  if (degrees <= 0) {
    if (verbose) message(MsgKind::Info, "done\n");
    return image;
  }
  long long turned = (static_cast<long long>(degrees) + 89) / 90 * 90;
  Turn turn{quarterTurns(degrees), image->width, image->height};
  bool odd = turn.turns % 2 == 1;
  unsigned width = odd ? image->height : image->width;
  unsigned height = odd ? image->width : image->height;

  // Owned until it is returned: making the half turn may run out of memory.
  ImagePtr made;
  switch (image->type) {
    case IBITMAP:
      made.reset(newBitImage(width, height));
      copyMap(image, made.get());
      made->rgb.used = 2;
      break;
    case IRGB:
      made.reset(newRGBImage(width, height, image->depth));
      copyMap(image, made.get());
      break;
    default: made.reset(newTrueImage(width, height)); break;
  }
  Image* result = made.get();
  result->title = derivedTitle(image->title, "%s (rotated by %lld degrees)", turned);
  result->gamma = image->gamma;

  if (turn.turns == 0) {  // whole turns
    if (image->type == IBITMAP) {
      Turn half{2, image->width, image->height};
      ImagePtr once(newBitImage(image->width, image->height));
      turnBits(image, once.get(), half);
      turnBits(once.get(), result, half);
    } else {
      std::memcpy(result->data, image->data, pixelBytes(image));
    }
  } else if (image->type == IBITMAP) {
    turnBits(image, result, turn);
  } else {
    switch (image->pixlen) {
      case 1: turnPixels<1>(image, result, turn); break;
      case 2: turnPixels<2>(image, result, turn); break;
      case 3: turnPixels<3>(image, result, turn); break;
      default: turnPixels<4>(image, result, turn); break;
    }
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return made.release();
}
