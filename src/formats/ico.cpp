// Windows icons and cursors. A file is a directory, little-endian,
//
//   reserved        2 bytes, 0
//   type            2 bytes: 1 icon, 2 cursor
//   count           2 bytes: entries that follow
//
// and count entries of 16 bytes:
//
//   width, height   1 byte each, 0 for 256
//   colours         1 byte, 0 for 256 or more
//   reserved        1 byte
//   planes, bits    2 bytes each (the hot spot's x and y in a cursor)
//   size            4 bytes: bytes of the entry's data
//   offset          4 bytes: where the data starts, from the file's start
//
// An entry's data is a PNG file, or a device-independent bitmap without
// its file header (formats/dib.h) whose height counts twice: the pixels,
// then a 1-bit mask of as many rows in which a set bit marks a transparent
// pixel. The largest entry is read (the deepest of those of one size).
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/dib.h"
#include "formats/loader.h"
#include "image/bytes.h"

// In formats/png.cpp.
Image* pngDecodeEmbedded(LoadContext& ctx, Decoded& status);

namespace {

constexpr size_t DirectoryBytes = 6;
constexpr size_t EntryBytes = 16;
// Far more than any icon holds; a count beyond it is not an icon.
constexpr unsigned MaxEntries = 1024;

constexpr unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
  unsigned width = 0, height = 0, bits = 0;
  uint32_t size = 0, offset = 0;
};

class IcoFormat {
 public:
  static constexpr FormatNames Names{"icoIdent", "icoLoad"};

  // A zero, a type of 1 or 2, a count of 1 to MaxEntries and a directory
  // whose every entry lies behind it.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    unsigned char head[DirectoryBytes];
    if (zread(zf, head, sizeof head) != sizeof head) return false;
    std::span<const unsigned char> h(head);
    unsigned type = get16le(h, 2), count = get16le(h, 4);
    if (get16le(h, 0) != 0 || (type != 1 && type != 2) || count == 0 || count > MaxEntries)
      return false;
    std::vector<unsigned char> dir(size_t{count} * EntryBytes);
    if (zread(zf, dir.data(), dir.size()) != dir.size()) return false;
    position_ = DirectoryBytes + dir.size();
    for (unsigned i = 0; i < count; i++) {
      std::span<const unsigned char> e =
          std::span<const unsigned char>(dir).subspan(i * EntryBytes);
      Entry entry{get8(e, 0) ? get8(e, 0) : 256, get8(e, 1) ? get8(e, 1) : 256,
                  type == 1 ? get16le(e, 6) : 0, get32le(e, 8), get32le(e, 12)};
      if (entry.offset < position_ || entry.size == 0) return false;
      uint64_t area = uint64_t{entry.width} * entry.height,
               best = uint64_t{entry_.width} * entry_.height;
      if (i == 0 || area > best || (area == best && entry.bits > entry_.bits)) entry_ = entry;
    }
    cursor_ = type == 2;
    readEntryHeader(zf);
    std::string bits = entry_.bits ? describe("%u-bit ", entry_.bits) : "";
    std::string images = count > 1 ? describe(", largest of %u images", count) : "";
    header.description =
        describe("%s is a %ux%u %s%s%s%s\n", name, entry_.width, entry_.height, bits.c_str(),
                 cursor_ ? "CUR cursor" : "ICO icon", png_ ? " (PNG)" : "", images.c_str());
    if (!png_ && !problem_) {
      header.width = info_.width;
      header.height = info_.height;
      header.bitsPerPixel = 24;  // a mask or alpha makes true colour of any entry
    }
    return true;
  }

  // A damaged entry refuses the file here, before any other format is
  // offered it after a failed decoding.
  bool check(LoadContext& ctx, const Header&) const {
    if (problem_) ctx.problem("%s", problem_);
    return problem_ == nullptr;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& status) {
    if (png_) {
      zunread(ctx.zf, head_.data(), sizeof PngSignature);
      return pngDecodeEmbedded(ctx, status);
    }
    DibSource source{ctx.zf, position_};
    DibOptions options;
    options.reservedAlpha = true;
    options.andMask = true;
    return decodeDib(ctx, source, info_, options, status);
  }

 private:
  // The largest entry's first bytes: a PNG signature, or a bitmap's info
  // header (and masks), checked; a problem is kept for check().
  void readEntryHeader(ZFILE* zf) {
    DibSource source{zf, position_};
    if (!source.skipTo(entry_.offset) || source.read(head_.data(), 8) != 8) {
      problem_ = "Short read before the entry's data";
      return;
    }
    position_ = source.position;
    if (std::memcmp(head_.data(), PngSignature, sizeof PngSignature) == 0) {
      png_ = true;
      return;
    }
    std::span<const unsigned char> all(head_);
    uint32_t infoSize = get32le(all, 0);
    if (infoSize < 12 || infoSize > DibMaxHeader) {
      problem_ = "Unknown entry header";
      return;
    }
    size_t got = 8 + source.read(head_.data() + 8, infoSize - 8);
    if ((problem_ = readDibInfo(all.first(got), info_)) != nullptr) return;
    if (info_.masksFollow) {
      size_t n = source.read(head_.data(), info_.maskBytes());
      readDibMasks(std::span<const unsigned char>(head_.data(), n), info_);
    }
    position_ = source.position;
    maskProblem_ = dibMaskProblem(info_);
    if (!maskProblem_.empty()) {
      problem_ = maskProblem_.c_str();
      return;
    }
    // The height counts the pixels and the mask.
    info_.height /= 2;
    if (info_.height == 0 || info_.topDown) problem_ = "Bad image size";
  }

  Entry entry_;
  bool cursor_ = false;
  size_t position_ = 0;
  std::array<unsigned char, DibMaxHeader + 16> head_{};
  bool png_ = false;
  DibInfo info_;
  const char* problem_ = nullptr;
  std::string maskProblem_;
};

}  // namespace

int icoIdent(const char* fullName, const char* name) {
  return identifyAs<IcoFormat>(fullName, name);
}

Image* icoLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<IcoFormat>(fullName, options, verbose);
}
