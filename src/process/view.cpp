// The view of a picture, a rectangle at a time. Each view axis maps to one
// axis of the stored picture (its rows or its columns, as the turn says),
// each view pixel along it to a span of that axis; the rectangle is made a
// stored row at a time, whatever the turn, so that the picture is read along
// its rows.
#include "process/view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "process/pixels.h"

namespace {

// A run of stored rows or columns, and the one a sampled view pixel shows.
struct Span {
  uint32_t first = 0, end = 0, sample = 0;
  bool operator==(const Span&) const = default;
};

// The span of the turned picture's pixels that view pixel v covers along an
// axis of `length` pixels (the view's being viewLen).
Span turnedSpan(unsigned v, unsigned viewLen, unsigned length, double zoom) {
  auto at = [&](double p) {
    double t = std::floor(p / zoom);
    return t >= length ? length : static_cast<uint32_t>(t);
  };
  if (zoom >= 1) {
    // Enlarged: the pixel under the view pixel's centre, as a block.
    uint32_t under = std::min(at(v + 0.5), length - 1);
    return {under, under + 1, under};
  }
  uint32_t first = std::min(at(v), length - 1);
  uint32_t end = v + 1 >= viewLen ? length : at(v + 1.0);
  if (end <= first) end = first + 1;
  uint32_t sample = std::clamp(at(v + 0.5), first, end - 1);
  return {first, end, sample};
}

// The same span read from the far end of the stored axis.
Span reversed(const Span& s, unsigned length) {
  return {length - s.end, length - s.first, length - 1 - s.sample};
}

// The red, green and blue bytes that each stored value shows.
class Colors {
 public:
  explicit Colors(const Image* image) : image_(image) {
    if (image->type == ITRUE) return;
    size_t count = image->type == IBITMAP ? 2 : pixelValueCount(image->pixlen);
    table_.resize(count);
    for (size_t v = 0; v < count; v++) table_[v] = lookUp(static_cast<uint32_t>(v));
  }
  std::array<unsigned char, 3> of(uint32_t value) const {
    return value < table_.size() ? table_[value] : lookUp(value);
  }

 private:
  std::array<unsigned char, 3> lookUp(uint32_t value) const {
    uint32_t i = mapIndex(image_, value);
    const RGBMap& map = image_->rgb;
    return {static_cast<unsigned char>(map.red[i] >> 8),
            static_cast<unsigned char>(map.green[i] >> 8),
            static_cast<unsigned char>(map.blue[i] >> 8)};
  }
  const Image* image_;
  std::vector<std::array<unsigned char, 3>> table_;
};

inline bool bitAt(const unsigned char* row, uint32_t x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void setBit(unsigned char* row, uint32_t x) {
  row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
}

size_t storedRowBytes(const Image* image) {
  return image->type == IBITMAP ? bitmapRowBytes(image->width)
                                : static_cast<size_t>(image->width) * image->pixlen;
}

// The spans of the stored rows (along the view axis `rowsAlongX` says) and
// columns that the rectangle's view pixels cover.
struct Spans {
  std::vector<Span> rows, columns;
  bool rowsAlongX = false;  // the view's x axis runs along the stored rows' order
};

Spans spansOf(const Image* image, const View& view, const ViewRect& rect) {
  const unsigned turns = view.turns % 4;
  const unsigned w = image->width, h = image->height;
  const bool odd = turns % 2 != 0;
  const unsigned turnedW = odd ? h : w, turnedH = odd ? w : h;
  const unsigned viewW = viewLength(turnedW, view.zoom), viewH = viewLength(turnedH, view.zoom);
  std::vector<Span> xs(rect.width), ys(rect.height);
  for (unsigned i = 0; i < rect.width; i++)
    xs[i] = turnedSpan(rect.x + i, viewW, turnedW, view.zoom);
  for (unsigned i = 0; i < rect.height; i++)
    ys[i] = turnedSpan(rect.y + i, viewH, turnedH, view.zoom);
  Spans s;
  s.rowsAlongX = odd;
  // Turned (tx, ty) is stored (tx, ty), (ty, h-1-tx), (w-1-tx, h-1-ty) or
  // (w-1-ty, tx) for no turn, a quarter, a half and three quarters.
  switch (turns) {
    case 0:
      s.columns = std::move(xs);
      s.rows = std::move(ys);
      break;
    case 1:
      s.columns = std::move(ys);
      for (Span& x : xs) x = reversed(x, h);
      s.rows = std::move(xs);
      break;
    case 2:
      for (Span& x : xs) x = reversed(x, w);
      for (Span& y : ys) y = reversed(y, h);
      s.columns = std::move(xs);
      s.rows = std::move(ys);
      break;
    default:
      for (Span& y : ys) y = reversed(y, w);
      s.columns = std::move(ys);
      s.rows = std::move(xs);
      break;
  }
  return s;
}

// Writes one line of results (one per column span) into the rectangle: a
// row of it, or a column when the turn lays the stored rows along x.
class Output {
 public:
  Output(unsigned char* out, size_t rowBytes, unsigned pixelBytes, bool alongX)
      : out_(out), rowBytes_(rowBytes), pixelBytes_(pixelBytes), alongX_(alongX) {}
  unsigned char* at(size_t line, size_t i) const {
    return alongX_ ? out_ + i * rowBytes_ + line * pixelBytes_
                   : out_ + line * rowBytes_ + i * pixelBytes_;
  }
  // The bitmap byte and bit of pixel i of a line.
  unsigned char* bitRow(size_t line, size_t i, size_t* x) const {
    if (alongX_) {
      *x = line;
      return out_ + i * rowBytes_;
    }
    *x = i;
    return out_ + line * rowBytes_;
  }

 private:
  unsigned char* out_;
  size_t rowBytes_;
  unsigned pixelBytes_;
  bool alongX_;
};

void renderSampled(const Image* image, const Spans& s, const Output& out) {
  const size_t stride = storedRowBytes(image);
  const unsigned pixlen = image->pixlen;
  for (size_t a = 0; a < s.rows.size(); a++) {
    const unsigned char* row = image->data + s.rows[a].sample * stride;
    for (size_t b = 0; b < s.columns.size(); b++) {
      uint32_t c = s.columns[b].sample;
      if (image->type == IBITMAP) {
        size_t x;
        unsigned char* o = out.bitRow(a, b, &x);
        if (bitAt(row, c)) setBit(o, static_cast<uint32_t>(x));
      } else {
        std::memcpy(out.at(a, b), row + static_cast<size_t>(c) * pixlen, pixlen);
      }
    }
  }
}

// Adds each column span of a stored row into its three sums; the first row
// of a box sets them.
template <bool First, class Pixel>
void addRow(const std::vector<Span>& columns, uint64_t* sums, Pixel pixel) {
  for (size_t b = 0; b < columns.size(); b++, sums += 3) {
    uint32_t r = 0, g = 0, bl = 0;
    for (uint32_t c = columns[b].first; c < columns[b].end; c++) {
      std::array<unsigned char, 3> p = pixel(c);
      r += p[0];
      g += p[1];
      bl += p[2];
    }
    if constexpr (First) {
      sums[0] = r;
      sums[1] = g;
      sums[2] = bl;
    } else {
      sums[0] += r;
      sums[1] += g;
      sums[2] += bl;
    }
  }
}

// The same for a row of true colour, the common case, without the pixel
// reader.
template <bool First>
void addTrueRow(const unsigned char* row, const std::vector<Span>& columns, uint64_t* sums) {
  for (const Span& span : columns) {
    const unsigned char* p = row + static_cast<size_t>(span.first) * 3;
    const unsigned char* end = row + static_cast<size_t>(span.end) * 3;
    uint32_t r = p[0], g = p[1], b = p[2];
    for (p += 3; p < end; p += 3) {
      r += p[0];
      g += p[1];
      b += p[2];
    }
    if constexpr (First) {
      sums[0] = r;
      sums[1] = g;
      sums[2] = b;
    } else {
      sums[0] += r;
      sums[1] += g;
      sums[2] += b;
    }
    sums += 3;
  }
}

template <bool First>
void addStoredRow(const Image* image, const unsigned char* row, const Colors& colors,
                  const std::vector<Span>& columns, uint64_t* sums) {
  if (image->type == ITRUE) {
    addTrueRow<First>(row, columns, sums);
  } else if (image->type == IBITMAP) {
    addRow<First>(columns, sums, [&](uint32_t c) { return colors.of(bitAt(row, c)); });
  } else {
    const unsigned pixlen = image->pixlen;
    addRow<First>(columns, sums, [&](uint32_t c) {
      return colors.of(memToVal(row + static_cast<size_t>(c) * pixlen, pixlen));
    });
  }
}

void renderAveraged(const Image* image, const Spans& s, const Output& out) {
  const size_t stride = storedRowBytes(image);
  const Colors colors(image);
  const size_t n = s.columns.size();
  // A span of one row sums in 32 bits (65535 pixels at most); a box of many
  // rows needs more.
  std::vector<uint64_t> sums(3 * n);
  std::vector<unsigned char> line(3 * n);
  for (size_t a = 0; a < s.rows.size(); a++) {
    const Span& rows = s.rows[a];
    if (a == 0 || !(rows == s.rows[a - 1])) {
      for (uint32_t r = rows.first; r < rows.end; r++) {
        const unsigned char* row = image->data + r * stride;
        if (r == rows.first)
          addStoredRow<true>(image, row, colors, s.columns, sums.data());
        else
          addStoredRow<false>(image, row, colors, s.columns, sums.data());
      }
      const uint64_t height = rows.end - rows.first;
      for (size_t b = 0; b < n; b++) {
        const uint64_t count = height * (s.columns[b].end - s.columns[b].first);
        const uint64_t* sum = &sums[3 * b];
        unsigned char* mean = &line[3 * b];
        if (count == 1) {
          for (int k = 0; k < 3; k++) mean[k] = static_cast<unsigned char>(sum[k]);
        } else if (count <= UINT32_MAX / 256) {
          // The usual box: a division in 32 bits, several times cheaper.
          const auto c = static_cast<uint32_t>(count);
          for (int k = 0; k < 3; k++)
            mean[k] = static_cast<unsigned char>((static_cast<uint32_t>(sum[k]) + c / 2) / c);
        } else {
          for (int k = 0; k < 3; k++)
            mean[k] = static_cast<unsigned char>((sum[k] + count / 2) / count);
        }
      }
    }
    for (size_t b = 0; b < n; b++) std::memcpy(out.at(a, b), &line[3 * b], 3);
  }
}

}  // namespace

unsigned viewLength(unsigned length, double zoom) {
  double scaled = std::floor(length * zoom + 1e-9);
  if (scaled < 1) return 1;
  return scaled >= 4294967295.0 ? 4294967295u : static_cast<unsigned>(scaled);
}

ViewSize viewSize(unsigned width, unsigned height, const View& view) {
  bool odd = view.turns % 2 != 0;
  return {viewLength(odd ? height : width, view.zoom), viewLength(odd ? width : height, view.zoom)};
}

size_t viewRowBytes(const Image* image, ViewPixels how, unsigned width) {
  if (how == ViewPixels::Averaged) return checkedMul(width, 3);
  if (image->type == IBITMAP) return bitmapRowBytes(width);
  return checkedMul(width, image->pixlen);
}

void renderView(const Image* image, const View& view, ViewPixels how, const ViewRect& rect,
                unsigned char* out) {
  const size_t rowBytes = viewRowBytes(image, how, rect.width);
  std::memset(out, 0, checkedMul(rowBytes, rect.height));
  if (rect.width == 0 || rect.height == 0 || image->width == 0 || image->height == 0) return;
  Spans spans = spansOf(image, view, rect);
  unsigned pixelBytes = how == ViewPixels::Averaged ? 3 : image->pixlen;
  Output output(out, rowBytes, pixelBytes, spans.rowsAlongX);
  if (how == ViewPixels::Averaged)
    renderAveraged(image, spans, output);
  else
    renderSampled(image, spans, output);
}
