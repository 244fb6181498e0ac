// Helpers shared by the processing operations: scratch tables that live for
// one call, reading the colour behind a pixel value without ever indexing
// past the colour map, and derived titles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/bytes.h"
#include "image/image.h"

// A zero-filled working table of n elements from the guarded allocator,
// released when the owner goes out of scope.
template <class T>
class Scratch {
 public:
  explicit Scratch(size_t n) : p_(static_cast<T*>(lcalloc(checkedMul(n, sizeof(T))))) {}
  ~Scratch() { lfree(p_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* get() const { return p_; }
  T& operator[](size_t i) const { return p_[i]; }

 private:
  T* p_;
};

// Pixel values of a colour-mapped image come from files; a value at or above
// the map's size has no entry and is read as entry 0, the value colormap
// compression gives it. Values below the size but at or above `used` read
// the (zero-filled) entry they name.
inline uint32_t mapIndex(const Image* image, uint32_t value) {
  return value < image->rgb.size ? value : 0;
}

// Map entries that may be walked: `used`, but never more than are allocated.
inline unsigned mapUsed(const Image* image) {
  return image->rgb.used < image->rgb.size ? image->rgb.used : image->rgb.size;
}

// Number of distinct values a pixel of this many bytes can hold, for the
// per-value tables of one- and two-byte images; 0 when the values are wider
// and must be handled one by one.
inline size_t pixelValueCount(unsigned pixlen) {
  return pixlen == 1 ? 256 : pixlen == 2 ? 65536 : 0;
}

// The title of an image made from one titled `title`: formatted, or none when
// the source had none.
template <class... Args>
char* derivedTitle(const char* title, const char* format, Args... args) {
  if (!title) return nullptr;
  return dupPrintf(format, title, args...);
}

// The whole pixel store of an image, in bytes.
inline size_t pixelBytes(const Image* image) {
  if (image->type == IBITMAP) return checkedMul(bitmapRowBytes(image->width), image->height);
  return checkedMul(checkedMul(image->width, image->height), image->pixlen);
}
