// McIDAS area files: satellite pictures. The first 256 bytes are the area
// directory, 64 signed 32-bit words in either byte order (word 1 is 4 in the
// file's own order). The words used, numbered from 0:
//
//   1       4                          9       elements per line: the width
//   2       sensor source number       11, 12  line and element resolution
//   5, 6    first line and element     13      bytes per element
//   8       number of lines: height    45, 46  (printed)
//
// 512 more bytes follow; the pixels start at byte 768, one byte each, top
// row first.
#include <cstdint>
#include <iterator>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

constexpr size_t DirectoryBytes = 256;
constexpr size_t SkipBytes = 512;

constexpr const char* SensorNames[] = {
    "Non-Image Derived Data",
    "Test patterns",
    "Graphics",
    "Miscellaneous",
    "PDUS Meteosat Visible",
    "PDUS Meteosat Infrared",
    "PDUS Meteosat Water Vapor",
    "Radar",
    "Miscellaneous Aircraft Data (MAMS)",
    "Unknown",
    "Unknown",
    "Unknown",
    "GMS Visible",
    "GMS Infrared",
    "ATS 6 Visible",
    "ATS 6 Infrared",
    "SMS-1 Visible",
    "SMS-1 Infrared",
    "SMS-2 Visible",
    "SMS-2 Infrared",
    "GOES-1 Visible",
    "GOES-1 Infrared",
    "GOES-2 Visible",
    "GOES-2 Infrared",
    "GOES-3 Visible",
    "GOES-3 Infrared",
    "GOES-4 Visible (VAS)",
    "GOES-4 Infrared and Water Vapor (VAS)",
    "GOES-5 Visible (VAS)",
    "GOES-5 Infrared and Water Vapor (VAS)",
    "GOES-6 Visible",
    "GOES-6 Infrared",
    "GOES-Visible, Block 1 Auxiliary Data",
    "GOES-7 Infrared",
    "NOAA Series Satellites",
    "Unknown",
    "NOAA Series Satellites",
    "NOAA Series Satellites",
    "NOAA Series Satellites",
    "NOAA Series Satellites",
    "NOAA Series Satellites",
    "TIROS-N",
    "NOAA-6",
    "NOAA-7",
    "NOAA-8",
    "NOAA-9",
    "Venus",
    "Voyager 1",
    "Voyager 2",
    "Unknown",
    "Hubble St.",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "NOAA-10",
    "NOAA-11",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "GOES-I (IMAGER)",
    "GOES-I (SOUNDER)",
    "GOES-J (IMAGER)",
    "GOES-J (SOUNDER)",
    "GOES-K (IMAGER)",
    "GOES-K (SOUNDER)",
    "GOES-L (IMAGER)",
    "GOES-L (SOUNDER)",
    "GOES-M (IMAGER)",
    "GOES-M (SOUNDER)",
    "ERBE",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "Unknown",
    "RAW METEOSAT",
};
// A sensor's position in the table is its source number, so the "Unknown" entries hold places and
// must stay. The assertion catches an added or lost line, but not two lines that changed places.
static_assert(std::size(SensorNames) == 91);

// The number comes straight from the file and may be negative or past the table: 90 gives the last
// entry, 91 and -1 give "Unknown".
const char* mc_sensor(int32_t source) {
  if (source < 0 || source >= static_cast<int32_t>(std::size(SensorNames))) return "Unknown";
  return SensorNames[source];
}

class McidasFormat {
 public:
  static constexpr FormatNames Names{"mcidasIdent", "mcidasLoad"};

  bool probe(ZFILE* zf, const char*, Header& header) {
    unsigned char b[DirectoryBytes];
    if (zread(zf, b, DirectoryBytes) != DirectoryBytes) return false;
    auto le = [&b](size_t i) { return static_cast<int32_t>(get32le(b, 4 * i)); };
    auto be = [&b](size_t i) { return static_cast<int32_t>(get32be(b, 4 * i)); };
    bool little = le(1) == 4;
    if (!little && be(1) != 4) return false;
    for (int i = 0; i < 64; i++) w_[i] = little ? le(i) : be(i);
    header.description = describe("%s %d %d (%d, %d) (%d, %d)\n", mc_sensor(w_[2]), w_[45], w_[46],
                                  w_[5], w_[6], w_[11], w_[12]);
    if (w_[8] > 0 && w_[9] > 0) {
      header.width = static_cast<unsigned>(w_[9]);
      header.height = static_cast<unsigned>(w_[8]);
      header.bitsPerPixel = 8;
    }
    return true;
  }

  // Needed because a bad size leaves bitsPerPixel at 0, which makes loadAs skip its own size
  // check; without this refusal decode would be asked for a 0 x 0 image.
  bool check(LoadContext& ctx, const Header&) const {
    if (w_[8] > 0 && w_[9] > 0) return true;
    ctx.problem("Bad image size %dx%d", w_[9], w_[8]);
    return false;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    unsigned char skip[SkipBytes];
    if (zread(ctx.zf, skip, SkipBytes) != SkipBytes) return nullptr;
    // One byte is read for each pixel whatever word 13 says, so the image
    // is 8 bits deep and its map has room for every byte value.
    Image* image = newRGBImage(header.width, header.height, 8);
    setGrayRamp(image->rgb, 256, 255);
    size_t total = static_cast<size_t>(header.width) * header.height;
    if (zread(ctx.zf, image->data, total) != total) {
      ctx.problem("Short read within image data");
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  // The directory words in host byte order, valid once probe has succeeded.
  int32_t w_[64] = {};
};

}  // namespace

int mcidasIdent(const char* fullName, const char* name) {
  return identifyAs<McidasFormat>(fullName, name);
}

Image* mcidasLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<McidasFormat>(fullName, options, verbose);
}
