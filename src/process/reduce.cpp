// Colour reduction. The colours are counted exactly (every 24-bit colour
// of the picture, through a hash table) as long as there are no more than
// ExactColors of them; a picture with no more colours than asked keeps them
// all. Otherwise a median cut over the counted colours splits, each time,
// the box with the greatest squared error at the point along its widest
// component that leaves the least error in the two halves; a few rounds of
// k-means then move each colour to the nearest mean. The nearest colour is
// found exactly, through candidate lists, one per 1/512 of the cube, of the
// colours that can be nearest to a point in it, and every pixel takes the
// colour nearest its own.
//
// A picture of more colours than that (a photo of a few megapixels has
// hundreds of thousands) is counted in cells of the cube, 4 levels a side,
// each keeping how many pixels fall in it and their sums: the median cut
// and the k-means work on the cells' means, and every pixel of a cell takes
// the colour nearest the cell's mean, which is the one colour that leaves
// the least error over the cell's pixels.
//
// Pixels are mapped plainly or by error diffusion with a limited error.
//
// The values stay encoded for the image's gamma, as the picture is seen,
// which is also where the differences that matter to the eye are even.
//
// Also here: the conversions that widen an image's kind.
#include "process/reduce.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <queue>
#include <type_traits>
#include <vector>

#include "image/report.h"
#include "process/pixels.h"

namespace {

constexpr unsigned MaxColors = 32768;
constexpr unsigned RefineRounds = 2;
// Beyond this many colours a picture is counted in cells.
constexpr size_t ExactColors = 65536;

inline uint32_t keyOf(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }

// The count of every colour of a picture, then the map index of each:
// open addressing, half full at most, grown with the colours found, so that
// it stays in the cache when they are few.
class ColorTable {
 public:
  ColorTable() : slots_(static_cast<Slot*>(lcalloc(capacity_ * sizeof(Slot)))) {}
  ~ColorTable() { lfree(slots_); }
  ColorTable(const ColorTable&) = delete;
  ColorTable& operator=(const ColorTable&) = delete;

  void add(uint32_t key, uint32_t n) { slot(key)->value += n; }
  size_t size() const { return filled_; }

  // f(key, value) for every colour counted, in the table's own order.
  template <class F>
  void forEach(F f) const {
    for (size_t i = 0; i < capacity_; i++)
      if (slots_[i].key) f(slots_[i].key - 1, slots_[i].value);
  }

  // The value stored for a colour counted before (its index, once set).
  uint32_t& value(uint32_t key) { return slot(key)->value; }

 private:
  struct Slot {
    uint32_t key;  // colour + 1; 0 for an empty slot
    uint32_t value;
  };
  Slot* slot(uint32_t key) {
    size_t mask = capacity_ - 1;
    size_t i = (key * 0x9E3779B1u) >> 8 & mask;
    while (slots_[i].key && slots_[i].key != key + 1) i = (i + 1) & mask;
    if (!slots_[i].key) {
      slots_[i].key = key + 1;
      if (++filled_ * 2 > capacity_) {
        grow();
        return slot(key);
      }
    }
    return &slots_[i];
  }
  void grow() {
    Slot* old = slots_;
    size_t oldCapacity = capacity_;
    capacity_ *= 2;
    slots_ = static_cast<Slot*>(lcalloc(checkedMul(capacity_, sizeof(Slot))));
    filled_ = 0;
    for (size_t i = 0; i < oldCapacity; i++)
      if (old[i].key) slot(old[i].key - 1)->value = old[i].value;
    lfree(old);
  }

  size_t capacity_ = 4096;
  Slot* slots_;
  size_t filled_ = 0;
};

// The cells of the cube, 64 levels a side, that a picture of many colours
// is counted in: how many pixels fall in each and the sums of their
// components' offsets within the cell (at most 3 each, so that a count
// that fits 32 bits gives sums that do too), side by side so that a pixel
// touches one cache line. The table lives on huge pages: on small ones,
// faulting in its 4 MB would cost more than the counting.
class CellTable {
 public:
  static constexpr unsigned Shift = 2;  // 256 >> Shift levels a side
  static constexpr size_t Cells = size_t{1} << (3 * (8 - Shift));
  static constexpr uint32_t Unset = UINT32_MAX;

  CellTable() : cells_(reinterpret_cast<Cell*>(allocPixels(Cells * sizeof(Cell)))) {}
  ~CellTable() { lfree(cells_); }
  CellTable(const CellTable&) = delete;
  CellTable& operator=(const CellTable&) = delete;

  static uint32_t cellOf(unsigned r, unsigned g, unsigned b) {
    constexpr unsigned Bits = 8 - Shift;
    return (r >> Shift) << (2 * Bits) | (g >> Shift) << Bits | (b >> Shift);
  }

  void add(uint32_t key, uint32_t n) {
    unsigned r = key >> 16, g = key >> 8 & 255, b = key & 255;
    Cell& cell = cells_[cellOf(r, g, b)];
    constexpr unsigned Mask = (1u << Shift) - 1;
    cell.count += n;
    cell.offset[0] += n * (r & Mask);
    cell.offset[1] += n * (g & Mask);
    cell.offset[2] += n * (b & Mask);
  }

  uint32_t count(uint32_t cell) const { return cells_[cell].count; }

  // The mean of the cell's pixels, each component.
  std::array<double, 3> mean(uint32_t cell) const {
    constexpr unsigned Bits = 8 - Shift;
    const Cell& c = cells_[cell];
    unsigned base[3] = {cell >> (2 * Bits) << Shift, (cell >> Bits & ((1u << Bits) - 1)) << Shift,
                        (cell & ((1u << Bits) - 1)) << Shift};
    std::array<double, 3> m;
    for (int i = 0; i < 3; i++) m[i] = base[i] + double(c.offset[i]) / c.count;
    return m;
  }

  // Once the counts are in, each cell's map index is kept in its count.
  uint32_t& index(uint32_t cell) { return cells_[cell].count; }

 private:
  struct Cell {
    uint32_t count;
    uint32_t offset[3];
  };
  Cell* cells_;
};

// The colour (as a key) of every value a one- or two-byte pixel can hold.
void keysOfValues(const Image* image, uint32_t* keys, size_t values) {
  const RGBMap& map = image->rgb;
  for (uint32_t v = 0; v < values; v++) {
    uint32_t i = mapIndex(image, v);
    keys[v] = keyOf(map.red[i] >> 8, map.green[i] >> 8, map.blue[i] >> 8);
  }
}

// Calls f(index of the pixel's colour) for every pixel, after each(key)
// gave the index of every colour that a table of values can hold; for
// pictures whose pixels are read one by one, each(key) is called per pixel.
template <class Each, class Put>
void forEachPixel(const Image* image, Each each, Put put) {
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (image->type == ITRUE) {
    uint32_t last = UINT32_MAX, index = 0;
    for (size_t i = 0; i < n; i++, p += 3) {
      uint32_t key = keyOf(p[0], p[1], p[2]);
      if (key != last) {
        index = each(key);
        last = key;
      }
      put(i, index);
    }
    return;
  }
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<uint32_t> keys(values);
    keysOfValues(image, keys.get(), values);
    // Only the values that occur are looked up.
    Scratch<unsigned char> seen(values);
    if (image->pixlen == 1)
      for (size_t i = 0; i < n; i++) seen[p[i]] = 1;
    else
      for (size_t i = 0; i < n; i++) seen[static_cast<size_t>(p[2 * i]) << 8 | p[2 * i + 1]] = 1;
    Scratch<uint32_t> index(values);
    for (size_t v = 0; v < values; v++)
      if (seen[v]) index[v] = each(keys[v]);
    if (image->pixlen == 1)
      for (size_t i = 0; i < n; i++) put(i, index[p[i]]);
    else
      for (size_t i = 0; i < n; i++)
        put(i, index[static_cast<size_t>(p[2 * i]) << 8 | p[2 * i + 1]]);
    return;
  }
  const RGBMap& map = image->rgb;
  for (size_t i = 0; i < n; i++, p += image->pixlen) {
    uint32_t v = mapIndex(image, memToVal(p, image->pixlen));
    put(i, each(keyOf(map.red[v] >> 8, map.green[v] >> 8, map.blue[v] >> 8)));
  }
}

// Adds the colour of every pixel to the table. A colour table stops, and
// the answer is false, as soon as it holds more than `limit` colours.
template <class Table>
bool countColors(const Image* image, Table& table, size_t limit = SIZE_MAX) {
  auto over = [&] {
    if constexpr (std::is_same_v<Table, ColorTable>)
      return table.size() > limit;
    else
      return false;
  };
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (image->type == ITRUE) {
    // Runs of one colour are counted once.
    uint32_t last = keyOf(p[0], p[1], p[2]), run = 0;
    for (size_t i = 0; i < n; i++, p += 3) {
      uint32_t key = keyOf(p[0], p[1], p[2]);
      if (key != last) {
        table.add(last, run);
        if (over()) return false;
        last = key;
        run = 0;
      }
      run++;
    }
    if (run) table.add(last, run);
    return !over();
  }
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<uint32_t> perValue(values);
    if (image->pixlen == 1)
      for (size_t i = 0; i < n; i++) perValue[p[i]]++;
    else
      for (size_t i = 0; i < n; i++) perValue[static_cast<size_t>(p[2 * i]) << 8 | p[2 * i + 1]]++;
    Scratch<uint32_t> keys(values);
    keysOfValues(image, keys.get(), values);
    for (size_t v = 0; v < values; v++)
      if (perValue[v]) {
        table.add(keys[v], perValue[v]);
        if (over()) return false;
      }
    return true;
  }
  const RGBMap& map = image->rgb;
  for (size_t i = 0; i < n; i++, p += image->pixlen) {
    uint32_t v = mapIndex(image, memToVal(p, image->pixlen));
    table.add(keyOf(map.red[v] >> 8, map.green[v] >> 8, map.blue[v] >> 8), 1);
    if (over()) return false;
  }
  return true;
}

// A colour with the number of pixels it has, or a cell of the cube with
// its pixels: c is then their mean, rounded, and sum the sums of their
// components (single precision keeps a mean to a millionth of a level).
struct Counted {
  unsigned char c[3];
  uint32_t count;
  float sum[3];
};

Counted countedColor(uint32_t key, uint32_t n) {
  Counted k{{static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
             static_cast<unsigned char>(key)},
            n,
            {}};
  for (int c = 0; c < 3; c++) k.sum[c] = static_cast<float>(double(n) * k.c[c]);
  return k;
}

Counted countedCell(const std::array<double, 3>& mean, uint32_t n) {
  Counted k{{}, n, {}};
  for (int c = 0; c < 3; c++) {
    k.c[c] = static_cast<unsigned char>(std::min(255.0, std::floor(mean[c] + 0.5)));
    k.sum[c] = static_cast<float>(mean[c] * n);
  }
  return k;
}

// --- median cut ---------------------------------------------------------------

// Sums over a set of colours, from which its squared error follows (a
// cell counts as its pixels all at its mean: the error inside it is the
// same whichever box it goes to).
struct Sums {
  double w = 0, s[3] = {0, 0, 0}, sq = 0;
  void add(const Counted& k) {
    w += k.count;
    for (int c = 0; c < 3; c++) {
      s[c] += k.sum[c];
      sq += double(k.sum[c]) * k.sum[c] / k.count;
    }
  }
  void add(const Sums& o) {
    w += o.w;
    for (int c = 0; c < 3; c++) s[c] += o.s[c];
    sq += o.sq;
  }
  double error() const {
    if (w == 0) return 0;
    return std::max(0.0, sq - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / w);
  }
};

struct Box {
  size_t begin, end;  // colours [begin, end) of the list
  double error;
  bool operator<(const Box& o) const { return error < o.error; }
};

Box makeBox(const std::vector<Counted>& colors, size_t begin, size_t end) {
  Sums sums;
  for (size_t i = begin; i < end; i++) sums.add(colors[i]);
  return {begin, end, end - begin > 1 ? sums.error() : 0.0};
}

// Splits the box along the component of greatest spread, where the two
// halves keep the least squared error; false when it has one colour.
bool splitBox(std::vector<Counted>& colors, std::vector<Counted>& scratch, const Box& box, Box* low,
              Box* high) {
  double spread[3] = {0, 0, 0};
  {
    double w = 0, s[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (size_t i = box.begin; i < box.end; i++) {
      const Counted& k = colors[i];
      w += k.count;
      for (int c = 0; c < 3; c++) {
        s[c] += k.sum[c];
        sq[c] += double(k.sum[c]) * k.sum[c] / k.count;
      }
    }
    for (int c = 0; c < 3; c++) spread[c] = sq[c] - s[c] * s[c] / w;
  }
  int axis = 0;
  for (int c = 1; c < 3; c++)
    if (spread[c] > spread[axis]) axis = c;
  // Counting sort on the axis, with the sums of each of its levels.
  size_t start[257] = {};
  Sums level[256];
  for (size_t i = box.begin; i < box.end; i++) {
    start[colors[i].c[axis] + 1]++;
    level[colors[i].c[axis]].add(colors[i]);
  }
  for (int v = 0; v < 256; v++) start[v + 1] += start[v];
  scratch.resize(box.end - box.begin);
  {
    size_t at[256];
    std::copy(start, start + 256, at);
    for (size_t i = box.begin; i < box.end; i++) scratch[at[colors[i].c[axis]]++] = colors[i];
  }
  std::copy(scratch.begin(), scratch.end(), colors.begin() + static_cast<ptrdiff_t>(box.begin));
  Sums total;
  for (const Sums& l : level) total.add(l);
  Sums below;
  double best = std::numeric_limits<double>::infinity();
  int cut = -1;
  for (int v = 0; v < 255; v++) {
    if (level[v].w == 0) continue;
    below.add(level[v]);
    if (below.w == total.w) break;
    Sums above = total;
    above.w -= below.w;
    for (int c = 0; c < 3; c++) above.s[c] -= below.s[c];
    above.sq -= below.sq;
    double e = below.error() + above.error();
    if (e < best) {
      best = e;
      cut = v;
    }
  }
  if (cut < 0) return false;
  size_t middle = box.begin + start[cut + 1];
  *low = makeBox(colors, box.begin, middle);
  *high = makeBox(colors, middle, box.end);
  return true;
}

// The means of at most `count` boxes of the colours (which it reorders).
std::vector<std::array<double, 3>> medianCut(std::vector<Counted>& colors, unsigned count) {
  std::priority_queue<Box> queue;
  std::vector<Box> done;
  queue.push(makeBox(colors, 0, colors.size()));
  std::vector<Counted> scratch;
  while (queue.size() + done.size() < count && !queue.empty()) {
    Box box = queue.top();
    queue.pop();
    Box low, high;
    if (box.error <= 0 || !splitBox(colors, scratch, box, &low, &high)) {
      done.push_back(box);
      continue;
    }
    queue.push(low);
    queue.push(high);
  }
  for (; !queue.empty(); queue.pop()) done.push_back(queue.top());
  std::sort(done.begin(), done.end(), [](const Box& a, const Box& b) { return a.begin < b.begin; });
  std::vector<std::array<double, 3>> means;
  for (const Box& box : done) {
    Sums sums;
    for (size_t i = box.begin; i < box.end; i++) sums.add(colors[i]);
    means.push_back({sums.s[0] / sums.w, sums.s[1] / sums.w, sums.s[2] / sums.w});
  }
  return means;
}

// --- nearest colour -------------------------------------------------------------

// For each cell of the cube (16 levels a side, or 32 for large palettes),
// the colours of a palette that can be nearest to some point in it: those
// no farther from the cell than the farthest point of the cell is from the
// colour whose farthest point is nearest.
class Nearest {
 public:
  explicit Nearest(const std::vector<std::array<double, 3>>& palette)
      : shift_(palette.size() > 1024 ? 5 : 4) {
    size_t k = palette.size();
    for (const auto& p : palette)
      palette_.push_back(
          {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
    unsigned side = 256 >> shift_, cells = side * side * side;
    first_.resize(cells + 1);
    // The squared distances along one axis from each slab of cells to each
    // colour, nearest and farthest point; a cell's are the sums of its
    // three slabs'.
    std::vector<float> nearAxis[3], farAxis[3], near(k), far(k);
    float width = static_cast<float>((1u << shift_) - 1);
    for (int c = 0; c < 3; c++) {
      nearAxis[c].resize(side * k);
      farAxis[c].resize(side * k);
      for (unsigned at = 0; at < side; at++) {
        float a = static_cast<float>(at << shift_), b = a + width;
        for (size_t i = 0; i < k; i++) {
          float v = palette_[i][c];
          float d = std::max(std::max(a - v, v - b), 0.0f);
          float f = std::max(v - a, b - v);
          nearAxis[c][at * k + i] = d * d;
          farAxis[c][at * k + i] = f * f;
        }
      }
    }
    for (unsigned cell = 0; cell < cells; cell++) {
      const size_t at[3] = {cell / (side * side) * k, cell / side % side * k, cell % side * k};
      const float *n0 = &nearAxis[0][at[0]], *n1 = &nearAxis[1][at[1]], *n2 = &nearAxis[2][at[2]];
      const float *f0 = &farAxis[0][at[0]], *f1 = &farAxis[1][at[1]], *f2 = &farAxis[2][at[2]];
      for (size_t i = 0; i < k; i++) {
        near[i] = n0[i] + n1[i] + n2[i];
        far[i] = f0[i] + f1[i] + f2[i];
      }
      float bound = *std::min_element(far.begin(), far.end());
      first_[cell] = static_cast<uint32_t>(list_.size());
      for (size_t i = 0; i < k; i++)
        if (near[i] <= bound) list_.push_back(static_cast<uint32_t>(i));
    }
    first_[cells] = static_cast<uint32_t>(list_.size());
  }

  unsigned find(int r, int g, int b) const {
    unsigned side = 256 >> shift_;
    unsigned cell =
        ((static_cast<unsigned>(r) >> shift_) * side + (static_cast<unsigned>(g) >> shift_)) *
            side +
        (static_cast<unsigned>(b) >> shift_);
    unsigned best = 0;
    float bestDist = std::numeric_limits<float>::infinity();
    for (uint32_t j = first_[cell]; j < first_[cell + 1]; j++) {
      const auto& p = palette_[list_[j]];
      float dr = static_cast<float>(r) - p[0], dg = static_cast<float>(g) - p[1],
            db = static_cast<float>(b) - p[2];
      float d = dr * dr + dg * dg + db * db;
      if (d < bestDist) {
        bestDist = d;
        best = list_[j];
      }
    }
    return best;
  }

 private:
  unsigned shift_;
  std::vector<std::array<float, 3>> palette_;
  std::vector<uint32_t> first_;
  std::vector<uint32_t> list_;
};

// Rounds of k-means over the counted colours from the median cut's means.
void refine(const std::vector<Counted>& colors, std::vector<std::array<double, 3>>& means) {
  for (unsigned round = 0; round < RefineRounds; round++) {
    std::vector<Sums> sums(means.size());
    {
      const Nearest nearest(means);
      for (const Counted& k : colors) sums[nearest.find(k.c[0], k.c[1], k.c[2])].add(k);
    }
    for (size_t i = 0; i < means.size(); i++)
      if (sums[i].w > 0)
        for (int c = 0; c < 3; c++) means[i][c] = sums[i].s[c] / sums[i].w;
  }
  for (auto& m : means)
    for (double& c : m) c = std::min(255.0, std::floor(c + 0.5));
}

// --- mapping --------------------------------------------------------------------

template <unsigned OutLen>
inline void putIndex(unsigned char* p, unsigned index) {
  // Two-byte indexes are stored high byte first, the order in which two-byte pixels are read here.
  if constexpr (OutLen == 1) {
    p[0] = static_cast<unsigned char>(index);
  } else {
    p[0] = static_cast<unsigned char>(index >> 8);
    p[1] = static_cast<unsigned char>(index);
  }
}

// Every pixel through indexOf(key), the map index of a colour.
template <unsigned OutLen, class IndexOf>
void mapPlain(const Image* image, Image* result, IndexOf indexOf) {
  unsigned char* out = result->data;
  forEachPixel(image, indexOf,
               [&](size_t i, uint32_t index) { putIndex<OutLen>(out + i * OutLen, index); });
}

// The 8-bit colours of one source row, for the error row.
class RowReader {
 public:
  // Prepares a table of three bytes for each value of a one- or two-byte pixel. For true colour
  // and wider pixels the table stays null, and pixel() reads or converts the colour directly.
  explicit RowReader(const Image* image) : image_(image) {
    if (image->type == IRGB) {
      size_t values = pixelValueCount(image->pixlen);
      if (values) {
        rgbOfValue_ = static_cast<unsigned char*>(lmalloc(3 * values));
        for (uint32_t v = 0; v < values; v++) colorOf(v, rgbOfValue_ + 3 * static_cast<size_t>(v));
      }
    }
  }
  ~RowReader() { lfree(rgbOfValue_); }
  RowReader(const RowReader&) = delete;
  RowReader& operator=(const RowReader&) = delete;

  // Source colour of pixel x of row y.
  const unsigned char* pixel(unsigned x, unsigned y, unsigned char* scratch) const {
    // The result points into the image, the table or scratch, so the caller must not free it, and
    // must use it before passing the same scratch again.
    size_t at = (static_cast<size_t>(y) * image_->width + x) * image_->pixlen;
    const unsigned char* p = image_->data + at;
    if (image_->type == ITRUE) return p;
    if (rgbOfValue_) {
      uint32_t v = image_->pixlen == 1 ? p[0] : static_cast<uint32_t>(p[0]) << 8 | p[1];
      return rgbOfValue_ + 3 * static_cast<size_t>(v);
    }
    colorOf(memToVal(p, image_->pixlen), scratch);
    return scratch;
  }

 private:
  void colorOf(uint32_t v, unsigned char* out) const {
    uint32_t i = mapIndex(image_, v);
    out[0] = static_cast<unsigned char>(image_->rgb.red[i] >> 8);
    out[1] = static_cast<unsigned char>(image_->rgb.green[i] >> 8);
    out[2] = static_cast<unsigned char>(image_->rgb.blue[i] >> 8);
  }
  const Image* image_;
  unsigned char* rgbOfValue_ = nullptr;
};

// Error diffusion tables for one call: the error is limited, the more
// tightly the more colours there are, so that the noise stays low where
// the colours are close.
struct ErrorTables {
  // The parts of an error that go right, below, below left and below right, in that order.
  int share7[511], share5[511], share3[511], share1[511];  // indexed by error + 255
};

void makeErrorTables(ErrorTables* t, unsigned k) {
  // The more colours there are, the smaller the error passed on: the limit is 256 for 1 colour,
  // which cuts nothing, 73 for 16 and 21 for 256.
  int limit = static_cast<int>(256 / std::pow(static_cast<double>(k), 0.45));
  for (int e = -255; e <= 255; e++) {
    int c = std::clamp(e, -limit, limit);
    // Integer division drops fractions towards zero, so the four shares may add up to less than
    // the error: 10 is passed on as 4 + 3 + 1 + 0.
    t->share7[e + 255] = c * 7 / 16;
    t->share5[e + 255] = c * 5 / 16;
    t->share3[e + 255] = c * 3 / 16;
    t->share1[e + 255] = c / 16;
  }
}

// find(r, g, b): the map index for a colour.
template <unsigned OutLen, class Find>
void mapDithered(const Image* image, Image* result, Find find,
                 const std::vector<std::array<double, 3>>& palette) {
  unsigned width = image->width, height = image->height;
  ErrorTables tables;
  makeErrorTables(&tables, static_cast<unsigned>(palette.size()));
  // Entry j + 1 belongs to column j; entries 0 and width + 1 are spares.
  Scratch<int32_t> row(checkedMul(static_cast<size_t>(width) + 2, 3));
  RowReader reader(image);
  unsigned char scratch[3];
  if (height > 0) {
    for (unsigned x = 0; x < width; x++) {
      const unsigned char* s = reader.pixel(x, 0, scratch);
      for (int c = 0; c < 3; c++) row[3 * (static_cast<size_t>(x) + 1) + c] = s[c];
    }
  }
  unsigned char* out = result->data;
  for (unsigned y = 0; y < height; y++) {
    int32_t* e0 = row.get() + 3;  // column 0
    int cur[3] = {e0[0], e0[1], e0[2]};
    e0[0] = e0[1] = e0[2] = 0;
    bool below = y + 1 < height;  // the last row's values for below are never used
    for (unsigned x = 0; x < width; x++, out += OutLen) {
      int rgb[3];
      for (int c = 0; c < 3; c++) rgb[c] = std::clamp(cur[c], 0, 255);
      unsigned index = find(rgb[0], rgb[1], rgb[2]);
      putIndex<OutLen>(out, index);
      const unsigned char* src = below ? reader.pixel(x, y + 1, scratch) : nullptr;
      int32_t* here = row.get() + 3 * (static_cast<size_t>(x) + 1);
      for (int c = 0; c < 3; c++) {
        int e = rgb[c] - static_cast<int>(palette[index][c]) + 255;
        cur[c] = here[3 + c] + tables.share7[e];
        here[3 + c] = tables.share1[e];
        here[c] += (src ? src[c] : 0) + tables.share5[e];
        here[c - 3] += tables.share3[e];
      }
    }
  }
}

}  // namespace

Image* reduce(Image* image, unsigned colors, int dither, int verbose) {
  announce("reduce");
  colors = std::min(colors, MaxColors);
  if (colors == 0) colors = 1;  // callers pass at least one
  if (image->type == IBITMAP) return image;
  if (image->type == IRGB && image->rgb.used <= colors) return image;
  if (image->type == ITRUE && image->pixlen != 3) {
    message(MsgKind::Problem, "reduce: true color image has strange pixel length?\n");
    return image;
  }
  if (image->type != IRGB && image->type != ITRUE) return image;

  if (verbose) {
    if (image->type == IRGB)
      message(MsgKind::Info, "  Reducing RGB image color usage to %d colors...",
              static_cast<int>(colors));
    else
      message(MsgKind::Info, "  Converting true color image to RGB image with %d colors...",
              static_cast<int>(colors));
  }
  // The colours exactly while they are few, else the cells of the cube.
  ColorTable table;
  std::unique_ptr<CellTable> cells;
  std::vector<Counted> counted;
  if (countColors(image, table, ExactColors)) {
    table.forEach([&](uint32_t key, uint32_t n) { counted.push_back(countedColor(key, n)); });
  } else {
    cells = std::make_unique<CellTable>();
    countColors(image, *cells);
    size_t filled = 0;
    for (uint32_t cell = 0; cell < CellTable::Cells; cell++) filled += cells->count(cell) != 0;
    counted.reserve(filled);
    for (uint32_t cell = 0; cell < CellTable::Cells; cell++)
      if (uint32_t n = cells->count(cell)) counted.push_back(countedCell(cells->mean(cell), n));
  }
  std::vector<std::array<double, 3>> palette;
  bool exact = !cells && counted.size() <= colors;
  if (exact) {
    // The hash table's order is its own: the colours go by their values.
    std::sort(counted.begin(), counted.end(), [](const Counted& a, const Counted& b) {
      return keyOf(a.c[0], a.c[1], a.c[2]) < keyOf(b.c[0], b.c[1], b.c[2]);
    });
    for (const Counted& k : counted)
      palette.push_back({double(k.c[0]), double(k.c[1]), double(k.c[2])});
  } else {
    palette = medianCut(counted, colors);
    refine(counted, palette);
  }
  auto k = static_cast<unsigned>(std::max<size_t>(palette.size(), 1));
  if (palette.empty()) palette.push_back({0, 0, 0});

  Image* result = newRGBImage(image->width, image->height, colorsToDepth(k));
  result->title = derivedTitle(image->title, "%s (%d colors)", static_cast<int>(k));
  result->gamma = image->gamma;
  RGBMap& map = result->rgb;
  for (unsigned i = 0; i < k; i++) {
    map.red[i] = static_cast<unsigned short>(palette[i][0] * 257);
    map.green[i] = static_cast<unsigned short>(palette[i][1] * 257);
    map.blue[i] = static_cast<unsigned short>(palette[i][2] * 257);
  }
  map.used = k;
  map.compressed = 1;

  // Each colour's (or cell's) index, then every pixel through it.
  std::unique_ptr<Nearest> nearest;
  if (exact) {
    uint32_t i = 0;
    for (const Counted& c : counted) table.value(keyOf(c.c[0], c.c[1], c.c[2])) = i++;
  } else {
    nearest = std::make_unique<Nearest>(palette);
    if (cells) {
      for (uint32_t cell = 0; cell < CellTable::Cells; cell++) {
        uint32_t& slot = cells->index(cell);
        if (slot == 0) {
          slot = CellTable::Unset;
          continue;
        }
        Counted mean = countedCell(cells->mean(cell), slot);
        slot = nearest->find(mean.c[0], mean.c[1], mean.c[2]);
      }
    } else {
      for (const Counted& c : counted)
        table.value(keyOf(c.c[0], c.c[1], c.c[2])) = nearest->find(c.c[0], c.c[1], c.c[2]);
    }
  }
  // A cell no pixel fell in (met only by diffused errors) takes the colour
  // nearest its middle.
  auto cellIndex = [&](unsigned r, unsigned g, unsigned b) {
    uint32_t& slot = cells->index(CellTable::cellOf(r, g, b));
    if (slot == CellTable::Unset) {
      constexpr unsigned Half = 1u << CellTable::Shift >> 1, Low = ~((1u << CellTable::Shift) - 1);
      slot = nearest->find(static_cast<int>((r & Low) + Half), static_cast<int>((g & Low) + Half),
                           static_cast<int>((b & Low) + Half));
    }
    return slot;
  };

  if (dither && !exact) {
    if (verbose) {
      message(MsgKind::Info,
              "\n  (Using color dithering to reduce the impact of restricted colors)...");
    }
    auto find = [&](int r, int g, int b) -> unsigned {
      if (cells) return cellIndex(r, g, b);
      return nearest->find(r, g, b);
    };
    if (result->pixlen == 1)
      mapDithered<1>(image, result, find, palette);
    else
      mapDithered<2>(image, result, find, palette);
  } else {
    auto indexOf = [&](uint32_t key) -> uint32_t {
      if (cells) return cellIndex(key >> 16, key >> 8 & 255, key & 255);
      return table.value(key);
    };
    if (result->pixlen == 1)
      mapPlain<1>(image, result, indexOf);
    else
      mapPlain<2>(image, result, indexOf);
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}

// --- kind conversions -----------------------------------------------------------

Image* expandtotrue(Image* image) {
  announce("expandtotrue");
  if (image->type == ITRUE) return image;
  Image* result = newTrueImage(image->width, image->height);
  result->title = dupString(image->title);
  size_t n = static_cast<size_t>(image->width) * image->height;
  unsigned char* out = result->data;
  const RGBMap& map = image->rgb;
  if (image->type == IBITMAP) {
    // A bitmap's colours are shown as they are: encoded for the display.
    result->gamma = image->gamma > 0.0f ? image->gamma : 2.2f;
    unsigned char colors[2][3];
    for (int i = 0; i < 2; i++) {
      colors[i][0] = static_cast<unsigned char>(map.red[i] >> 8);
      colors[i][1] = static_cast<unsigned char>(map.green[i] >> 8);
      colors[i][2] = static_cast<unsigned char>(map.blue[i] >> 8);
    }
    size_t rowBytes = bitmapRowBytes(image->width);
    for (unsigned y = 0; y < image->height; y++) {
      const unsigned char* row = image->data + y * rowBytes;
      for (unsigned x = 0; x < image->width; x++, out += 3)
        std::memcpy(out, colors[(row[x >> 3] >> (7 - (x & 7))) & 1], 3);
    }
    return result;
  }
  result->gamma = image->gamma;
  const unsigned char* p = image->data;
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<unsigned char> rgbOf(3 * values);
    for (uint32_t v = 0; v < values; v++) {
      uint32_t i = mapIndex(image, v);
      rgbOf[3 * v] = static_cast<unsigned char>(map.red[i] >> 8);
      rgbOf[3 * v + 1] = static_cast<unsigned char>(map.green[i] >> 8);
      rgbOf[3 * v + 2] = static_cast<unsigned char>(map.blue[i] >> 8);
    }
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++, out += 3) std::memcpy(out, &rgbOf[3 * p[i]], 3);
    } else {
      for (size_t i = 0; i < n; i++, p += 2, out += 3)
        std::memcpy(out, &rgbOf[3 * (static_cast<size_t>(p[0]) << 8 | p[1])], 3);
    }
    return result;
  }
  for (size_t i = 0; i < n; i++, p += image->pixlen, out += 3) {
    uint32_t v = mapIndex(image, memToVal(p, image->pixlen));
    out[0] = static_cast<unsigned char>(map.red[v] >> 8);
    out[1] = static_cast<unsigned char>(map.green[v] >> 8);
    out[2] = static_cast<unsigned char>(map.blue[v] >> 8);
  }
  return result;
}

Image* expandbittoirgb(Image* image, unsigned depth) {
  announce("expandbittoirgb");
  // Any other kind of image is returned unchanged. For a bitmap the pixel values stay 0 and 1, and
  // the two map entries are copied to match.
  if (image->type != IBITMAP) return image;
  Image* result = newRGBImage(image->width, image->height, depth);
  result->title = dupString(image->title);
  result->gamma = image->gamma;
  for (unsigned i = 0; i < 2 && i < result->rgb.size; i++) {
    result->rgb.red[i] = image->rgb.red[i];
    result->rgb.green[i] = image->rgb.green[i];
    result->rgb.blue[i] = image->rgb.blue[i];
  }
  result->rgb.used = 2;
  size_t rowBytes = bitmapRowBytes(image->width);
  unsigned len = result->pixlen;
  unsigned char* out = result->data;
  for (unsigned y = 0; y < image->height; y++) {
    const unsigned char* row = image->data + y * rowBytes;
    for (unsigned x = 0; x < image->width; x++, out += len)
      valToMem((row[x >> 3] >> (7 - (x & 7))) & 1, out, len);
  }
  return result;
}

Image* expandirgbdepth(Image* image, int depth) {
  announce("expandirgb");
  if (image->type == ITRUE) return image;
  if (image->type == IBITMAP) return expandbittoirgb(image, static_cast<unsigned>(depth));
  Image* result = newRGBImage(image->width, image->height, static_cast<unsigned>(depth));
  result->title = dupString(image->title);
  result->gamma = image->gamma;
  // Limited by both maps, so the copies neither read past the source's entries nor write past the
  // result's.
  unsigned used = std::min(mapUsed(image), result->rgb.size);
  std::memcpy(result->rgb.red, image->rgb.red, used * sizeof(unsigned short));
  std::memcpy(result->rgb.green, image->rgb.green, used * sizeof(unsigned short));
  std::memcpy(result->rgb.blue, image->rgb.blue, used * sizeof(unsigned short));
  result->rgb.used = used;
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  unsigned char* out = result->data;
  unsigned from = image->pixlen, to = result->pixlen;
  if (from == to) {
    std::memcpy(out, p, checkedMul(n, to));
  } else if (from == 1 && to == 2) {
    for (size_t i = 0; i < n; i++, out += 2) {
      // Two-byte pixels have the high byte first, so a one-byte value goes second and keeps its
      // number.
      out[0] = 0;
      out[1] = p[i];
    }
  } else {
    for (size_t i = 0; i < n; i++, p += from, out += to) valToMem(memToVal(p, from), out, to);
  }
  return result;
}
