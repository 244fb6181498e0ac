// Zoom. Each destination row copies one source row through the column
// index; a destination row that copies the same source row as the one above
// it is copied from that row whole.
#include "process/zoom.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image/limits.h"
#include "image/report.h"
#include "process/pixels.h"
#include "process/vectors.h"

namespace {

// Len is a template constant, so each memcpy has a fixed small size instead of a length read at
// run time. The entries of xindex must lie inside the source row, since nothing here checks them.
template <unsigned Len>
void zoomRow(const unsigned char* src, unsigned char* dst, const uint32_t* xindex, unsigned width) {
  for (unsigned x = 0; x < width; x++, dst += Len)
    std::memcpy(dst, src + static_cast<size_t>(xindex[x]) * Len, Len);
}

// A row twice as wide, each pixel written twice.
template <unsigned Len>
void doubleRow(const unsigned char* src, unsigned char* dst, unsigned width) {
  // Here width counts source pixels, so dst needs room for twice as many. Three-byte pixels go to
  // doublePixels3, the other sizes through the plain loop.
  if constexpr (Len == 3) {
    doublePixels3(src, dst, width);
  } else {
    for (unsigned x = 0; x < width; x++, src += Len, dst += 2 * Len) {
      std::memcpy(dst, src, Len);
      std::memcpy(dst + Len, src, Len);
    }
  }
}

// Equal lengths do not prove that the index changes nothing. 50 columns at 101 % stay 50, yet
// column 1 maps to 1 / 1.01, rounded down to 0, so the entries have to be compared too.
bool isIdentity(const uint32_t* index, unsigned length, unsigned sourceLength) {
  if (length != sourceLength) return false;
  for (unsigned i = 0; i < length; i++)
    if (index[i] != i) return false;
  return true;
}

// zoomedLength and buildIndex both take their factor from here, so that a length and the index
// made for it rest on the same rounded float.
float zoomFactor(unsigned percent) { return static_cast<float>(percent / 100.0); }

// A percentage of 0 means the axis was not asked for and 100 means it keeps its size; either
// leaves it alone.
bool zoomsNothing(unsigned xzoom, unsigned yzoom) {
  return (xzoom == 0 || xzoom == 100) && (yzoom == 0 || yzoom == 100);
}

// The rows go into a block of about half a megabyte, one slot a distinct
// row; the pieces given out refer to the rows made since the block was last
// given out, so a slot is reused only after they have been taken.
class ZoomedRows final : public RowSource {
 public:
  // The zoomed lengths fit an unsigned: the caller has held them to the
  // pixel budget.
  ZoomedRows(const Image* image, unsigned xzoom, unsigned yzoom)
      : RowSource(static_cast<unsigned>(zoomedLength(image->width, xzoom)),
                  static_cast<unsigned>(zoomedLength(image->height, yzoom)), RowLayout::Rgb),
        image_(image),
        xindex_(buildIndex(image->width, xzoom, &indexLength_)),
        yindex_(buildIndex(image->height, yzoom, &indexLength_)),
        doubled_(isDoubling(xindex_, width(), image->width)),
        srcRow_(static_cast<size_t>(image->width) * 3),
        dstRow_(static_cast<size_t>(width()) * 3),
        slots_(std::max<size_t>(1, (size_t{1} << 19) / std::max<size_t>(dstRow_, 1))),
        block_(slots_ * dstRow_) {
    // No call gives out more than MaxPieces, so the vector never grows past this.
    pieces_.reserve(MaxPieces);
  }
  ~ZoomedRows() override {
    lfree(xindex_);
    lfree(yindex_);
  }

  // Each call carries on from y_ and gives up to MaxPieces rows; an empty span means that all rows
  // have been given. The next call clears pieces_ and may overwrite the block, so a caller must be
  // done with one span before asking for another.
  std::span<const RowPiece> next() override {
    pieces_.clear();
    for (; y_ < height(); y_++) {
      // The index never decreases, so rows sharing a source row are neighbours. With yindex 0, 0,
      // 1, 1 only rows 0 and 2 are made; rows 1 and 3 point at the bytes of the row above.
      if (y_ == 0 || yindex_[y_] != yindex_[y_ - 1]) {
        // With the block full, pieces already gathered are returned first and y_ stays, so the
        // same row is tried again on the next call. By then pieces_ is empty and the slots can be
        // filled from the start.
        if (made_ == slots_) {
          if (!pieces_.empty()) return pieces_;
          made_ = 0;
        }
        unsigned char* row = block_.data + made_++ * dstRow_;
        zoomPixelRow(image_->data + yindex_[y_] * srcRow_, row, xindex_, width(), image_->width, 3,
                     doubled_);
        last_ = row;
      }
      pieces_.push_back({last_, dstRow_});
      // The break skips the loop's own increment; without this one the next call would give the
      // same row again.
      if (pieces_.size() == MaxPieces) {
        y_++;
        break;
      }
    }
    return pieces_;
  }

 private:
  static constexpr size_t MaxPieces = 1024;
  const Image* image_;
  // Members are initialised in the order declared here: the indexes before doubled_, which reads
  // xindex_, and the row sizes before slots_ and block_, which are computed from them.
  unsigned indexLength_ = 0;  // what buildIndex gives, known already
  uint32_t* xindex_;
  uint32_t* yindex_;
  bool doubled_;
  size_t srcRow_, dstRow_, slots_;
  ScratchBlock block_;  // each row is made before it is given out
  std::vector<RowPiece> pieces_;
  unsigned y_ = 0;
  size_t made_ = 0;  // rows in the block since it was last given out
  // Kept between calls, so a run of repeated rows cut by the piece limit continues from the same
  // bytes.
  const unsigned char* last_ = nullptr;
};

}  // namespace

std::unique_ptr<RowSource> zoomedRows(const Image* image, unsigned xzoom, unsigned yzoom) {
  // The budget is tested before the rows are built, because the constructor narrows the lengths to
  // unsigned and 2^32 would become 0.
  if (image->type != ITRUE || zoomsNothing(xzoom, yzoom) ||
      !withinPixelBudget(zoomedLength(image->width, xzoom), zoomedLength(image->height, yzoom)))
    return nullptr;
  return std::make_unique<ZoomedRows>(image, xzoom, yzoom);
}

bool isDoubling(const uint32_t* index, unsigned length, unsigned sourceLength) {
  // The product is taken in 64 bits, since doubling a length of 2^31 in 32 bits would wrap to 0.
  if (length != 2 * uint64_t{sourceLength}) return false;
  for (unsigned i = 0; i < length; i++)
    if (index[i] != i / 2) return false;
  return true;
}

void zoomPixelRow(const unsigned char* src, unsigned char* dst, const uint32_t* xindex,
                  unsigned width, unsigned sourceWidth, unsigned pixlen, bool doubled) {
  // The doubled path ignores xindex and width and is driven by sourceWidth alone. It writes 2 *
  // sourceWidth pixels, which equals width only if isDoubling held for this index.
  if (doubled) {
    switch (pixlen) {
      case 1: doubleRow<1>(src, dst, sourceWidth); break;
      case 2: doubleRow<2>(src, dst, sourceWidth); break;
      case 3: doubleRow<3>(src, dst, sourceWidth); break;
      default: doubleRow<4>(src, dst, sourceWidth); break;
    }
    return;
  }
  switch (pixlen) {
    case 1: zoomRow<1>(src, dst, xindex, width); break;
    case 2: zoomRow<2>(src, dst, xindex, width); break;
    case 3: zoomRow<3>(src, dst, xindex, width); break;
    default: zoomRow<4>(src, dst, xindex, width); break;
  }
}

uint64_t zoomedLength(unsigned length, unsigned percent) {
  if (percent == 0) return length;
  // The fraction is dropped: 5 pixels at 150 % give 7.5, so 7.
  float scaled = static_cast<float>(length) * zoomFactor(percent);
  // Lengths beyond what the image record holds come back as 2^32.
  if (!(scaled < 4294967296.0f)) return uint64_t{1} << 32;
  auto zoomed = static_cast<uint64_t>(scaled);
  // A zoom keeps at least one pixel on each axis of a picture that has any.
  return length > 0 && zoomed == 0 ? 1 : zoomed;
}

uint32_t* buildIndex(unsigned length, unsigned percent, unsigned* outLength) {
  if (percent == 0) {
    auto* index = static_cast<uint32_t*>(lmalloc(checkedMul(length, sizeof(uint32_t))));
    for (unsigned i = 0; i < length; i++) index[i] = i;
    *outLength = length;
    return index;
  }
  float factor = zoomFactor(percent);
  uint64_t scaled = zoomedLength(length, percent);
  // A length the image record cannot hold cannot be made.
  if (scaled > UINT32_MAX) memoryExhausted();
  auto out = static_cast<unsigned>(scaled);
  auto* index = static_cast<uint32_t*>(lmalloc(checkedMul(out, sizeof(uint32_t))));
  for (unsigned i = 0; i < out; i++) {
    // Each entry is the destination position divided by the factor, rounded down. For 5 pixels at
    // 150 % the 7 entries are 0, 0, 1, 2, 2, 3, 4; at 50 % the 2 entries are 0 and 2.
    auto v = static_cast<uint32_t>(static_cast<float>(i) / factor);
    index[i] = v < length ? v : length - 1;  // rounding never reaches past the source
  }
  *outLength = out;
  return index;
}

// The source image is neither changed nor freed. As the result may be that same image, a caller
// must compare the pointers before freeing either.
Image* zoom(Image* image, unsigned xzoom, unsigned yzoom, int verbose, int changetitle) {
  announce("zoom");
  if (zoomsNothing(xzoom, yzoom)) return image;
  uint64_t newWidth = zoomedLength(image->width, xzoom);
  uint64_t newHeight = zoomedLength(image->height, yzoom);
  // This comes before the title and the indexes are allocated, so the early return has nothing to
  // release, and before buildIndex, which calls memoryExhausted for a length of 2^32.
  if (!withinPixelBudget(newWidth, newHeight)) {
    message(MsgKind::Problem, "zoom: %s; not zoomed\n",
            overBudgetText(newWidth, newHeight).c_str());
    return image;
  }
  int xz = static_cast<int>(xzoom), yz = static_cast<int>(yzoom);
  char* title;
  // Both being 0 has already returned, so a 0 here means that only the other axis is zoomed.
  if (xzoom == 0) {
    if (verbose) message(MsgKind::Info, "  Zooming image Y axis by %d%%...", yz);
    title =
        changetitle ? derivedTitle(image->title, "%s (Y zoom %d%%)", yz) : dupString(image->title);
  } else if (yzoom == 0) {
    if (verbose) message(MsgKind::Info, "  Zooming image X axis by %d%%...", xz);
    title =
        changetitle ? derivedTitle(image->title, "%s (X zoom %d%%)", xz) : dupString(image->title);
  } else if (xzoom == yzoom) {
    if (verbose) message(MsgKind::Info, "  Zooming image by %d%%...", xz);
    title =
        changetitle ? derivedTitle(image->title, "%s (%d%% zoom)", xz) : dupString(image->title);
  } else {
    if (verbose)
      message(MsgKind::Info, "  Zooming image X axis by %d%% and Y axis by %d%%...", xz, yz);
    title = changetitle ? derivedTitle(image->title, "%s (X zoom %d%% Y zoom %d%%)", xz, yz)
                        : dupString(image->title);
  }

  unsigned width, height;
  uint32_t* xindex = buildIndex(image->width, xzoom, &width);
  uint32_t* yindex = buildIndex(image->height, yzoom, &height);

  Image* result;
  if (image->type == IBITMAP) {
    result = newBitImage(width, height);
    // The count is held to the size of the new map so that the copies stay inside it.
    unsigned used = std::min(mapUsed(image), result->rgb.size);
    std::memcpy(result->rgb.red, image->rgb.red, used * sizeof(unsigned short));
    std::memcpy(result->rgb.green, image->rgb.green, used * sizeof(unsigned short));
    std::memcpy(result->rgb.blue, image->rgb.blue, used * sizeof(unsigned short));
    result->rgb.used = used;
  } else if (image->type == IRGB) {
    result = newRGBImage(width, height, image->depth);
    unsigned used = std::min(mapUsed(image), result->rgb.size);
    std::memcpy(result->rgb.red, image->rgb.red, used * sizeof(unsigned short));
    std::memcpy(result->rgb.green, image->rgb.green, used * sizeof(unsigned short));
    std::memcpy(result->rgb.blue, image->rgb.blue, used * sizeof(unsigned short));
    result->rgb.used = used;
  } else {
    result = newTrueImage(width, height);
  }
  result->title = title;
  result->gamma = image->gamma;

  bool sameColumns = isIdentity(xindex, width, image->width);
  // A bitmap is left out because the doubling code moves whole bytes, not bits.
  bool doubled = image->type != IBITMAP && isDoubling(xindex, width, image->width);
  size_t srcRow, dstRow;
  if (image->type == IBITMAP) {
    srcRow = bitmapRowBytes(image->width);
    dstRow = bitmapRowBytes(width);
  } else {
    srcRow = static_cast<size_t>(image->width) * image->pixlen;
    dstRow = static_cast<size_t>(width) * image->pixlen;
  }
  for (unsigned y = 0; y < height; y++) {
    unsigned char* dst = result->data + y * dstRow;
    // The row above is already finished, so its bytes serve for any kind of image. At 300 % rows 1
    // and 2 are copies of row 0.
    if (y > 0 && yindex[y] == yindex[y - 1]) {
      std::memcpy(dst, dst - dstRow, dstRow);
      continue;
    }
    const unsigned char* src = image->data + yindex[y] * srcRow;
    if (sameColumns) {
      std::memcpy(dst, src, dstRow);
      // For a width of 10, 0xFF00 >> 2 has the low byte 0xC0, which keeps the two pixels in use. A
      // width divisible by 8 must skip this, as its mask would be 0 and wipe the last eight
      // pixels.
      if (image->type == IBITMAP && width % 8)  // spare bits stay clear
        dst[dstRow - 1] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
      continue;
    }
    if (image->type == IBITMAP) {
      for (unsigned x = 0; x < width; x++) {
        uint32_t sx = xindex[x];
        // The leftmost pixel is the top bit: source column 10 is in byte 1, shifted down by 5.
        // Bits are only ever set, so this relies on the new bitmap starting out clear.
        if ((src[sx >> 3] >> (7 - (sx & 7))) & 1)
          dst[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
      }
      continue;
    }
    zoomPixelRow(src, dst, xindex, width, image->width, image->pixlen, doubled);
  }
  lfree(xindex);
  lfree(yindex);
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}
