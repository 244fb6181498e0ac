// Compressed input recognised by its first bytes and decoded as it is read:
//
//   gzip     1F 8B                  zlib's inflate (members one after another)
//   bzip2    "BZh"                  libbz2 (streams one after another)
//   xz       FD "7zXZ" 00           liblzma (streams one after another)
//   zstd     28 B5 2F FD            libzstd (frames one after another)
//   compress 1F 9D, a flags byte    LZW codes of 9 to 16 bits, least significant
//            (bits 0-4 the widest   bit first, in groups of as many bytes as the
//            code, bit 7 clear      code has bits; a group is cut short where the
//            codes in use)          width grows or the table is cleared
//
// A decoder holds a fixed amount of memory whatever the data says (the
// libraries' windows, at most XzMemoryLimit for xz, a 64K-entry table for
// compress) and gives its bytes as they are asked for: what the loaders
// read, nothing more, so the pixel budget that bounds what a loader asks
// for bounds what is decoded into memory. Damaged data ends the data where
// the damage is, after one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Reads up to n bytes of the compressed data into buffer; fewer only at its
// end.
using RawReader = size_t (*)(void* source, unsigned char* buffer, size_t n);

// The first bytes that tell the kinds apart.
constexpr size_t MagicBytes = 6;

// The most memory an xz stream may ask for (the largest presets take 674 MiB
// to write but 65 MiB to read).
constexpr uint64_t XzMemoryLimit = uint64_t{256} << 20;

class Decompressor {
 public:
  Decompressor(RawReader raw, void* source, const char* name, const char* kind)
      : raw_(raw), source_(source), name_(name), kind_(kind) {}
  virtual ~Decompressor() = default;
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Up to n decoded bytes; fewer only at the end of the data.
  size_t read(unsigned char* out, size_t n);
  // The next decoded byte, or -1 at the end of the data.
  int getc() { return next_ < end_ ? *next_++ : refill(); }
  const char* kind() const { return kind_; }

 protected:
  // Decodes up to n bytes into out; 0 only at the end of the data.
  virtual size_t decode(unsigned char* out, size_t n) = 0;
  // Compressed bytes into the input buffer, keeping the unused ones; false
  // when none are left.
  bool fillInput();
  // Reports damaged data once, in the library's words when it has them.
  void damaged(const char* what = nullptr);

  static constexpr size_t InputSize = 64 * 1024;
  unsigned char input_[InputSize];
  size_t inputStart_ = 0, inputEnd_ = 0;  // the bytes not yet used
  bool rawEnded_ = false;

 private:
  int refill();

  RawReader raw_;
  void* source_;
  const char* name_;
  const char* kind_;
  bool reported_ = false;
  unsigned char buffer_[16 * 1024];
  unsigned char* next_ = buffer_;
  unsigned char* end_ = buffer_;
};

// A decoder for the data whose first bytes (head, n of them, at most
// MagicBytes) are given, reading its bytes, these first ones included,
// through raw; null when the bytes announce none of the kinds. name is the
// file's name, for the messages.
std::unique_ptr<Decompressor> makeDecompressor(const unsigned char* head, size_t n, RawReader raw,
                                               void* source, const char* name);
