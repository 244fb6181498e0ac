// Colormap compression. An entry no pixel uses is dropped; a used entry is
// merged into a later identical used entry once a colour of its 15-bit cell
// has been kept; every other used entry is kept, in map order. Pixel values
// that name no entry in use (at or above `used`, however wide) are counted
// once per distinct value and become 0.
#include "process/compact.h"

#include <algorithm>
#include <cstdio>

#include "image/report.h"
#include "process/pixels.h"

namespace {

const char* plural(unsigned n) { return n == 1 ? "" : "s"; }

struct Usage {
  unsigned outOfRange = 0;  // distinct values at or above `used`
};

// Marks in `inUse` (one flag per entry below used) the values the pixels
// carry and counts the distinct out-of-range ones.
Usage markUse(const Image* image, unsigned used, unsigned char* inUse) {
  Usage usage;
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<unsigned char> seen(values);
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++) seen[p[i]] = 1;
    } else {
      for (size_t i = 0; i < n; i++, p += 2) seen[static_cast<size_t>(p[0]) << 8 | p[1]] = 1;
    }
    for (size_t v = 0; v < values; v++) {
      if (!seen[v]) continue;
      if (v < used)
        inUse[v] = 1;
      else
        usage.outOfRange++;
    }
    return usage;
  }
  // Wide values: out-of-range ones are gathered and counted after sorting.
  Scratch<uint32_t> stray(n);
  size_t strays = 0;
  for (size_t i = 0; i < n; i++, p += image->pixlen) {
    uint32_t v = memToVal(p, image->pixlen);
    if (v < used)
      inUse[v] = 1;
    else
      stray[strays++] = v;
  }
  std::sort(stray.get(), stray.get() + strays);
  usage.outOfRange =
      static_cast<unsigned>(std::unique(stray.get(), stray.get() + strays) - stray.get());
  return usage;
}

uint64_t colorKey(const RGBMap& map, unsigned i) {
  return static_cast<uint64_t>(map.red[i]) << 32 | static_cast<uint64_t>(map.green[i]) << 16 |
         map.blue[i];
}

}  // namespace

void compress(Image* image, int verbose) {
  announce("compress");
  if (image->type != IRGB || image->rgb.compressed) return;
  if (verbose) {
    message(MsgKind::Info, "  Compressing colormap...");
  }
  RGBMap& map = image->rgb;
  unsigned used = mapUsed(image);
  Scratch<unsigned char> inUse(used);
  Usage usage = markUse(image, used, inUse.get());

  // For each used entry, the first later used entry of exactly the same
  // colour (or `used` when there is none): used entries sorted by colour,
  // then index, follow each other within a colour.
  Scratch<uint32_t> nextSame(used);
  {
    Scratch<uint32_t> order(used);
    size_t count = 0;
    for (unsigned i = 0; i < used; i++) {
      nextSame[i] = used;
      if (inUse[i]) order[count++] = i;
    }
    std::sort(order.get(), order.get() + count, [&](uint32_t a, uint32_t b) {
      uint64_t ka = colorKey(map, a), kb = colorKey(map, b);
      return ka != kb ? ka < kb : a < b;
    });
    for (size_t k = 0; k + 1 < count; k++)
      if (colorKey(map, order[k]) == colorKey(map, order[k + 1])) nextSame[order[k]] = order[k + 1];
  }

  // Decide in map order. finalIndex holds a kept entry's new index; a merged
  // entry points at the entry it was merged with until resolved below.
  Scratch<uint32_t> finalIndex(used);
  Scratch<unsigned char> merged(used);
  Scratch<unsigned char> cellKept(32 * 32 * 32);
  unsigned kept = 0, duplicates = 0, unused = 0;
  for (unsigned i = 0; i < used; i++) {
    if (!inUse[i]) {
      unused++;
      continue;
    }
    unsigned cell = (map.red[i] >> 11) << 10 | (map.green[i] >> 11) << 5 | map.blue[i] >> 11;
    if (cellKept[cell] && nextSame[i] < used) {
      merged[i] = 1;
      finalIndex[i] = nextSame[i];
      duplicates++;
      continue;
    }
    cellKept[cell] = 1;
    finalIndex[i] = kept++;
  }
  // A merge always points forward, so resolving from the end follows every
  // chain to its kept entry.
  for (unsigned i = used; i-- > 0;)
    if (merged[i]) finalIndex[i] = finalIndex[finalIndex[i]];

  // Renumber the pixels.
  size_t n = static_cast<size_t>(image->width) * image->height;
  unsigned char* p = image->data;
  auto newValue = [&](uint32_t v) -> uint32_t { return v < used && inUse[v] ? finalIndex[v] : 0; };
  if (size_t values = pixelValueCount(image->pixlen)) {
    Scratch<uint16_t> table(values);
    for (uint32_t v = 0; v < values; v++) table[v] = static_cast<uint16_t>(newValue(v));
    if (image->pixlen == 1) {
      for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>(table[p[i]]);
    } else {
      for (size_t i = 0; i < n; i++, p += 2) {
        uint16_t v = table[static_cast<size_t>(p[0]) << 8 | p[1]];
        p[0] = static_cast<unsigned char>(v >> 8);
        p[1] = static_cast<unsigned char>(v);
      }
    }
  } else {
    for (size_t i = 0; i < n; i++, p += image->pixlen)
      valToMem(newValue(memToVal(p, image->pixlen)), p, image->pixlen);
  }

  // Rebuild the map from the kept entries, in order (k never passes i).
  unsigned k = 0;
  for (unsigned i = 0; i < used; i++) {
    if (!inUse[i] || merged[i]) continue;
    map.red[k] = map.red[i];
    map.green[k] = map.green[i];
    map.blue[k] = map.blue[i];
    k++;
  }
  map.used = kept;

  if (usage.outOfRange) {
    if (verbose)
      message(MsgKind::Info, "%d out-of-range pixels, ", static_cast<int>(usage.outOfRange));
    else
      message(MsgKind::Problem, "Warning: %d out-of-range pixels were seen\n",
              static_cast<int>(usage.outOfRange));
  }
  if (verbose) {
    if (unused == 0 && duplicates == 0) {
      message(MsgKind::Info, "no improvment\n");
    } else {
      if (duplicates > 0)
        message(MsgKind::Info, "%d duplicate%s and %d unused color%s removed...",
                static_cast<int>(duplicates), plural(duplicates), static_cast<int>(unused),
                plural(unused));
      message(MsgKind::Info, "%d unique color%s\n", static_cast<int>(kept), plural(kept));
    }
  }
  map.compressed = 1;
}
