/*
 * Hands out the memory behind images, colour maps and plain blocks, and ends the run through
 * memoryExhausted when an allocation fails. Small blocks come from the C allocator; pixel stores
 * of 2 MiB or more are mapped and entered in a list, which lfree and lrealloc search by address to
 * tell the two kinds apart. The image constructors hold the new record in an ImagePtr until its
 * pixel store exists, so the throw of a failed allocation frees what was already built.
 */
#include "image/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "image/report.h"

size_t MaxImageBytes = size_t{1} << 32;

unsigned colorsToDepth(uint32_t ncolors) {
  // For 17 colours the entries 1, 2, 4, 8 and 16 are too small and 32 answers at d = 5. Above 2^31
  // colours no entry suffices and the result is 32.
  for (unsigned d = 0; d < 32; d++)
    if (DepthToColorsTable[d] >= ncolors) return d;
  return 32;
}

size_t checkedMul(size_t a, size_t b) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r)) memoryExhausted();
  return r;
}

bool imageSizeOk(unsigned width, unsigned height, unsigned bitsPerPixel) {
  // Ten pixels take 2 bytes in a bitmap row and 30 bytes at 24 bits. Both factors start as 32-bit
  // values, so only the product with the height needs the overflow check.
  size_t row = bitsPerPixel <= 1 ? bitmapRowBytes(width)
                                 : static_cast<size_t>(width) * ((bitsPerPixel + 7) / 8);
  size_t total;
  if (__builtin_mul_overflow(row, static_cast<size_t>(height), &total)) return false;
  return total <= MaxImageBytes;
}

// Large pixel stores live in mappings of their own; lfree must recognise them.
namespace {

// munmap needs base and length, while start is the key for look-ups and may lie up to almost 2 MiB
// after base.
struct Mapping {
  void* start;  // what the caller holds
  void* base;   // what mmap returned
  size_t length;
  size_t size;  // bytes the caller asked for
};

std::vector<Mapping>& mappings() {
  static std::vector<Mapping> list;
  return list;
}

constexpr size_t HugePage = size_t{2} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UseMappings = false;  // keep every block visible to the sanitizer
#else
constexpr bool UseMappings = true;
#endif

Mapping* findMapping(void* block) {
  for (Mapping& m : mappings())
    if (m.start == block) return &m;
  return nullptr;
}

void fixZero(size_t& size, const char* who) {
  if (size == 0) {
    if (diagnostics.debug) message(MsgKind::Problem, "%s given zero size!\n", who);
    size = 1;
  }
}

// The memory is raw, so the constructor must run in it to set the defaults and build iccProfile.
Image* newImageRecord() { return new (lmalloc(sizeof(Image))) Image; }

}  // namespace

void* lmalloc(size_t size) {
  fixZero(size, "lmalloc");
  void* p = std::malloc(size);
  if (!p) memoryExhausted();
  return p;
}

void* lcalloc(size_t size) {
  fixZero(size, "lcalloc");
  void* p = std::calloc(1, size);
  if (!p) memoryExhausted();
  return p;
}

void* lrealloc(void* block, size_t size) {
  fixZero(size, "lrealloc");
  // realloc knows nothing of mapped blocks, so these move by hand into a plain block; bytes beyond
  // the old size are not cleared.
  if (block && !mappings().empty()) {
    if (Mapping* m = findMapping(block)) {
      void* p = lmalloc(size);
      std::memcpy(p, block, std::min(size, m->size));
      // This drops the entry m points at, so m->size has to be read before it.
      lfree(block);
      return p;
    }
  }
  void* p = std::realloc(block, size);
  if (!p) memoryExhausted();
  return p;
}

void lfree(void* block) {
  if (!block) return;
  if (!mappings().empty()) {
    std::vector<Mapping>& list = mappings();
    for (size_t i = 0; i < list.size(); i++) {
      if (list[i].start == block) {
        munmap(list[i].base, list[i].length);
        // The list has no order, so the last entry simply takes the freed place.
        list[i] = list.back();
        list.pop_back();
        return;
      }
    }
  }
  std::free(block);
}

unsigned char* allocPixels(size_t size) {
  if (!UseMappings || size < HugePage) return static_cast<unsigned char*>(lcalloc(size));
  // Whole huge pages, the last one too (a store's tail on small pages
  // would cost a fault every 4 KiB), and room to align the first.
  size_t rounded, length;
  // A store of 5 MiB is rounded to 6 and mapped with 8, so 6 MiB still fit after the start has
  // moved up to a 2 MiB boundary. A sum that wrapped would map too little.
  if (__builtin_add_overflow(size, HugePage - 1, &rounded)) memoryExhausted();
  rounded &= ~(HugePage - 1);
  if (__builtin_add_overflow(rounded, HugePage, &length)) memoryExhausted();
  // Anonymous pages read as zero, which gives the cleared store without a memset.
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) memoryExhausted();
  auto addr = reinterpret_cast<uintptr_t>(base);
  auto start = reinterpret_cast<void*>((addr + HugePage - 1) & ~(HugePage - 1));
  madvise(start, rounded, MADV_HUGEPAGE);  // a hint; without it we only lose speed
  mappings().push_back({start, base, length, size});
  return static_cast<unsigned char*>(start);
}

unsigned char* allocScratch(size_t size) {
  constexpr size_t SmallScratch = size_t{256} << 10;
  if (size < SmallScratch) return static_cast<unsigned char*>(lmalloc(size));
  // A request of 300 KiB is raised to 2 MiB, because allocPixels would serve anything smaller from
  // the plain allocator.
  return allocPixels(std::max(size, HugePage));
}

char* dupString(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(lmalloc(n));
  std::memcpy(copy, s, n);
  return copy;
}

char* dupPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs a copy of its own.
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n < 0) n = 0;
  char* s = static_cast<char*>(lmalloc(static_cast<size_t>(n) + 1));
  std::vsnprintf(s, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return s;
}

void newRGBMapData(RGBMap* map, unsigned size) {
  announce("newRGBMapData");
  map->size = size;
  map->used = 0;
  map->compressed = 0;
  auto* block = static_cast<unsigned short*>(
      lcalloc(checkedMul(checkedMul(size, 3), sizeof(unsigned short))));
  map->red = block;
  map->green = block + size;
  // Depth 32 asks for 2^31 entries, and twice that would wrap to 0 in 32 bits; hence the cast.
  map->blue = block + 2 * static_cast<size_t>(size);
}

void resizeRGBMapData(RGBMap* map, unsigned size) {
  announce("resizeRGBMapData");
  // The offsets of green and blue depend on the size (from 4 to 8 entries green moves from 4 to
  // 8), so each array is copied to its new place. Added entries are black.
  auto* block = static_cast<unsigned short*>(
      lcalloc(checkedMul(checkedMul(size, 3), sizeof(unsigned short))));
  size_t keep = std::min(map->size, size);
  if (map->red) {
    std::memcpy(block, map->red, keep * sizeof(unsigned short));
    std::memcpy(block + size, map->green, keep * sizeof(unsigned short));
    std::memcpy(block + 2 * static_cast<size_t>(size), map->blue, keep * sizeof(unsigned short));
    lfree(map->red);
  }
  map->red = block;
  map->green = block + size;
  map->blue = block + 2 * static_cast<size_t>(size);
  map->size = size;
}

void freeRGBMapData(RGBMap* map) {
  announce("freeRGBMapData");
  // Red points at the start of the shared block, so this one call frees all three arrays.
  lfree(map->red);
  map->red = map->green = map->blue = nullptr;
}

Image* newBitImage(unsigned width, unsigned height) {
  announce("newBitImage");
  Image* image = newImageRecord();
  ImagePtr guard(image);  // freed when an allocation below fails
  image->type = IBITMAP;
  newRGBMapData(&image->rgb, 2);
  // Index 0 is white and 1 black, so the zero-filled store starts as a white picture.
  image->rgb.red[0] = image->rgb.green[0] = image->rgb.blue[0] = 65535;
  image->rgb.red[1] = image->rgb.green[1] = image->rgb.blue[1] = 0;
  image->rgb.used = 2;
  announce("newBitImage");
  image->width = width;
  image->height = height;
  image->depth = 1;
  image->pixlen = 1;
  image->data = allocPixels(checkedMul(bitmapRowBytes(width), height));
  return guard.release();
}

Image* newRGBImage(unsigned width, unsigned height, unsigned depth) {
  announce("newRGBImage");
  if (depth == 0) depth = 1;
  Image* image = newImageRecord();
  ImagePtr guard(image);  // freed when an allocation below fails
  image->type = IRGB;
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->pixlen = (depth + 7) / 8;
  // The map gets an entry for each possible index, 256 at depth 8; the cap keeps the look-up
  // inside the table for depths above 32.
  newRGBMapData(&image->rgb, DepthToColorsTable[std::min(depth, 32u)]);
  announce("newRGBImage");  // a failure below is this function's, not the map's
  image->data = allocPixels(checkedMul(checkedMul(width, height), image->pixlen));
  return guard.release();
}

Image* newTrueImage(unsigned width, unsigned height) {
  announce("NewTrueImage");
  Image* image = newImageRecord();
  ImagePtr guard(image);  // freed when an allocation below fails
  image->type = ITRUE;
  image->width = width;
  image->height = height;
  image->depth = 24;
  image->pixlen = 3;
  image->data = allocPixels(checkedMul(checkedMul(width, height), 3));
  return guard.release();
}

// Freed pointers are set to null, so a later freeImage of the same record frees nothing twice.
void freeImageData(Image* image) {
  if (image->title) {
    lfree(image->title);
    image->title = nullptr;
  }
  if (image->type != ITRUE) freeRGBMapData(&image->rgb);
  lfree(image->data);
  image->data = nullptr;
}

void freeImage(Image* image) {
  freeImageData(image);
  // The destructor releases iccProfile but not the raw pointers, which is why freeImageData goes
  // first.
  image->~Image();  // the record was built in place (newImageRecord)
  lfree(image);
}
