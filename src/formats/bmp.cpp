// BMP files: a 14-byte file header, little-endian,
//
//   magic           2 bytes, "BM"
//   file size       4 bytes
//   reserved        2 + 2 bytes
//   pixel offset    4 bytes: where the rows start, from the file's start
//
// then a device-independent bitmap: its info header, masks, palette and
// rows (formats/dib.h describes them).
#include <array>
#include <cstring>
#include <string>

#include "formats/dib.h"
#include "formats/loader.h"
#include "image/bytes.h"

namespace {

constexpr size_t FileHeaderBytes = 14;

class BmpFormat {
 public:
  static constexpr FormatNames Names{"bmpIdent", "bmpLoad"};

  // The magic, a known info header size and a header that reads whole.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    size_t got = zread(zf, head_.data(), FileHeaderBytes + 4);
    if (got != FileHeaderBytes + 4 || head_[0] != 'B' || head_[1] != 'M') return false;
    std::span<const unsigned char> all(head_);
    uint32_t infoSize = get32le(all, FileHeaderBytes);
    if (infoSize < 12 || infoSize > DibMaxHeader) return false;
    got += zread(zf, head_.data() + got, infoSize - 4);
    std::span<const unsigned char> info = all.subspan(FileHeaderBytes, got - FileHeaderBytes);
    if ((problem_ = readDibInfo(info, info_)) != nullptr) {
      // Not a bitmap at all unless the header's size is one of the known ones.
      if (info_.headerSize == 0 || std::strcmp(problem_, "Unknown info header size") == 0)
        return false;
    }
    position_ = got;
    if (info_.masksFollow) {
      size_t n = info_.maskBytes();
      got += zread(zf, head_.data() + got, n);
      readDibMasks(all.subspan(position_, got - position_), info_);
      position_ = got;
    }
    pixelOffset_ = get32le(all, 10);
    if (!problem_) {
      maskProblem_ = dibMaskProblem(info_);
      if (!maskProblem_.empty()) problem_ = maskProblem_.c_str();
    }
    if (problem_) {
      header.description = describe("%s is a damaged BMP image\n", name);
      return true;
    }
    header.description =
        describe("%s is a %ux%u %s BMP image (%s header)%s\n", name, info_.width, info_.height,
                 info_.kind().c_str(), info_.headerName(), info_.layout().c_str());
    header.width = info_.width;
    header.height = info_.height;
    header.bitsPerPixel = info_.bitCount == 1 ? 1 : info_.mapped() ? 8 : 24;
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (problem_) {
      ctx.problem("%s", problem_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& status) {
    DibSource source{ctx.zf, position_};
    DibOptions options;
    options.pixelOffset = pixelOffset_;
    // Some writers leave the offset 0; the rows then follow the palette.
    if (pixelOffset_ < position_) options.pixelOffset = 0;
    return decodeDib(ctx, source, info_, options, status);
  }

 private:
  std::array<unsigned char, FileHeaderBytes + DibMaxHeader + 16> head_{};
  DibInfo info_;
  const char* problem_ = nullptr;
  std::string maskProblem_;
  size_t position_ = 0;
  size_t pixelOffset_ = 0;
};

}  // namespace

int bmpIdent(const char* fullName, const char* name) {
  return identifyAs<BmpFormat>(fullName, name);
}

Image* bmpLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<BmpFormat>(fullName, options, verbose);
}
