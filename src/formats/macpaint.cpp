// MacPaint documents: always 576 x 720 pixels, one bit each.
//
//   optional MacBinary header, 128 bytes: byte 0 is 0, byte 1 (the length of
//            the file name) is not 0
//   MacPaint header, 512 bytes: version, brush patterns, filler (not used);
//            byte 0 is 0
//   pixels:  720 rows of 72 bytes, leftmost pixel in the most significant
//            bit, 1 = black, packed with PackBits: a count byte c of 0x00 to
//            0x7F is followed by c + 1 literal bytes; one of 0x80 to 0xFF by
//            one byte repeated 257 - c times. Runs cross row boundaries.
//
// The format has almost nothing to be recognised by, so the registry tries
// it late.
#include <algorithm>

#include "formats/loader.h"

namespace {

constexpr unsigned Width = 576;
constexpr unsigned Height = 720;
constexpr size_t RowBytes = 72;
constexpr size_t MacBinaryBytes = 128;
constexpr size_t HeaderBytes = 512;

// Reads the headers; true when they are all there and the first byte is 0.
bool macin_open_image(ZFILE* zf) {
  unsigned char b[HeaderBytes];
  if (zread(zf, b, MacBinaryBytes) != MacBinaryBytes || b[0] != 0) return false;
  size_t more = b[1] != 0 ? HeaderBytes : HeaderBytes - MacBinaryBytes;
  return zread(zf, b, more) == more;
}

class MacFormat {
 public:
  static constexpr FormatNames Names{"macIdent", "macLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (!macin_open_image(zf)) return false;
    header.description = describe("%s is a %dx%d MacPaint image\n", name, Width, Height);
    header.width = Width;
    header.height = Height;
    header.bitsPerPixel = 1;
    return true;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& status) {
    Image* image = newBitImage(Width, Height);
    size_t total = RowBytes * Height;
    size_t done = unpack(ctx.zf, image->data, total);
    if (done < total) {
      message(MsgKind::Info, "%s: Short read within image data, '%zu of %u rows read'\n",
              ctx.zf->filename, done / RowBytes, Height);
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  // Unpacks into out until total bytes are stored or the data ends; the
  // count stored.
  static size_t unpack(ZFILE* zf, unsigned char* out, size_t total) {
    size_t done = 0;
    while (done < total) {
      int c = zgetc(zf);
      if (c < 0) break;
      if (c < 0x80) {
        size_t n = std::min<size_t>(static_cast<size_t>(c) + 1, total - done);
        size_t got = zread(zf, out + done, n);
        done += got;
        if (got < n) break;
      } else {
        int v = zgetc(zf);
        if (v < 0) break;
        size_t n = std::min<size_t>(257 - static_cast<size_t>(c), total - done);
        std::fill_n(out + done, n, static_cast<unsigned char>(v));
        done += n;
      }
    }
    return done;
  }
};

}  // namespace

int macIdent(const char* fullName, const char* name) {
  return identifyAs<MacFormat>(fullName, name);
}

Image* macLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<MacFormat>(fullName, options, verbose);
}
