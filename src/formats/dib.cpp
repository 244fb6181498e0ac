/*
 * Turns a device-independent bitmap into an Image, whichever kind of file it sits in. readDibInfo
 * checks the header and fills a DibInfo; where that sets masksFollow, the caller reads the masks
 * behind the header and hands them to readDibMasks before decodeDib is called. DibDecoder then
 * takes the palette, the rows or runs and an icon's mask from one DibSource, strictly forwards.
 * Colours go straight into the image, while alpha is kept aside and mixed in at the end. Header
 * trouble comes back as text with no picture; trouble in the data gives a message and a partial
 * picture.
 */
#include "formats/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "image/bytes.h"

namespace {

// The header sizes readDibInfo accepts. Its later tests (at least 20, 36, 52 or 56 bytes) only
// have to tell these sizes apart, so a size added here must be checked against each of them.
bool knownHeaderSize(uint32_t size) {
  switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124: return true;
    default: return false;
  }
}

// One channel of a bit-field pixel: where its bits are and how many.
struct Channel {
  uint32_t mask = 0;
  unsigned shift = 0;
  // The channel's largest value, by which scaled divides; 0 marks a channel the pixels do not
  // have.
  uint64_t max = 0;
};

// Mask 0x7C00 gives shift 10 and max 31. A mask of 0 returns early because countr_zero would give
// 32, and shifting a 32-bit value that far is undefined.
Channel channelOf(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask == 0) return c;
  c.shift = static_cast<unsigned>(std::countr_zero(mask));
  c.max = mask >> c.shift;
  return c;
}

// Stretches a channel to 0..255, rounding down: with max 31, 31 gives 255 and 16 gives 131. The
// product is taken in 64 bits because a wide mask's value times 255 does not fit in 32.
inline unsigned char scaled(const Channel& c, uint32_t pixel) {
  if (c.max == 0) return 0;
  uint64_t v = (pixel & c.mask) >> c.shift;
  return static_cast<unsigned char>(v * 255 / c.max);
}

// True when the set bits form one unbroken run. Shifted down, such a run is one less than a power
// of two: 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0. 0x0500 becomes 5, and 5 & 6 is 4, so it
// fails. An empty mask passes as an absent channel.
bool contiguous(uint32_t mask) {
  if (mask == 0) return true;
  uint32_t bits = mask >> std::countr_zero(mask);
  return (bits & (bits + 1)) == 0;
}

}  // namespace

// A count of 0 in a mapped bitmap means a full palette, and a larger count is cut to what the
// indexes can reach: 300 colours at 4 bits become 16. The limit of 256 also keeps the entries
// within readPalette's buffer.
unsigned DibInfo::paletteEntries() const {
  if (!mapped()) return entryBytes == 3 ? 0 : std::min<uint32_t>(colorsUsed, 256);
  unsigned full = 1u << bitCount;
  return colorsUsed == 0 ? full : std::min<uint32_t>(colorsUsed, full);
}

const char* DibInfo::headerName() const {
  switch (headerSize) {
    case 12: return "OS/2 1.x";
    case 16:
    case 64: return "OS/2 2.x";
    case 108: return "version 4";
    case 124: return "version 5";
    default: return "version 3";
  }
}

std::string DibInfo::kind() const {
  const char* what = mapped() ? "palette" : hasAlpha() ? "RGBA" : "RGB";
  return describe("%u-bit %s", bitCount, what);
}

std::string DibInfo::layout() const {
  std::string text;
  if (compression == DibRle8) text += ", RLE8";
  if (compression == DibRle4) text += ", RLE4";
  if (compression == DibBitFields || compression == DibAlphaBitFields) text += ", bit fields";
  if (topDown) text += ", top-down";
  return text;
}

// Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, stored in 16 bytes.
// The result 0 means a row too large to address, which readDibInfo refuses.
size_t dibRowBytes(unsigned width, unsigned bitCount) {
  uint64_t bits = uint64_t{width} * bitCount;
  uint64_t bytes = (bits + 31) / 32 * 4;
  return bytes > SIZE_MAX / 2 ? 0 : static_cast<size_t>(bytes);
}

// Returns null for a header that can be decoded, else a constant text. The fields are filled as
// they are checked, so after a failure info is only partly set.
const char* readDibInfo(std::span<const unsigned char> h, DibInfo& info) {
  info.headerSize = get32le(h, 0);
  // bmp.cpp compares this text to tell a file that is no bitmap from a damaged one, so the wording
  // must change in both places.
  if (!knownHeaderSize(info.headerSize)) return "Unknown info header size";
  if (h.size() < info.headerSize) return "Short read within header";
  int64_t width, height;
  // The 12-byte header has 16-bit sizes and 3-byte palette entries. Its height is read as signed,
  // so a negative one means top-down here too.
  if (info.headerSize == 12) {
    width = get16le(h, 4);
    height = static_cast<int16_t>(get16le(h, 6));
    info.bitCount = get16le(h, 10);
    info.entryBytes = 3;
  } else {
    width = static_cast<int32_t>(get32le(h, 4));
    height = static_cast<int32_t>(get32le(h, 8));
    info.bitCount = get16le(h, 14);
    // A 16-byte header ends before these fields, which then keep the values DibInfo starts with.
    if (info.headerSize >= 20) info.compression = get32le(h, 16);
    if (info.headerSize >= 36) info.colorsUsed = get32le(h, 32);
  }
  switch (info.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return "Unsupported bit count";
  }
  if (width <= 0 || height == 0 || height == INT32_MIN) return "Bad image size";
  info.width = static_cast<unsigned>(width);
  // A negative height marks rows stored from the top: -480 is a top-down picture of 480 rows. The
  // 64-bit height makes the negation free of overflow.
  info.topDown = height < 0;
  info.height = static_cast<unsigned>(height < 0 ? -height : height);
  // OS/2 2.x headers use the bit-field number for Huffman coding, so the header's size decides
  // what it means.
  bool os2 = info.headerSize == 16 || info.headerSize == 64;
  switch (info.compression) {
    case DibRgb: break;
    case DibRle8:
      if (info.bitCount != 8) return "RLE8 compression with a bit count other than 8";
      break;
    case DibRle4:
      if (info.bitCount != 4) return "RLE4 compression with a bit count other than 4";
      break;
    case DibBitFields:
    case DibAlphaBitFields:
      if (os2) return "Unsupported compression (OS/2 Huffman)";
      if (info.bitCount != 16 && info.bitCount != 32)
        return "Bit fields with a bit count other than 16 or 32";
      break;
    default: return "Unsupported compression";
  }
  if ((info.compression == DibRle8 || info.compression == DibRle4) && info.topDown)
    return "Run-length data stored top-down";
  if (info.compression == DibBitFields || info.compression == DibAlphaBitFields) {
    // Headers from 52 bytes hold the three colour masks at offset 40, and from 56 bytes the alpha
    // mask as well. In shorter ones the masks come after the header, and unless the caller reads
    // them first they would be taken for palette or pixels.
    if (info.headerSize >= 52) {
      for (int i = 0; i < 3; i++) info.masks[i] = get32le(h, 40 + 4 * i);
      if (info.headerSize >= 56) info.masks[3] = get32le(h, 52);
    } else {
      info.masksFollow = true;
    }
  } else if (info.bitCount == 16) {
    // Without masks in the file, 16-bit pixels hold 5 bits per colour with the top bit unused.
    info.masks[0] = 0x7C00, info.masks[1] = 0x03E0, info.masks[2] = 0x001F;
  } else if (info.bitCount == 32) {
    info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF;
  }
  if (dibRowBytes(info.width, info.bitCount) == 0) return "Bad image size";
  return nullptr;
}

// Takes as many masks as there are bytes for: 12 bytes set red, green and blue and leave masks[3]
// as it was, 16 set the alpha mask too.
void readDibMasks(std::span<const unsigned char> bytes, DibInfo& info) {
  for (size_t i = 0; i < 4 && 4 * i < bytes.size(); i++) info.masks[i] = get32le(bytes, 4 * i);
}

// Names the first mask with a gap in its bits, or returns an empty text. channelOf and scaled
// depend on unbroken masks, so this belongs after readDibMasks and before decoding.
std::string dibMaskProblem(const DibInfo& info) {
  for (uint32_t mask : info.masks)
    if (!contiguous(mask)) return describe("Bad bit-field mask %08x", mask);
  return "";
}

// Counts the bytes really delivered. Reads that went round this method would leave position wrong,
// and with it skipTo.
size_t DibSource::read(unsigned char* out, size_t n) {
  size_t got = zread(zf, out, n);
  position += got;
  return got;
}

// Moves forward by reading and discarding, so an offset already passed fails, as does a stream
// that ends first. The current position itself succeeds without a read.
bool DibSource::skipTo(size_t offset) {
  if (offset < position) return false;
  unsigned char scrap[4096];
  while (position < offset) {
    size_t n = std::min(sizeof scrap, offset - position);
    if (read(scrap, n) != n) return false;
  }
  return true;
}

namespace {

// The decoding of one bitmap: its image, the rows as they come, and the
// alpha samples kept aside until the end.
class DibDecoder {
 public:
  DibDecoder(LoadContext& ctx, DibSource& source, const DibInfo& info, const DibOptions& options)
      : ctx_(ctx), src_(source), info_(info), options_(options), bg_(backgroundOf(ctx)) {}

  // A file whose header was good gives its picture, blank where the data
  // ended, rather than be offered to the formats that guess.
  Image* run(Decoded& status) {
    const char* problem = nullptr;
    if (!readPalette())
      problem = "Short read within palette";
    else if (options_.pixelOffset != 0 && !src_.skipTo(options_.pixelOffset))
      problem = "Bad offset to the pixel data";
    // Made even after a failure, since the steps below need an image. It has to follow
    // readPalette, whose entries fill the colour map.
    makeImage();
    bool whole = false;
    if (!problem) {
      whole =
          info_.compression == DibRle8 || info_.compression == DibRle4 ? readRuns() : readRows();
      if (!whole) problem = "Short read within image data";
    }
    // The mask is stored right behind the pixels, so it is looked for only when those were read to
    // their end.
    if (whole && options_.andMask) readMask();
    coverIndexes();
    finishAlpha();
    if (problem) {
      ctx_.problem("%s", problem);
      status = Decoded::Partial;
    }
    return image_.release();
  }

 private:
  bool readPalette() {
    unsigned entries = info_.paletteEntries();
    if (!info_.mapped()) {
      // A palette beside true-colour pixels is only a hint for displays:
      // the pixel offset passes it, and an icon's is skipped here.
      return options_.pixelOffset != 0 || src_.skipTo(src_.position + size_t{entries} * 4);
    }
    // The palette may not run into the pixels: with 64 bytes left before them and 4-byte entries,
    // 16 are read even if the header says 256. Reading more would take pixels for colours and
    // carry position past the offset, where skipTo fails.
    if (options_.pixelOffset != 0 && options_.pixelOffset > src_.position) {
      size_t room = (options_.pixelOffset - src_.position) / info_.entryBytes;
      entries = static_cast<unsigned>(std::min<size_t>(entries, room));
    }
    unsigned char bytes[256 * 4];
    size_t want = size_t{entries} * info_.entryBytes;
    size_t got = src_.read(bytes, want);
    paletteUsed_ = static_cast<unsigned>(got / info_.entryBytes);
    for (unsigned i = 0; i < paletteUsed_; i++) {
      // Entries are stored blue, green, red; palette_ holds them red first.
      const unsigned char* e = bytes + size_t{i} * info_.entryBytes;
      palette_[i][0] = e[2], palette_[i][1] = e[1], palette_[i][2] = e[0];
    }
    // Colours beyond the palette's end show black, as other readers show them.
    return got == want;
  }

  void makeImage() {
    const unsigned w = info_.width, h = info_.height;
    if (info_.bitCount == 1) {
      image_.reset(newBitImage(w, h));
    } else if (info_.mapped()) {
      image_.reset(newRGBImage(w, h, info_.bitCount));
    } else {
      image_.reset(newTrueImage(w, h));
      for (int i = 0; i < 4; i++) channels_[i] = channelOf(info_.masks[i]);
      // Alpha is kept when the header gives it a mask, or when the caller asks for the fourth byte
      // of plain 32-bit pixels to be tried as alpha.
      keepAlpha_ = info_.hasAlpha() ||
                   (options_.reservedAlpha && info_.bitCount == 32 && info_.compression == DibRgb);
      if (keepAlpha_ && !info_.hasAlpha()) channels_[3] = channelOf(0xFF000000u);
      // Starts opaque, so rows that never arrive are not mixed with the background.
      if (keepAlpha_) alpha_.assign(size_t{w} * h, 255);
    }
    announce(ctx_.loader);
    if (info_.mapped()) {
      RGBMap& map = image_->rgb;
      for (unsigned i = 0; i < map.size; i++) map.red[i] = map.green[i] = map.blue[i] = 0;
      for (unsigned i = 0; i < paletteUsed_ && i < map.size; i++) {
        // Times 257 spreads 8 bits over the map's 16: 255 becomes 65535. The shift by 8 in
        // finishAlpha gives the same 8 bits back.
        map.red[i] = static_cast<unsigned short>(palette_[i][0] * 257);
        map.green[i] = static_cast<unsigned short>(palette_[i][1] * 257);
        map.blue[i] = static_cast<unsigned short>(palette_[i][2] * 257);
      }
      map.used = std::max(paletteUsed_, 1u);
    }
  }

  // Indexes beyond the palette show black, the map's unused entries.
  void coverIndexes() {
    // Widens the map to the highest index met, within its size: 4 palette colours and a pixel of
    // index 9 give 10 used entries, the last 6 black. top_ is final only once the rows are read.
    RGBMap& map = image_->rgb;
    if (image_->type == IBITMAP)
      map.used = 2;
    else if (image_->type == IRGB)
      map.used = std::min(map.size, std::max(map.used, top_ + 1));
  }

  // Bottom-up files store the last row first: of 10 rows, file row 0 goes to row 9. The row must
  // be below the height, or the subtraction wraps.
  size_t outRow(size_t fileRow) const {
    return info_.topDown ? fileRow : info_.height - 1 - fileRow;
  }

  // Rows stored as they are, one padded row at a time.
  bool readRows() {
    const size_t rowBytes = dibRowBytes(info_.width, info_.bitCount);
    std::vector<unsigned char> row(rowBytes);
    for (size_t y = 0; y < info_.height; y++) {
      // A row cut short is dropped whole; those before it stay in the picture.
      if (src_.read(row.data(), rowBytes) != rowBytes) return false;
      storeRow(row.data(), outRow(y));
      rowsDone_++;
    }
    return true;
  }

  void storeRow(const unsigned char* raw, size_t y) {
    const unsigned w = info_.width;
    Image& image = *image_;
    if (info_.bitCount == 1) {
      // Both sides pack the leftmost pixel in the top bit, so only the padding is left behind: of
      // 33 pixels' 8 stored bytes, 5 are copied.
      std::memcpy(image.data + y * bitmapRowBytes(w), raw, bitmapRowBytes(w));
      return;
    }
    if (info_.mapped()) {
      unsigned char* out = image.data + y * w;
      const unsigned bits = info_.bitCount, perByte = 8 / bits, mask = (1u << bits) - 1;
      if (bits == 8) {
        std::memcpy(out, raw, w);
        for (unsigned x = 0; x < w; x++) top_ = std::max<unsigned>(top_, out[x]);
        return;
      }
      for (unsigned x = 0; x < w; x++) {
        // The leftmost pixel is in the highest bits: at 4 bits, pixel 0 is shifted by 4 and pixel
        // 1 by 0.
        unsigned shift = 8 - bits * (x % perByte + 1);
        unsigned v = raw[x / perByte] >> shift & mask;
        out[x] = static_cast<unsigned char>(v);
        top_ = std::max(top_, v);
      }
      return;
    }
    unsigned char* out = image.data + y * size_t{w} * 3;
    unsigned char* alpha = keepAlpha_ ? alpha_.data() + y * w : nullptr;
    if (info_.bitCount == 24) {
      for (unsigned x = 0; x < w; x++, raw += 3, out += 3)
        out[0] = raw[2], out[1] = raw[1], out[2] = raw[0];
      return;
    }
    const unsigned bytes = info_.bitCount / 8;
    for (unsigned x = 0; x < w; x++, raw += bytes, out += 3) {
      // The masks apply to the pixel as a little-endian number: bytes FF 7F make 0x7FFF, which the
      // default 16-bit masks turn into white.
      uint32_t v = bytes == 2 ? uint32_t{raw[0]} | uint32_t{raw[1]} << 8
                              : uint32_t{raw[0]} | uint32_t{raw[1]} << 8 | uint32_t{raw[2]} << 16 |
                                    uint32_t{raw[3]} << 24;
      out[0] = scaled(channels_[0], v);
      out[1] = scaled(channels_[1], v);
      out[2] = scaled(channels_[2], v);
      if (alpha) alpha[x] = scaled(channels_[3], v);
    }
  }

  // Run-length data, into the index rows; a run or literal reaching past
  // the row is cut at its end, a move past the picture ends it.
  bool readRuns() {
    const bool four = info_.compression == DibRle4;
    const unsigned w = info_.width, h = info_.height;
    Image& image = *image_;
    // Counted in the file's order; outRow turns y into the image's row.
    size_t x = 0, y = 0;
    // Bounds are checked here for every pixel, as literals and moves can lead outside the picture.
    // x advances even when nothing is stored.
    auto put = [&](unsigned v) {
      if (x < w && y < h) {
        image.data[outRow(y) * w + x] = static_cast<unsigned char>(v);
        top_ = std::max(top_, v);
      }
      x++;
    };
    unsigned char pair[2];
    // Data that fills the last row counts as whole even without an end-of-picture code.
    while (y < h) {
      if (src_.read(pair, 2) != 2) return false;
      if (pair[0] != 0) {
        // In RLE4 the byte holds two indexes used in turn: count 5 with 0x12 gives 1, 2, 1, 2, 1.
        unsigned n = pair[0];
        for (unsigned i = 0; i < n && x < w; i++)
          put(four ? (i % 2 ? pair[1] & 0xF : pair[1] >> 4) : pair[1]);
        continue;
      }
      switch (pair[1]) {
        case 0:  // end of row
          x = 0;
          y++;
          rowsDone_ = y;
          break;
        case 1:  // end of picture
          rowsDone_ = h;
          return true;
        case 2: {  // move
          unsigned char d[2];
          if (src_.read(d, 2) != 2) return false;
          // The move is relative to the current place, to the right and on to later file rows.
          x += d[0];
          y += d[1];
          rowsDone_ = std::min<size_t>(y, h);
          break;
        }
        default: {  // literal indexes, padded to 2 bytes
          unsigned n = pair[1];
          // Five RLE4 indexes take 3 bytes and are padded to 4. The largest case, 255 RLE8
          // indexes, pads to 256 and just fills lit.
          size_t bytes = four ? (n + 1) / 2 : n;
          bytes += bytes % 2;
          unsigned char lit[256];
          if (src_.read(lit, bytes) != bytes) return false;
          for (unsigned i = 0; i < n; i++)
            put(four ? (i % 2 ? lit[i / 2] & 0xF : lit[i / 2] >> 4) : lit[i]);
          break;
        }
      }
    }
    return true;
  }

  // An icon's mask: a set bit is a transparent pixel. When 32-bit pixels
  // carry alpha of their own, the mask is not needed.
  void readMask() {
    if (keepAlpha_ &&
        std::any_of(alpha_.begin(), alpha_.end(), [](unsigned char a) { return a != 0; }))
      return;
    const unsigned w = info_.width, h = info_.height;
    const size_t rowBytes = dibRowBytes(w, 1);
    std::vector<unsigned char> row(rowBytes);
    std::vector<unsigned char> alpha(size_t{w} * h, 255);
    bool any = false;
    for (size_t y = 0; y < h; y++) {
      // A mask that ends early is not reported; the rows it lacks stay opaque.
      if (src_.read(row.data(), rowBytes) != rowBytes) break;
      unsigned char* out = alpha.data() + outRow(y) * w;
      for (unsigned x = 0; x < w; x++) {
        if (row[x / 8] >> (7 - x % 8) & 1) {
          out[x] = 0;
          any = true;
        }
      }
    }
    if (!any) {
      if (keepAlpha_) std::fill(alpha_.begin(), alpha_.end(), 255);
      return;
    }
    alpha_ = std::move(alpha);
    keepAlpha_ = true;
    // Tells finishAlpha that zeros throughout now mean a fully transparent icon, not an unset
    // byte.
    masked_ = true;
  }

  // Mixes the kept alpha over the background: a mapped image becomes true
  // colour for it. Alpha that is 0 everywhere is taken as no alpha, as
  // writers that leave the byte unset intend.
  void finishAlpha() {
    if (!keepAlpha_) return;
    if (!masked_ &&
        std::all_of(alpha_.begin(), alpha_.end(), [](unsigned char a) { return a == 0; }))
      return;
    Image* from = image_.get();
    const unsigned w = from->width, h = from->height;
    // Blended colours need not be in the map, so each index is first replaced by its colour.
    if (from->type != ITRUE) {
      ImagePtr rgb(newTrueImage(w, h));
      announce(ctx_.loader);
      for (size_t y = 0; y < h; y++) {
        for (unsigned x = 0; x < w; x++) {
          unsigned i = from->type == IBITMAP
                           ? from->data[y * bitmapRowBytes(w) + x / 8] >> (7 - x % 8) & 1
                           : from->data[y * w + x];
          unsigned char* out = rgb->data + (y * w + x) * 3;
          out[0] = static_cast<unsigned char>(from->rgb.red[i] >> 8);
          out[1] = static_cast<unsigned char>(from->rgb.green[i] >> 8);
          out[2] = static_cast<unsigned char>(from->rgb.blue[i] >> 8);
        }
      }
      // This frees the image that from points to, so the mixing below goes through image_.
      image_ = std::move(rgb);
    }
    unsigned char* p = image_->data;
    for (size_t i = 0; i < alpha_.size(); i++, p += 3) {
      unsigned a = alpha_[i];
      if (a == 255) continue;
      p[0] = over(p[0], bg_.red, a);
      p[1] = over(p[1], bg_.green, a);
      p[2] = over(p[2], bg_.blue, a);
    }
  }

  LoadContext& ctx_;
  DibSource& src_;
  const DibInfo& info_;
  const DibOptions& options_;
  Background bg_;
  ImagePtr image_;
  unsigned char palette_[256][3] = {};
  unsigned paletteUsed_ = 0;
  // The highest index stored so far, for coverIndexes.
  unsigned top_ = 0;
  Channel channels_[4];
  bool keepAlpha_ = false;
  bool masked_ = false;  // the alpha is an icon's mask
  // One sample per pixel in the image's row order; empty unless keepAlpha_ is set.
  std::vector<unsigned char> alpha_;
  size_t rowsDone_ = 0;
};

}  // namespace

// The source must stand just behind the header and any masks that follow it, with position counted
// from the same start as options.pixelOffset. An offset of 0 means the pixels come right after the
// palette. The caller owns the image; status is touched only to report a partial one.
Image* decodeDib(LoadContext& ctx, DibSource& source, const DibInfo& info,
                 const DibOptions& options, Decoded& status) {
  DibDecoder decoder(ctx, source, info, options);
  return decoder.run(status);
}
