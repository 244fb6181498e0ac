// Colour reduction. The colours are chosen by a variance-driven median cut
// over a histogram of 15-bit colours (5 bits a component); box statistics
// come from each box's per-component projections, and only the cut walks
// histogram cells. The pixels are then mapped through a lookup table of
// 15-bit colours, plainly or by error diffusion with a limited error and a
// cached nearest-colour search for colours that fall outside every box.
//
// Also here: the conversions that widen an image's kind.
#include "process/reduce.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "image/report.h"
#include "process/adjust.h"
#include "process/pixels.h"

namespace {

// One cell for each 15-bit colour: 32 levels each of red, green and blue, 32 x 32 x 32.
constexpr unsigned HistSize = 32768;
// Keeps every colour index at 32767 or below, so it fits two bytes and cannot be mistaken for
// Unknown.
constexpr unsigned MaxColors = 32768;
// Marks a lookup cell that no box covers; mapDithered replaces it with the nearest colour when the
// cell is first needed.
constexpr uint16_t Unknown = 0xFFFF;

// Counts are 64-bit so that no image size can wrap them.
struct Box {
  float weightedvar;  // 0: not to be cut
  float mean[3];      // mean 5-bit level of red, green, blue
  uint64_t weight;    // pixels in the box
  // For each component, the box's pixels at each 5-bit level. Within the bounds each of the three
  // projections adds up to weight, which BoxStats relies on.
  uint64_t freq[3][32];
  int low[3];   // inclusive
  int high[3];  // exclusive
};

// The state of one median cut: the histogram of 15-bit colours of the image
// being reduced, and its number of pixels.
struct MedianCut {
  // Borrowed from reduce, which owns the table for the length of the call.
  uint64_t* histogram;
  uint64_t npixels;
};

// Packs the top five bits of each 16-bit component as red << 10, green << 5, blue.
inline unsigned cellOfMap(unsigned short r, unsigned short g, unsigned short b) {
  return static_cast<unsigned>((r & 0xF800) >> 1 | (g & 0xF800) >> 6 | b >> 11);
}

// The same layout from 8-bit components, so both kinds of image share one histogram and lookup
// table. (255, 128, 8) has levels 31, 16 and 1 and gives 31744 + 512 + 1 = 32257.
inline unsigned cellOfBytes(unsigned r, unsigned g, unsigned b) {
  return (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
}

// The 15-bit cell of every value a one- or two-byte pixel can hold.
void cellsOfValues(const Image* image, uint16_t* cells, size_t values) {
  const RGBMap& map = image->rgb;
  for (uint32_t v = 0; v < values; v++) {
    uint32_t i = mapIndex(image, v);
    cells[v] = static_cast<uint16_t>(cellOfMap(map.red[i], map.green[i], map.blue[i]));
  }
}

// Counts the pixels of every 15-bit colour into `hist`.
void countCells(const Image* image, uint64_t* hist) {
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (image->type == ITRUE) {
    for (size_t i = 0; i < n; i++, p += 3) hist[cellOfBytes(p[0], p[1], p[2])]++;
    return;
  }
  const RGBMap& map = image->rgb;
  // Counting by pixel value first means the colour map is consulted once per possible value
  // instead of once per pixel.
  if (size_t values = pixelValueCount(image->pixlen)) {
    // Count values first, then fold them into cells.
    Scratch<uint64_t> perValue(values);
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++) perValue[p[i]]++;
    } else {
      for (size_t i = 0; i < n; i++, p += 2) perValue[static_cast<size_t>(p[0]) << 8 | p[1]]++;
    }
    Scratch<uint16_t> cells(values);
    cellsOfValues(image, cells.get(), values);
    // Several values may share a cell, so the counts are added, not assigned.
    for (size_t v = 0; v < values; v++) hist[cells[v]] += perValue[v];
    return;
  }
  for (size_t i = 0; i < n; i++, p += image->pixlen) {
    uint32_t v = mapIndex(image, memToVal(p, image->pixlen));
    hist[cellOfMap(map.red[v], map.green[v], map.blue[v])]++;
  }
}

// Fills the histogram and the first box's projections from it. countCells only adds, so the
// histogram must be zero on entry. Bounds and weight are left for CutBoxes to set.
void QuantHistogram(const MedianCut& cut, const Image* image, Box* box) {
  std::memset(box->freq, 0, sizeof(box->freq));
  countCells(image, cut.histogram);
  for (unsigned c = 0; c < HistSize; c++) {
    uint64_t h = cut.histogram[c];
    if (!h) continue;
    box->freq[0][c >> 10] += h;
    box->freq[1][(c >> 5) & 31] += h;
    box->freq[2][c & 31] += h;
  }
}

// Sets the mean of each component and the summed squared deviation over all three, from the
// projections alone, as sum(i * i * f) - mean * mean * weight. Ten pixels at level 2 and ten at
// level 6: mean 4, 400 - 16 x 20 = 80, which is 20 pixels each 2 away. An empty box gets variance
// 0 and is therefore not cut.
void BoxStats(const MedianCut& cut, Box* box) {
  if (box->weight == 0) {
    box->weightedvar = 0;
    return;
  }
  float weightedvar = 0;
  for (int c = 0; c < 3; c++) {
    uint64_t s1 = 0, s2 = 0;
    for (int i = box->low[c]; i < box->high[c]; i++) {
      uint64_t f = box->freq[c][i];
      s1 += static_cast<uint64_t>(i) * f;
      s2 += static_cast<uint64_t>(i * i) * f;
    }
    double weight = static_cast<double>(box->weight);
    float mean = static_cast<float>(static_cast<double>(s1) / weight);
    box->mean[c] = mean;
    double m = mean;
    weightedvar = static_cast<float>(weightedvar + (static_cast<double>(s2) - m * m * weight));
  }
  // Boxes of middle lightness count in full, dark ones down to 0.6, light
  // ones down to 0.8; the lightness is taken at the box's lower corner.
  int lo = std::min({box->low[0], box->low[1], box->low[2]});
  int hi = std::max({box->low[0], box->low[1], box->low[2]});
  double lightness = (lo + hi) / 2.0;
  double f = lightness <= 15.5 ? 0.6 + 0.4 * lightness / 15.5 : 0.8 + 0.2 * (31 - lightness) / 15.5;
  // The division by the image's pixel count is the same for every box, so it scales the values
  // without changing which box is greatest. It cannot divide by zero, since an empty box has
  // already returned.
  box->weightedvar = static_cast<float>(weightedvar * f / static_cast<double>(cut.npixels));
}

// On entry both halves still carry the parent's projections, with the cut already in their bounds.
// Only the lower half's cells are walked: its counts are rebuilt and the same amounts taken from
// the upper half, which leaves the upper half's own counts.
void UpdateFrequencies(const MedianCut& cut, Box* lower, Box* upper) {
  std::memset(lower->freq, 0, sizeof(lower->freq));
  for (int r = lower->low[0]; r < lower->high[0]; r++) {
    for (int g = lower->low[1]; g < lower->high[1]; g++) {
      const uint64_t* row = cut.histogram + (r << 10 | g << 5);
      for (int b = lower->low[2]; b < lower->high[2]; b++) {
        uint64_t h = row[b];
        if (!h) continue;
        lower->freq[0][r] += h;
        lower->freq[1][g] += h;
        lower->freq[2][b] += h;
        upper->freq[0][r] -= h;
        upper->freq[1][g] -= h;
        upper->freq[2][b] -= h;
      }
    }
  }
  // Trims empty levels from the ends of each range. No counted colour is lost, so each colour in
  // the image still lies in some box, but cells trimmed away belong to none; those are the ones
  // dithering can find Unknown.
  for (Box* box : {lower, upper}) {
    for (int c = 0; c < 3; c++) {
      int lo = box->low[c], hi = box->high[c];
      while (lo < hi && box->freq[c][lo] == 0) lo++;
      while (hi > lo && box->freq[c][hi - 1] == 0) hi--;
      if (lo < hi) {  // an empty projection keeps its bounds
        box->low[c] = lo;
        box->high[c] = hi;
      }
    }
  }
}

// Looks for the best cut of the box along component c and builds both halves. Returns 0 when the
// range is a single level or when one half would be empty; the halves are then not usable. The box
// itself is not changed, so CutBox can try all three components on it.
int FindCutpoint(const MedianCut& mc, const Box* box, int c, Box* lower, Box* upper) {
  if (box->low[c] + 1 == box->high[c]) return 0;
  float mean = box->mean[c];
  // Only levels between the midpoint of low and mean and the midpoint of mean and high are tried.
  // With low 0, high 32 and mean 10 that is 5 to 21.
  int from = static_cast<int>((mean + static_cast<float>(box->low[c])) / 2);
  int to = static_cast<int>((mean + static_cast<float>(box->high[c])) / 2);
  uint64_t lowweight = 0;
  for (int i = box->low[c]; i < from; i++) lowweight += box->freq[c][i];
  double weight = static_cast<double>(box->weight);
  double em = 0, best = -1;
  int cut = from;
  // If no level gets a score, this start value leaves the upper half without weight and the cut is
  // refused below.
  uint64_t optweight = box->weight;
  for (int i = from; i <= to; i++) {
    lowweight += box->freq[c][i];
    // From here on the upper half would be empty and the score below would divide by zero.
    if (lowweight == box->weight) break;
    em += static_cast<double>(static_cast<uint64_t>(i) * box->freq[c][i]) / weight;
    double d = mean - em;
    double v =
        static_cast<double>(lowweight) / static_cast<double>(box->weight - lowweight) * d * d;
    if (v > best) {
      best = v;
      cut = i;
      optweight = lowweight;
    }
  }
  // Level i goes to the lower half, and high is exclusive while low is inclusive, so one number
  // past i serves both.
  cut++;
  *lower = *box;
  *upper = *box;
  lower->weight = optweight;
  upper->weight = box->weight - optweight;
  if (lower->weight == 0 || upper->weight == 0) return 0;
  lower->high[c] = cut;
  upper->low[c] = cut;
  // The order matters: the bounds must be set before the projections are split, and BoxStats needs
  // the new weights, bounds and projections.
  UpdateFrequencies(mc, lower, upper);
  BoxStats(mc, lower);
  BoxStats(mc, upper);
  return 1;
}

// Tries a cut along each component and keeps the pair whose halves have the smallest summed
// variance. On success the lower half replaces the box and the upper one goes to freeBox; on
// failure freeBox is untouched.
int CutBox(const MedianCut& cut, Box* box, Box* freeBox) {
  if (box->weightedvar == 0 || box->weight == 0) {
    box->weightedvar = 0;
    return 0;
  }
  Box halves[3][2];
  float score[3];
  for (int c = 0; c < 3; c++) {
    if (FindCutpoint(cut, box, c, &halves[c][0], &halves[c][1]))
      score[c] = halves[c][0].weightedvar + halves[c][1].weightedvar;
    else
      score[c] = std::numeric_limits<float>::infinity();
  }
  int which = 0;
  // The strict comparison settles ties in favour of the earlier component, red before green before
  // blue.
  for (int c = 1; c < 3; c++)
    if (score[c] < score[which]) which = c;
  if (score[which] == std::numeric_limits<float>::infinity()) {
    // With variance 0 GreatestVariance will not pick this box again; without it CutBoxes would
    // keep trying the same box forever.
    box->weightedvar = 0;
    return 0;
  }
  *box = halves[which][0];
  *freeBox = halves[which][1];
  return 1;
}

// Returns the first box with the greatest variance, or n when no box has a variance above 0.
// CutBoxes takes n as the signal to stop.
unsigned GreatestVariance(const Box* boxes, unsigned n) {
  float best = 0;
  unsigned which = n;
  for (unsigned i = 0; i < n; i++) {
    if (boxes[i].weightedvar > best) {
      best = boxes[i].weightedvar;
      which = i;
    }
  }
  return which;
}

// Repeatedly cuts the box of greatest variance until there are count boxes or nothing is left to
// cut. The projections of boxes[0] must already come from QuantHistogram. Returns the number of
// boxes made, which is at least 1 and may be below count.
unsigned CutBoxes(const MedianCut& cut, Box* boxes, unsigned count) {
  for (int c = 0; c < 3; c++) {
    boxes[0].low[c] = 0;
    boxes[0].high[c] = 32;
  }
  boxes[0].weight = cut.npixels;
  BoxStats(cut, &boxes[0]);
  unsigned k = 1;
  while (k < count) {
    unsigned i = GreatestVariance(boxes, k);
    if (i == k) break;
    // k grows only on success; a failed cut has set the box's variance to 0, so the loop still
    // moves towards its end.
    if (CutBox(cut, &boxes[i], &boxes[k])) k++;
  }
  return k;
}

// Boxes come from successive cuts and do not overlap, so no cell is written by two of them.
void SetRGBmap(unsigned index, const Box* box, uint16_t* lookup) {
  for (int r = box->low[0]; r < box->high[0]; r++)
    for (int g = box->low[1]; g < box->high[1]; g++)
      for (int b = box->low[2]; b < box->high[2]; b++)
        lookup[r << 10 | g << 5 | b] = static_cast<uint16_t>(index);
}

void ComputeRGBMap(const Box* boxes, unsigned k, uint16_t* lookup, int dither) {
  // Diffused errors can push a pixel to a colour the image does not contain, so uncovered cells
  // must be recognisable. Plain mapping looks up only colours that were counted, and each of those
  // lies in a box.
  if (dither) std::fill(lookup, lookup + HistSize, Unknown);
  for (unsigned i = 0; i < k; i++) SetRGBmap(i, &boxes[i], lookup);
}

// --- mapping ------------------------------------------------------------------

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

// OutLen must equal result->pixlen. Being a template argument, it fixes the index width outside
// the pixel loops.
template <unsigned OutLen>
void mapPlain(const Image* image, Image* result, const uint16_t* lookup) {
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  unsigned char* out = result->data;
  if (image->type == ITRUE) {
    for (size_t i = 0; i < n; i++, p += 3, out += OutLen)
      putIndex<OutLen>(out, lookup[cellOfBytes(p[0], p[1], p[2])]);
    return;
  }
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<uint16_t> indexOf(values);
    cellsOfValues(image, indexOf.get(), values);
    // The table is converted in place from value to cell into value to colour index, leaving one
    // read per pixel.
    for (size_t v = 0; v < values; v++) indexOf[v] = lookup[indexOf[v]];
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++, out += OutLen) putIndex<OutLen>(out, indexOf[p[i]]);
    } else {
      for (size_t i = 0; i < n; i++, p += 2, out += OutLen)
        putIndex<OutLen>(out, indexOf[static_cast<size_t>(p[0]) << 8 | p[1]]);
    }
    return;
  }
  const RGBMap& map = image->rgb;
  for (size_t i = 0; i < n; i++, p += image->pixlen, out += OutLen) {
    uint32_t v = mapIndex(image, memToVal(p, image->pixlen));
    putIndex<OutLen>(out, lookup[cellOfMap(map.red[v], map.green[v], map.blue[v])]);
  }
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

// Error diffusion tables for one call.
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

// Error diffusion with one row of storage, each row running left to right. Entries from the
// current column onwards hold source plus error for this row, while those behind it already
// collect the next row. The lookup table is completed along the way, so it is not const.
template <unsigned OutLen>
void mapDithered(const Image* image, Image* result, uint16_t* lookup, unsigned k) {
  unsigned width = image->width, height = image->height;
  ErrorTables tables;
  makeErrorTables(&tables, k);
  // One entry for each cube of 32 x 32 x 32 colours, 8 x 8 x 8 in all. Zero-filled, so a count of
  // 0 means not yet built.
  Scratch<NearCell> cache(512);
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
  const RGBMap& map = result->rgb;
  unsigned char* out = result->data;
  for (unsigned y = 0; y < height; y++) {
    int32_t* e0 = row.get() + 3;  // column 0
    int cur[3] = {e0[0], e0[1], e0[2]};
    // Column 0 has no left neighbour to overwrite its used value, so it is cleared before the next
    // row's values are added.
    e0[0] = e0[1] = e0[2] = 0;
    bool below = y + 1 < height;  // the last row's values for below are never used
    for (unsigned x = 0; x < width; x++, out += OutLen) {
      int rgb[3];
      // Clamping keeps the cell index in range and the error within -255 to 255, the span of the
      // tables. What lies beyond the range is not passed on.
      for (int c = 0; c < 3; c++) rgb[c] = std::clamp(cur[c], 0, 255);
      unsigned cell = cellOfBytes(static_cast<unsigned>(rgb[0]), static_cast<unsigned>(rgb[1]),
                                  static_cast<unsigned>(rgb[2]));
      unsigned index = lookup[cell];
      if (index == Unknown) {
        index = find_nearest(rgb[0], rgb[1], rgb[2], cache.get(), result);
        // The answer is kept for the whole cell, so each cell is searched at most once.
        lookup[cell] = static_cast<uint16_t>(index);
      }
      putIndex<OutLen>(out, index);
      const unsigned short* chosen[3] = {&map.red[index], &map.green[index], &map.blue[index]};
      const unsigned char* src = below ? reader.pixel(x, y + 1, scratch) : nullptr;
      int32_t* here = row.get() + 3 * (static_cast<size_t>(x) + 1);
      for (int c = 0; c < 3; c++) {
        int e = rgb[c] - (*chosen[c] >> 8) + 255;
        // The next column's value must be read before the following line overwrites it with its
        // first share for the row below. In the last column both touch only the spare entry.
        cur[c] = here[3 + c] + tables.share7[e];
        here[3 + c] = tables.share1[e];
        // Adds the source pixel below to the share left by the column before, which turns the
        // entry into a value of the next row.
        here[c] += (src ? src[c] : 0) + tables.share5[e];
        here[c - 3] += tables.share3[e];
      }
    }
  }
  // g and b point into the block that starts at r, so only r and index are freed.
  for (unsigned i = 0; i < 512; i++) {
    lfree(cache[i].r);
    lfree(cache[i].index);
  }
}

}  // namespace

// --- nearest colour -----------------------------------------------------------

void find_nnearest(int r, int g, int b, NearCell* cell, const Image* image) {
  const RGBMap& map = image->rgb;
  unsigned used = mapUsed(image);
  // Distances are measured in doubled 8-bit units so that the centre is a whole number. For r = 70
  // the cube spans 64 to 95, its centre is 79.5, and 2 x 64 + 31 = 159.
  int centre[3] = {2 * (r & 0xE0) + 31, 2 * (g & 0xE0) + 31, 2 * (b & 0xE0) + 31};
  Scratch<uint32_t> dist(used);
  uint32_t nearest = std::numeric_limits<uint32_t>::max();
  for (unsigned i = 0; i < used; i++) {
    int dr = centre[0] - (map.red[i] >> 7);
    int dg = centre[1] - (map.green[i] >> 7);
    int db = centre[2] - (map.blue[i] >> 7);
    dist[i] = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
    nearest = std::min(nearest, dist[i]);
  }
  // 11532 is 3 x 62 x 62: no colour of the cube can be nearer to one of its
  // points than the nearest to the centre plus that diagonal allows.
  double reach = std::sqrt(static_cast<double>(nearest)) + std::sqrt(11532.0);
  // The bound is no smaller than the nearest distance, so a map with at least one entry yields a
  // count above 0, and find_nearest will not build the cell again.
  auto bound = static_cast<uint32_t>(reach * reach + 0.5);
  int32_t count = 0;
  for (unsigned i = 0; i < used; i++)
    if (dist[i] <= bound) count++;
  // One block holds the three component lists one after the other.
  auto* bytes = static_cast<unsigned char*>(lmalloc(3 * static_cast<size_t>(count)));
  cell->index = static_cast<uint16_t*>(lmalloc(sizeof(uint16_t) * static_cast<size_t>(count)));
  cell->r = bytes;
  cell->g = bytes + count;
  cell->b = bytes + 2 * count;
  int32_t k = 0;
  for (unsigned i = 0; i < used; i++) {
    if (dist[i] > bound) continue;
    cell->r[k] = static_cast<unsigned char>(map.red[i] >> 8);
    cell->g[k] = static_cast<unsigned char>(map.green[i] >> 8);
    cell->b[k] = static_cast<unsigned char>(map.blue[i] >> 8);
    cell->index[k] = static_cast<uint16_t>(i);
    k++;
  }
  cell->count = count;
}

// Returns the map index nearest to the middle of the colour's 15-bit cell, searching only the
// candidates of its cube. Components must be 0 to 255. The caller owns the cache and frees the
// lists built in it.
unsigned find_nearest(int r, int g, int b, NearCell* cache, const Image* image) {
  NearCell* cell = &cache[(r >> 5) << 6 | (g >> 5) << 3 | b >> 5];
  if (cell->count == 0) find_nnearest(r, g, b, cell, image);
  // The middle of the cell is used instead of the colour itself because mapDithered stores the
  // answer for all colours of the cell: 72 to 79 all become 76.
  int tr = (r & 0xF8) + 4, tg = (g & 0xF8) + 4, tb = (b & 0xF8) + 4;
  unsigned best = 0;
  int bestDist = std::numeric_limits<int>::max();
  // Running backwards with a strict comparison gives ties to the highest index.
  for (int32_t i = cell->count; i-- > 0;) {
    int dr = tr - cell->r[i], dg = tg - cell->g[i], db = tb - cell->b[i];
    int d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = cell->index[i];
    }
  }
  return best;
}

// Picks the mapping loop for the result's pixel size. k matters only to dithering, where it sets
// the error limit.
void CopyToNewImage(Image* image, Image* result, uint16_t* lookup, int dither, unsigned k,
                    int verbose) {
  if (!dither) {
    if (result->pixlen == 1)
      mapPlain<1>(image, result, lookup);
    else
      mapPlain<2>(image, result, lookup);
    return;
  }
  if (verbose) {
    message(MsgKind::Info,
            "\n  (Using color dithering to reduce the impact of restricted colors)...");
  }
  if (result->pixlen == 1)
    mapDithered<1>(image, result, lookup, k);
  else
    mapDithered<2>(image, result, lookup, k);
}

// Returns the image itself when it is a bitmap, already has few enough colours or cannot be
// handled; otherwise a new colour-mapped image, with the old one left to the caller. Even then the
// given image may change, as it is brought to gamma 1.0 in place.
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
  if (image->gamma != 1.0f) gammacorrect(image, 1.0, verbose);

  Scratch<uint64_t> histogram(HistSize);
  const MedianCut cut{histogram.get(), static_cast<uint64_t>(image->width) * image->height};
  Scratch<Box> boxes(colors);
  Scratch<uint16_t> lookup(HistSize);

  if (verbose) {
    if (image->type == IRGB)
      message(MsgKind::Info, "  Reducing RGB image color usage to %d colors...",
              static_cast<int>(colors));
    else
      message(MsgKind::Info, "  Converting true color image to RGB image with %d colors...",
              static_cast<int>(colors));
  }
  QuantHistogram(cut, image, &boxes[0]);
  unsigned k = CutBoxes(cut, boxes.get(), colors);

  // The depth follows the k colours actually made, which may be fewer than were asked for.
  Image* result = newRGBImage(image->width, image->height, colorsToDepth(k));
  result->title = derivedTitle(image->title, "%s (%d colors)", static_cast<int>(k));
  result->gamma = image->gamma;
  RGBMap& map = result->rgb;
  for (unsigned i = 0; i < k; i++) {
    // The mean level is rounded and moved to the top five bits of the 16-bit component: 12.6
    // becomes 13 and then 26624.
    map.red[i] = static_cast<unsigned short>(static_cast<int>(boxes[i].mean[0] + 0.5f) << 11);
    map.green[i] = static_cast<unsigned short>(static_cast<int>(boxes[i].mean[1] + 0.5f) << 11);
    map.blue[i] = static_cast<unsigned short>(static_cast<int>(boxes[i].mean[2] + 0.5f) << 11);
  }
  map.used = k;
  // Tells processImage that the map needs no further compress.
  map.compressed = 1;
  // Both the map and this table must be ready before the pixels are copied: dithering reads the
  // chosen colours back from the map for its errors and nearest-colour searches.
  ComputeRGBMap(boxes.get(), k, lookup.get(), dither);

  CopyToNewImage(image, result, lookup.get(), dither, k, verbose);
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}

// --- kind conversions -----------------------------------------------------------

Image* expandtotrue(Image* image) {
  // A true-colour image is returned as it is, so the caller must compare pointers before freeing
  // either one.
  announce("expandtotrue");
  if (image->type == ITRUE) return image;
  Image* result = newTrueImage(image->width, image->height);
  result->title = dupString(image->title);
  size_t n = static_cast<size_t>(image->width) * image->height;
  unsigned char* out = result->data;
  const RGBMap& map = image->rgb;
  if (image->type == IBITMAP) {
    result->gamma = 1.0f;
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
    // Converts each possible pixel value once, so the loops below only copy three bytes per pixel.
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
