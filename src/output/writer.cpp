#include "output/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "image/color.h"
#include "image/image.h"
#include "process/compact.h"
#include "process/pixels.h"
#include "process/rows.h"
#include "process/vectors.h"

namespace {

// Pixels converted at a time into the sink's room.
constexpr size_t Batch = 65536;

// No 24-bit colour.
constexpr uint32_t Empty24 = 0xFFFFFFFF;

using OutputTable = std::array<unsigned char, 256>;

// The 8-bit output value of each 8-bit stored value.
OutputTable outputTable(double gammaRatio) {
  OutputTable table;
  if (gammaRatio == 1.0) {
    for (int i = 0; i < 256; i++) table[i] = static_cast<unsigned char>(i);
  } else {
    int g[256];
    make_gamma(gammaRatio, g);
    for (int i = 0; i < 256; i++) table[i] = static_cast<unsigned char>(g[i]);
  }
  return table;
}

bool put(ImageSink& sink, const unsigned char* bytes, size_t n) {
  RowPiece piece{bytes, n};
  return sink.write({&piece, 1});
}

bool writeBitmap(const Image* image, ImageSink& sink) {
  const RGBMap& map = image->rgb;
  auto isWhite = [&](unsigned i) {
    return (map.red[i] >> 8) == 255 && (map.green[i] >> 8) == 255 && (map.blue[i] >> 8) == 255;
  };
  auto isBlack = [&](unsigned i) {
    return (map.red[i] >> 8) == 0 && (map.green[i] >> 8) == 0 && (map.blue[i] >> 8) == 0;
  };
  bool invert = isBlack(0) && isWhite(1);  // a written set bit is black
  size_t total = bitmapRowBytes(image->width) * image->height;
  sink.begin(image->width, image->height, RowLayout::Bitmap);
  if (!invert) {
    put(sink, image->data, total);
  } else {
    for (size_t done = 0; done < total;) {
      size_t n = std::min<size_t>(total - done, Batch);
      unsigned char* p = sink.room(n);
      for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>(~image->data[done + i]);
      sink.commit(n);
      done += n;
    }
  }
  return sink.finish();
}

// The colour each pixel value is written as: its map entry through the
// output table. A value at or above the map's size reads entry 0.
std::array<unsigned char, 3> valueColor(const Image* image, const OutputTable& table,
                                        uint32_t value) {
  uint32_t i = mapIndex(image, value);
  const RGBMap& map = image->rgb;
  if (i >= map.size) return {0, 0, 0};  // a map with no entries at all
  return {table[map.red[i] >> 8], table[map.green[i] >> 8], table[map.blue[i] >> 8]};
}

bool isGray(const std::array<unsigned char, 3>& c) { return c[0] == c[1] && c[1] == c[2]; }

// Which of the values of one- and two-byte pixels occur in the image.
std::vector<unsigned char> valuesSeen(const Image* image) {
  std::vector<unsigned char> seen(pixelValueCount(image->pixlen));
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (image->pixlen == 1) {
    for (size_t i = 0; i < n; i++) seen[p[i]] = 1;
  } else {
    for (size_t i = 0; i < n; i++, p += 2) seen[static_cast<size_t>(p[0]) << 8 | p[1]] = 1;
  }
  return seen;
}

// A colour-mapped picture as a sink that keeps colour maps takes it: the
// colours of the values the pixels hold, and the place of each such value's
// colour among them.
struct ColorMapping {
  std::vector<MapColor> colors;
  std::vector<unsigned char> place;  // by pixel value
  bool identity = true;              // each value held is its own place
};

// False when the pixels hold more than MaxMapColors colours.
bool mapColors(const Image* image, const OutputTable& table, ColorMapping& mapping) {
  std::vector<unsigned char> seen = valuesSeen(image);
  mapping.place.assign(seen.size(), 0);
  std::unordered_map<uint32_t, unsigned char> placeOf;
  for (size_t v = 0; v < seen.size(); v++) {
    if (!seen[v]) continue;
    auto c = valueColor(image, table, static_cast<uint32_t>(v));
    uint32_t key = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
    auto [at, added] = placeOf.try_emplace(key, static_cast<unsigned char>(mapping.colors.size()));
    if (added) {
      if (mapping.colors.size() == ImageSink::MaxMapColors) return false;
      mapping.colors.push_back({c[0], c[1], c[2]});
    }
    mapping.place[v] = at->second;
    mapping.identity = mapping.identity && at->second == v;
  }
  return true;
}

// The pixels of a one- or two-byte colour-mapped image as their places in
// the mapping; straight from the store when each value is its place.
bool writePlaces(const Image* image, const ColorMapping& mapping, ImageSink& sink) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  sink.beginMapped(image->width, image->height, mapping.colors);
  const unsigned char* src = image->data;
  if (image->pixlen == 1 && mapping.identity) {
    put(sink, src, pixels);
    return sink.finish();
  }
  const unsigned char* place = mapping.place.data();
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, Batch);
    unsigned char* p = sink.room(n);
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++) p[i] = place[src[i]];
    } else {
      for (size_t i = 0; i < n; i++)
        p[i] = place[static_cast<size_t>(src[2 * i]) << 8 | src[2 * i + 1]];
    }
    sink.commit(n);
    src += n * image->pixlen;
    done += n;
  }
  return sink.finish();
}

// Writes the pixels of a colour-mapped image as gray or colour rows (or, to
// a sink that keeps colour maps, colour rows as a map and indexes). One-
// and two-byte values go through a table of every value's colour; a
// one-byte image whose table is the identity ramp is written straight from
// its store. Wider values (rare) are looked up one by one.
bool writeMappedAs(const Image* image, const OutputTable& table, bool gray, ImageSink& sink) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  size_t per = gray ? 1 : 3;
  unsigned pixlen = image->pixlen;
  size_t values = pixelValueCount(pixlen);
  if (!gray && values != 0 && sink.takesColorMap()) {
    ColorMapping mapping;
    if (mapColors(image, table, mapping)) return writePlaces(image, mapping, sink);
  }
  sink.begin(image->width, image->height, gray ? RowLayout::Gray : RowLayout::Rgb);
  const unsigned char* src = image->data;
  if (values == 0) {
    for (size_t done = 0; done < pixels;) {
      size_t n = std::min<size_t>(pixels - done, Batch);
      unsigned char* p = sink.room(n * per);
      for (size_t i = 0; i < n; i++, src += pixlen, p += per) {
        auto c = valueColor(image, table, memToVal(src, pixlen));
        std::memcpy(p, c.data(), per);
      }
      sink.commit(n * per);
      done += n;
    }
    return sink.finish();
  }
  // Three bytes of colour and a spare, so that a pixel is one 4-byte store.
  std::vector<uint32_t> rgb(values);
  std::vector<unsigned char> level(values);
  bool identity = pixlen == 1;
  for (size_t v = 0; v < values; v++) {
    auto c = valueColor(image, table, static_cast<uint32_t>(v));
    std::memcpy(&rgb[v], c.data(), 3);
    level[v] = c[0];
    identity = identity && c[0] == v;
  }
  if (gray && identity) {
    put(sink, src, pixels);
    return sink.finish();
  }
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, Batch);
    // A spare byte at the end: the last pixel's 4-byte store overhangs by one.
    unsigned char* p = sink.room(n * per + (gray ? 0 : 1));
    if (pixlen == 1 && gray) {
      for (size_t i = 0; i < n; i++) p[i] = level[src[i]];
    } else if (pixlen == 1) {
      for (size_t i = 0; i < n; i++) std::memcpy(p + 3 * i, &rgb[src[i]], 4);
    } else if (gray) {
      for (size_t i = 0; i < n; i++)
        p[i] = level[static_cast<size_t>(src[2 * i]) << 8 | src[2 * i + 1]];
    } else {
      for (size_t i = 0; i < n; i++)
        std::memcpy(p + 3 * i, &rgb[static_cast<size_t>(src[2 * i]) << 8 | src[2 * i + 1]], 4);
    }
    sink.commit(n * per);
    src += n * pixlen;
    done += n;
  }
  return sink.finish();
}

// A compacted map (or any map, as the bitmaps' expansion gives): gray when
// every entry in use is.
bool writeMapped(const Image* image, const OutputTable& table, ImageSink& sink) {
  bool gray = true;
  for (unsigned i = 0; i < mapUsed(image); i++) gray = gray && isGray(valueColor(image, table, i));
  return writeMappedAs(image, table, gray, sink);
}

// A map as the loader left it, possibly with entries no pixel uses and
// duplicates: written as it would be once compacted, without compacting
// it. Compacting keeps each used colour, so the pixels' colours stay; the
// image is gray when every entry a pixel uses is. A pixel whose value has no
// entry in use (which compaction reports and renumbers) and values wider
// than two bytes take the way through compaction.
bool writeUncompacted(Image* image, ImageSink& sink) {
  OutputTable table = outputTable(1.0);
  size_t values = pixelValueCount(image->pixlen);
  if (values == 0) {
    compress(image, 0);
    return writeMapped(image, table, sink);
  }
  unsigned used = mapUsed(image);
  bool gray = true;
  for (unsigned i = 0; i < used && gray; i++) gray = isGray(valueColor(image, table, i));
  // Every value has an entry in use, and every entry is gray: nothing to
  // look at in the pixels.
  if (used >= values && gray) return writeMappedAs(image, table, true, sink);
  std::vector<unsigned char> seen = valuesSeen(image);
  gray = true;
  for (size_t v = 0; v < values; v++) {
    if (!seen[v]) continue;
    if (v >= used) {
      compress(image, 0);
      return writeMapped(image, table, sink);
    }
    gray = gray && isGray(valueColor(image, table, static_cast<uint32_t>(v)));
  }
  return writeMappedAs(image, table, gray, sink);
}

// The colours of a true-colour picture, while there are no more than a
// colour map holds: an open-addressed table of the 24-bit colours, each
// with its place in the order first met.
class TrueColors {
 public:
  // False once there are more than MaxMapColors.
  bool add(uint32_t rgb) {
    size_t i = find(rgb);
    if (keys_[i] != Empty) return true;
    if (colors_.size() == ImageSink::MaxMapColors) return false;
    keys_[i] = rgb;
    places_[i] = static_cast<unsigned char>(colors_.size());
    colors_.push_back({static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                       static_cast<unsigned char>(rgb)});
    return true;
  }
  // The place of a colour that was added.
  unsigned char place(uint32_t rgb) const { return places_[find(rgb)]; }
  std::vector<MapColor>& colors() { return colors_; }

 private:
  static constexpr uint32_t Empty = 0xFFFFFFFF;  // no 24-bit colour
  static constexpr size_t Size = 4 * ImageSink::MaxMapColors;
  size_t find(uint32_t rgb) const {
    size_t i = (rgb * 2654435761u) >> 22;  // the top 10 bits: Size is 1024
    while (keys_[i] != Empty && keys_[i] != rgb) i = (i + 1) % Size;
    return i;
  }
  std::array<uint32_t, Size> keys_ = filled();
  std::array<unsigned char, Size> places_{};
  std::vector<MapColor> colors_;
  static std::array<uint32_t, Size> filled() {
    std::array<uint32_t, Size> a;
    a.fill(Empty);
    return a;
  }
};

inline uint32_t rgbAt(const unsigned char* p) {
  return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// For a sink that keeps colour maps: a true-colour picture of no more
// colours than a map holds (a colour-mapped picture expanded, a drawing) as
// its map and places, which is much smaller than colour rows. False, with
// nothing written, when it has more colours; looking stops at the first
// colour too many, which in a photograph comes within its first rows.
bool writeTrueAsPlaces(const Image* image, const OutputTable& table, ImageSink& sink,
                       bool& written) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  const unsigned char* data = image->data;
  auto colors = std::make_unique<TrueColors>();
  uint32_t last = Empty24;
  for (size_t i = 0; i < pixels; i++) {
    uint32_t rgb = rgbAt(data + 3 * i);
    if (rgb == last) continue;
    last = rgb;
    if (!colors->add(rgb)) return false;
  }
  std::vector<MapColor> map = colors->colors();
  for (MapColor& c : map) c = {table[c.red], table[c.green], table[c.blue]};
  sink.beginMapped(image->width, image->height, map);
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, Batch);
    unsigned char* p = sink.room(n);
    const unsigned char* src = data + 3 * done;
    last = Empty24;
    unsigned char place = 0;
    for (size_t i = 0; i < n; i++, src += 3) {
      uint32_t rgb = rgbAt(src);
      if (rgb != last) {
        last = rgb;
        place = colors->place(rgb);
      }
      p[i] = place;
    }
    sink.commit(n);
    done += n;
  }
  written = sink.finish();
  return true;
}

bool writeTrue(const Image* image, const OutputTable& table, bool identity, bool knownGray,
               ImageSink& sink) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  bool gray = knownGray || allGray(image->data, pixels);
  bool written;
  if (!gray && sink.takesColorMap() && writeTrueAsPlaces(image, table, sink, written))
    return written;
  sink.begin(image->width, image->height, gray ? RowLayout::Gray : RowLayout::Rgb);
  const unsigned char* src = image->data;
  if (!gray && identity) {
    put(sink, src, pixels * 3);
    return sink.finish();
  }
  size_t per = gray ? 1 : 3;
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, Batch);
    unsigned char* p = sink.room(n * per);
    if (gray) {
      firstOfEachPixel(p, src, n);
      src += 3 * n;
      if (!identity) mapEveryByte(p, n, table.data());
    } else {
      std::memcpy(p, src, 3 * n);
      mapEveryByte(p, 3 * n, table.data());
      src += 3 * n;
    }
    sink.commit(n * per);
    done += n;
  }
  return sink.finish();
}

}  // namespace

bool writeImage(const Image* image, ImageSink& sink, double gammaRatio, bool knownGray) {
  if (image->type == IBITMAP) {
    const RGBMap& map = image->rgb;
    auto shade = [&](unsigned i) {
      unsigned r = map.red[i] >> 8, g = map.green[i] >> 8, b = map.blue[i] >> 8;
      return r == g && g == b && (r == 0 || r == 255) ? static_cast<int>(r) : -1;
    };
    int s0 = shade(0), s1 = shade(1);
    if (s0 >= 0 && s1 >= 0 && s0 != s1) return writeBitmap(image, sink);
    // Any other pair of colours: write it as the colour image it looks like.
    ImagePtr expanded(newRGBImage(image->width, image->height, 1));
    expanded->rgb.used = 2;
    for (unsigned i = 0; i < 2; i++) {
      expanded->rgb.red[i] = map.red[i];
      expanded->rgb.green[i] = map.green[i];
      expanded->rgb.blue[i] = map.blue[i];
    }
    size_t rowBytes = bitmapRowBytes(image->width);
    for (unsigned y = 0; y < image->height; y++) {
      const unsigned char* row = image->data + y * rowBytes;
      unsigned char* out = expanded->data + static_cast<size_t>(y) * image->width;
      for (unsigned x = 0; x < image->width; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return writeMapped(expanded.get(), outputTable(1.0), sink);
  }
  OutputTable table = outputTable(gammaRatio);
  if (image->type == IRGB) return writeMapped(image, table, sink);
  return writeTrue(image, table, gammaRatio == 1.0, knownGray, sink);
}

bool writeLoadedImage(Image* image, ImageSink& sink) {
  if (image->type == IRGB && !image->rgb.compressed) return writeUncompacted(image, sink);
  return writeImage(image, sink);
}

bool writeRows(RowSource& rows, ImageSink& sink) {
  sink.begin(rows.width(), rows.height(), rows.layout());
  for (auto pieces = rows.next(); !pieces.empty(); pieces = rows.next())
    if (!sink.write(pieces)) break;
  return sink.finish();
}
