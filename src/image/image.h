// The image record, its colour map, the constructors and the guarded
// allocation functions that the whole program uses.
//
// Pixel layouts:
//   IBITMAP  height rows of (width + 7) / 8 bytes, leftmost pixel in the most
//            significant bit; the bit indexes a two-entry map.
//   IRGB     height rows of width pixels of pixlen bytes each, the map index
//            stored most significant byte first.
//   ITRUE    height rows of width pixels of three bytes: red, green, blue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum : unsigned { IBITMAP = 0, IRGB = 1, ITRUE = 2 };

struct RGBMap {
  unsigned size = 0;              // entries allocated in each array
  unsigned used = 0;              // entries in use, from index 0
  int compressed = 0;             // unused and duplicate entries already removed
  unsigned short* red = nullptr;  // the three arrays share one block
  unsigned short* green = nullptr;
  unsigned short* blue = nullptr;
};

struct Image {
  char* title = nullptr;
  unsigned type = IBITMAP;
  RGBMap rgb;
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
  unsigned pixlen = 0;
  unsigned char* data = nullptr;
  float gamma = 0.0f;  // display gamma the values are encoded for; 0 unknown
  // How the stored rows must be turned to show the picture upright, as the
  // file records it (1 to 8, see process/orient.h); 0 when it says nothing.
  unsigned orientation = 0;
  // The ICC profile the file embeds, as stored; empty without one. The
  // loader hands it over and the conversion after loading uses it up.
  std::vector<unsigned char> iccProfile;
};

// 2 to the power d for d = 0..31; entry 32 is 2^31 again.
inline constexpr uint32_t DepthToColorsTable[33] = {
    1u,         2u,         4u,          8u,          16u,        32u,       64u,
    128u,       256u,       512u,        1024u,       2048u,      4096u,     8192u,
    16384u,     32768u,     65536u,      131072u,     262144u,    524288u,   1048576u,
    2097152u,   4194304u,   8388608u,    16777216u,   33554432u,  67108864u, 134217728u,
    268435456u, 536870912u, 1073741824u, 2147483648u, 2147483648u};

// Smallest depth whose colour count reaches ncolors (0 and 1 give 0).
unsigned colorsToDepth(uint32_t ncolors);

Image* newBitImage(unsigned width, unsigned height);
Image* newRGBImage(unsigned width, unsigned height, unsigned depth);
Image* newTrueImage(unsigned width, unsigned height);
void newRGBMapData(RGBMap* map, unsigned size);
void resizeRGBMapData(RGBMap* map, unsigned size);
void freeRGBMapData(RGBMap* map);
void freeImageData(Image* image);
void freeImage(Image* image);

// Owns an image: freeImage when it goes. The document's functions still take
// and return plain pointers; get() lends one, release() hands it over.
struct ImageDeleter {
  void operator()(Image* image) const { freeImage(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// Bytes of one bitmap row.
inline size_t bitmapRowBytes(unsigned width) { return (static_cast<size_t>(width) + 7) / 8; }

// a * b, ending the program through memoryExhausted when it does not fit.
size_t checkedMul(size_t a, size_t b);

// Loaders refuse, as damaged, a header whose pixel store would exceed this
// many bytes (the fuzzer lowers it).
extern size_t MaxImageBytes;

// True when an image of this size fits MaxImageBytes; bitsPerPixel is 1 for
// a bitmap, else rounded up to whole bytes (24 for true colour).
bool imageSizeOk(unsigned width, unsigned height, unsigned bitsPerPixel);

// The program's only allocation functions: never null, zero sizes become 1.
void* lmalloc(size_t size);
void* lcalloc(size_t size);
void* lrealloc(void* block, size_t size);
void lfree(void* block);
char* dupString(const char* s);

// A newly allocated string formatted like printf.
char* dupPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A zero-filled block for a pixel store. Large stores are mapped on their
// own, aligned for huge pages, so that faulting them in is cheap; lfree
// releases either kind.
unsigned char* allocPixels(size_t size);

// Working memory of at least size bytes, freed with lfree: above a few
// hundred kilobytes a whole block of huge pages (on a virtual machine every
// fresh small page costs a fault of several microseconds, and a buffer of
// half a megabyte more faults than work); below, a plain allocation.
// Neither is cleared.
unsigned char* allocScratch(size_t size);

// Owns a block of allocScratch.
struct ScratchBlock {
  explicit ScratchBlock(size_t size) : data(allocScratch(size)) {}
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  ~ScratchBlock() { lfree(data); }
  unsigned char* data;
};
