/*
 * Turns compressed data, pulled through a RawReader, into plain bytes, with one decoder class for
 * each format. makeDecompressor picks the class from the leading bytes; read and refill then call
 * its decode, which consumes the window of input_ between inputStart_ and inputEnd_ and tops it up
 * with fillInput. A decode that returns 0 means that nothing more will come, so the decoders loop
 * until they have made at least one byte, reached the end or met damage. Bytes made before the
 * damage are still delivered.
 */
#include "input/decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "image/report.h"

// Bytes left in buffer_ go out first, to keep the order. A result below n means the end of the
// data or damage.
size_t Decompressor::read(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (next_ < end_) {
      size_t take = std::min(n - got, static_cast<size_t>(end_ - next_));
      std::memcpy(out + got, next_, take);
      next_ += take;
      got += take;
      continue;
    }
    // Large requests are decoded straight into the caller's buffer.
    if (n - got >= sizeof buffer_) {
      size_t made = decode(out + got, n - got);
      if (made == 0) break;
      got += made;
    } else {
      // A small request decodes a whole buffer, and the next turn of the loop copies its share;
      // the rest waits for later calls.
      size_t made = decode(buffer_, sizeof buffer_);
      next_ = buffer_;
      end_ = buffer_ + made;
      if (made == 0) break;
    }
  }
  return got;
}

// This overwrites buffer_, so the bytes up to end_ must have been taken before. The byte comes
// back as 0 to 255, which keeps -1 free for the end.
int Decompressor::refill() {
  size_t made = decode(buffer_, sizeof buffer_);
  next_ = buffer_;
  end_ = buffer_ + made;
  return made == 0 ? -1 : *next_++;
}

bool Decompressor::fillInput() {
  if (rawEnded_) return false;
  // Unread bytes move to the front to make room behind them. Pointers into input_ are stale after
  // this, so the decoders set their next_in again on each turn.
  if (inputStart_ > 0) {
    std::memmove(input_, input_ + inputStart_, inputEnd_ - inputStart_);
    inputEnd_ -= inputStart_;
    inputStart_ = 0;
  }
  size_t want = InputSize - inputEnd_;
  if (want == 0) return false;
  size_t got = raw_(source_, input_ + inputEnd_, want);
  inputEnd_ += got;
  // A short read counts as the end of the raw data, so a RawReader must fill the request as long
  // as it has bytes. What the short read did deliver is still used.
  if (got < want) rawEnded_ = true;
  return got > 0;
}

// Only the first damage is reported. The detail may be null or empty, as zlib's msg can be, and is
// then left out.
void Decompressor::damaged(const char* what) {
  if (reported_) return;
  reported_ = true;
  if (what && *what)
    message(MsgKind::Problem, "%s: damaged %s data (%s)\n", name_, kind_, what);
  else
    message(MsgKind::Problem, "%s: damaged %s data\n", name_, kind_);
}

namespace {

constexpr const char* EndsTooSoon = "it ends too soon";

// zlib and bzip2 count in unsigned int. A larger request is cut here, and read asks again for the
// rest.
unsigned clampUInt(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }

// --- gzip -----------------------------------------------------------------------

class GzipDecoder : public Decompressor {
 public:
  GzipDecoder(RawReader raw, void* source, const char* name)
      : Decompressor(raw, source, name, "gzip") {
    ok_ = inflateInit2(&z_, 15 + 16) == Z_OK;  // 16: a gzip wrapper
    if (!ok_) damaged(z_.msg);
  }
  ~GzipDecoder() override {
    if (ok_) inflateEnd(&z_);
  }

 protected:
  size_t decode(unsigned char* out, size_t n) override {
    unsigned size = clampUInt(n);
    z_.next_out = out;
    z_.avail_out = size;
    // inflate may consume input, such as a header, without making output; stopping there would
    // look like the end to the caller.
    while (ok_ && !done_ && z_.avail_out == size) {
      if (inputStart_ == inputEnd_ && !fillInput()) {
        // Running dry inside a member means a cut file; between members it is the normal end.
        if (inMember_) damaged(EndsTooSoon);
        done_ = true;
        break;
      }
      z_.next_in = input_ + inputStart_;
      z_.avail_in = clampUInt(inputEnd_ - inputStart_);
      inMember_ = true;
      int rc = inflate(&z_, Z_NO_FLUSH);
      inputStart_ = static_cast<size_t>(z_.next_in - input_);
      if (rc == Z_STREAM_END) {
        // Another member may follow; anything else after one is ignored.
        inMember_ = false;
        // The member may have ended at the last bytes of the window, so more is fetched before the
        // two signature bytes are compared.
        if (inputEnd_ - inputStart_ < 2) fillInput();
        if (inputEnd_ - inputStart_ >= 2 && input_[inputStart_] == 0x1F &&
            input_[inputStart_ + 1] == 0x8B)
          inflateReset(&z_);
        else
          done_ = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        // Z_BUF_ERROR does not come here: it only says that no progress was possible, and the next
        // turn brings more input.
        damaged(z_.msg);
        done_ = true;
      }
    }
    return size - z_.avail_out;
  }

 private:
  z_stream z_{};
  bool ok_ = false, done_ = false, inMember_ = false;
};

// --- bzip2 ----------------------------------------------------------------------

class Bzip2Decoder : public Decompressor {
 public:
  Bzip2Decoder(RawReader raw, void* source, const char* name)
      : Decompressor(raw, source, name, "bzip2") {
    ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    if (!ok_) damaged();
  }
  ~Bzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&s_);
  }

 protected:
  size_t decode(unsigned char* out, size_t n) override {
    unsigned size = clampUInt(n);
    s_.next_out = reinterpret_cast<char*>(out);
    s_.avail_out = size;
    while (ok_ && !done_ && s_.avail_out == size) {
      if (inputStart_ == inputEnd_ && !fillInput()) {
        if (inStream_) damaged(EndsTooSoon);
        done_ = true;
        break;
      }
      s_.next_in = reinterpret_cast<char*>(input_ + inputStart_);
      s_.avail_in = clampUInt(inputEnd_ - inputStart_);
      inStream_ = true;
      int rc = BZ2_bzDecompress(&s_);
      inputStart_ = static_cast<size_t>(reinterpret_cast<unsigned char*>(s_.next_in) - input_);
      if (rc == BZ_STREAM_END) {
        // Another stream may follow; anything else after one is ignored.
        inStream_ = false;
        if (inputEnd_ - inputStart_ < 3) fillInput();
        bool another =
            inputEnd_ - inputStart_ >= 3 && std::memcmp(input_ + inputStart_, "BZh", 3) == 0;
        if (another) {
          // bzlib has no reset, so the stream is closed and opened anew. That wipes the output
          // position, which is restored from made; the count returned below then still includes
          // the bytes of the earlier stream.
          unsigned made = size - s_.avail_out;
          BZ2_bzDecompressEnd(&s_);
          s_ = bz_stream{};
          ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
          s_.next_out = reinterpret_cast<char*>(out) + made;
          s_.avail_out = size - made;
          if (made > 0) break;
        } else {
          done_ = true;
        }
      } else if (rc != BZ_OK) {
        damaged();
        done_ = true;
      }
    }
    return size - s_.avail_out;
  }

 private:
  bz_stream s_{};
  bool ok_ = false, done_ = false, inStream_ = false;
};

// --- xz -------------------------------------------------------------------------

class XzDecoder : public Decompressor {
 public:
  XzDecoder(RawReader raw, void* source, const char* name) : Decompressor(raw, source, name, "xz") {
    // With LZMA_CONCATENATED the decoder goes on into a following stream by itself, and reports
    // LZMA_STREAM_END only once it has been given LZMA_FINISH.
    ok_ = lzma_stream_decoder(&s_, XzMemoryLimit, LZMA_CONCATENATED) == LZMA_OK;
    if (!ok_) damaged();
  }
  // lzma_end accepts a stream that was only set to LZMA_STREAM_INIT, so ok_ need not be asked.
  ~XzDecoder() override { lzma_end(&s_); }

 protected:
  size_t decode(unsigned char* out, size_t n) override {
    s_.next_out = out;
    s_.avail_out = n;
    while (ok_ && !done_ && s_.avail_out == n) {
      if (inputStart_ == inputEnd_) fillInput();
      s_.next_in = input_ + inputStart_;
      s_.avail_in = inputEnd_ - inputStart_;
      // Finishing has to wait until the raw data has ended and the window is empty. A buffer error
      // after that means the stream was cut; under LZMA_RUN it is no damage.
      lzma_action action = rawEnded_ && s_.avail_in == 0 ? LZMA_FINISH : LZMA_RUN;
      lzma_ret rc = lzma_code(&s_, action);
      inputStart_ = static_cast<size_t>(s_.next_in - input_);
      if (rc == LZMA_STREAM_END) {
        done_ = true;
      } else if (rc == LZMA_MEMLIMIT_ERROR) {
        damaged("it needs more than 256 MiB of memory to decode");
        done_ = true;
      } else if (rc == LZMA_BUF_ERROR && action == LZMA_FINISH) {
        damaged(EndsTooSoon);
        done_ = true;
      } else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
        damaged();
        done_ = true;
      }
    }
    return n - s_.avail_out;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ok_ = false, done_ = false;
};

// --- zstd -----------------------------------------------------------------------

class ZstdDecoder : public Decompressor {
 public:
  ZstdDecoder(RawReader raw, void* source, const char* name)
      : Decompressor(raw, source, name, "zstd"), d_(ZSTD_createDStream()) {
    if (!d_ || ZSTD_isError(ZSTD_initDStream(d_))) damaged();
  }
  ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

 protected:
  size_t decode(unsigned char* out, size_t n) override {
    ZSTD_outBuffer o{out, n, 0};
    while (d_ && !done_ && o.pos == 0) {
      if (inputStart_ == inputEnd_) fillInput();
      ZSTD_inBuffer in{input_ + inputStart_, inputEnd_ - inputStart_, 0};
      // This is called even with an empty window, because the decoder may still hold output to
      // flush. The end is therefore judged only when a call moves no bytes at all.
      size_t rc = ZSTD_decompressStream(d_, &o, &in);
      inputStart_ += in.pos;
      if (ZSTD_isError(rc)) {
        damaged(ZSTD_getErrorName(rc));
        done_ = true;
      } else if (o.pos > 0 || in.pos > 0) {
        // A call that moves nothing leaves the flag alone, so looking for more data after the last
        // frame does not mark a frame as open.
        frameDone_ = rc == 0;  // 0: a frame is decoded and flushed
      } else if (inputStart_ == inputEnd_ && rawEnded_) {
        // Nothing more comes: the end, unless a frame was left open.
        if (!frameDone_) damaged(EndsTooSoon);
        done_ = true;
      }
    }
    return o.pos;
  }

 private:
  ZSTD_DStream* d_;
  bool done_ = false;
  bool frameDone_ = false;
};

// --- compress (LZW) -----------------------------------------------------------------

class LzwDecoder : public Decompressor {
 public:
  // The low five bits of flags give the widest code and the top bit the block mode: 0x90 means 16
  // bits with a clear code. The tables have room for 16-bit codes whatever the width.
  LzwDecoder(RawReader raw, void* source, const char* name, unsigned char flags)
      : Decompressor(raw, source, name, "compress"),
        maxBits_(flags & 0x1F),
        blockMode_((flags & 0x80) != 0),
        prefix_(size_t{1} << 16),
        suffix_(size_t{1} << 16),
        stack_(size_t{1} << 16) {
    if (maxBits_ < 9 || maxBits_ > 16) {
      damaged("it uses codes of an unknown width");
      done_ = true;
    }
    for (unsigned i = 0; i < 256; i++) suffix_[i] = static_cast<unsigned char>(i);
    maxMaxCode_ = 1u << maxBits_;
    // In block mode code 256 is the clear code and new entries start at 257; otherwise 256 is an
    // ordinary entry.
    freeEnt_ = blockMode_ ? First : Clear;
    bitPos_ = HeaderBits;  // the codes follow the three header bytes
    groupStart_ = HeaderBits;
  }

 protected:
  size_t decode(unsigned char* out, size_t n) override {
    size_t made = 0;
    while (made < n) {
      // A string is stacked last byte first, so popping gives it in order. What does not fit into
      // out stays stacked for the next call.
      if (stacked_ > 0) {
        size_t take = std::min(n - made, stacked_);
        for (size_t i = 0; i < take; i++) out[made++] = stack_[--stacked_];
        continue;
      }
      if (done_) break;
      if (freeEnt_ > maxCode()) {  // the codes grow a bit wider
        // Nine-bit codes end when freeEnt_ reaches 512. The padding is measured in the old width,
        // so it must be skipped before nBits_ grows.
        skipToGroup();
        nBits_++;
        continue;
      }
      int code = nextCode();
      if (code < 0) {
        // The format has no end mark, so running out of codes is the normal end and is not
        // reported.
        done_ = true;
        break;
      }
      // Nothing precedes the first code, so it makes no table entry.
      if (oldCode_ < 0) {  // the first code is a byte
        if (code >= 256) {
          damaged();
          done_ = true;
          break;
        }
        oldCode_ = code;
        finChar_ = static_cast<unsigned char>(code);
        out[made++] = finChar_;
        continue;
      }
      if (code == Clear && blockMode_) {
        // oldCode_ survives the clear, so the next code still makes an entry. It lands in slot
        // 256, which no code can name, and real entries start at 257 again.
        freeEnt_ = First - 1;
        skipToGroup();
        nBits_ = 9;
        continue;
      }
      int inCode = code;
      if (static_cast<unsigned>(code) >= freeEnt_) {
        if (static_cast<unsigned>(code) > freeEnt_) {
          damaged();
          done_ = true;
          break;
        }
        // The code names the entry that is about to be made: the previous string plus its own
        // first byte. In block mode the codes 97, 257 give "a" and then "aa", as 257 becomes 97
        // followed by "a".
        stack_[stacked_++] = finChar_;
        code = oldCode_;
      }
      // Each entry's prefix is an older entry: the chain ends within the table.
      while (code >= 256) {
        stack_[stacked_++] = suffix_[static_cast<size_t>(code)];
        code = prefix_[static_cast<size_t>(code)];
      }
      finChar_ = suffix_[static_cast<size_t>(code)];
      stack_[stacked_++] = finChar_;
      // The new entry is the previous string plus the first byte of this one. A full table stays
      // as it is until a clear code.
      if (freeEnt_ < maxMaxCode_) {
        prefix_[freeEnt_] = static_cast<uint16_t>(oldCode_);
        suffix_[freeEnt_] = finChar_;
        freeEnt_++;
      }
      // code has been walked down to a single byte by now, so the code as read is kept instead.
      oldCode_ = inCode;
    }
    return made;
  }

 private:
  static constexpr unsigned Clear = 256;
  static constexpr unsigned First = 257;
  static constexpr uint64_t HeaderBits = 24;

  unsigned maxCode() const { return nBits_ == maxBits_ ? maxMaxCode_ : (1u << nBits_) - 1; }

  // The rest of the current group of nBits_ bytes is padding.
  void skipToGroup() {
    // Codes come in groups of eight, which is nBits_ bytes. At 9 bits a group has 72 bits: 100
    // used bits round up to 144, while 72 stay 72.
    uint64_t group = uint64_t{nBits_} * 8;
    uint64_t used = bitPos_ - groupStart_;
    bitPos_ = groupStart_ + (used + group - 1) / group * group;
    groupStart_ = bitPos_;
  }

  // The next code, or -1 when the data has no whole code left.
  int nextCode() {
    uint64_t end = bitPos_ + nBits_;
    while (end > bitsHeld()) {
      // Keep the input from the start of the current group on.
      uint64_t group = uint64_t{nBits_} * 8;
      groupStart_ += (bitPos_ - groupStart_) / group * group;
      size_t drop = static_cast<size_t>(groupStart_ / 8 - base_);
      // After a skip the group may start beyond the bytes held, so only those held are dropped.
      // base_ and inputStart_ move together, which keeps bit offsets matched to places in input_.
      drop = std::min(drop, inputEnd_ - inputStart_);
      inputStart_ += drop;
      base_ += drop;
      if (!fillInput()) return -1;
    }
    // A code of at most 16 bits lies within three bytes.
    size_t at = static_cast<size_t>(bitPos_ / 8 - base_) + inputStart_;
    uint32_t bits = 0;
    // The lowest bits come first. For a 9-bit code at bit 33 the shift is 1: seven bits come from
    // byte 4 and two from byte 5. The last code may end before the third byte, hence the bounds
    // test.
    for (size_t i = 0; i < 3; i++)
      if (at + i < inputEnd_) bits |= uint32_t{input_[at + i]} << (8 * i);
    unsigned shift = static_cast<unsigned>(bitPos_ % 8);
    bitPos_ = end;
    return static_cast<int>((bits >> shift) & ((1u << nBits_) - 1));
  }

  uint64_t bitsHeld() const { return (base_ + (inputEnd_ - inputStart_)) * 8; }

  unsigned maxBits_;
  bool blockMode_;
  unsigned maxMaxCode_ = 0;
  unsigned nBits_ = 9;
  unsigned freeEnt_ = 0;
  // Stays -1 until the first code has been read.
  int oldCode_ = -1;
  unsigned char finChar_ = 0;
  std::vector<uint16_t> prefix_;
  std::vector<unsigned char> suffix_;
  std::vector<unsigned char> stack_;  // a string's bytes, last first
  size_t stacked_ = 0;
  uint64_t bitPos_ = 0, groupStart_ = 0;  // bit offsets in the data
  uint64_t base_ = 0;                     // the data's offset of input_[inputStart_]
  bool done_ = false;
};

}  // namespace

// head is only looked at: raw must deliver the data from its first byte, since the decoders read
// or skip the header themselves. Null means that no known signature matched.
std::unique_ptr<Decompressor> makeDecompressor(const unsigned char* head, size_t n, RawReader raw,
                                               void* source, const char* name) {
  auto starts = [&](std::initializer_list<unsigned char> magic) {
    return n >= magic.size() && std::equal(magic.begin(), magic.end(), head);
  };
  if (starts({0x1F, 0x8B})) return std::make_unique<GzipDecoder>(raw, source, name);
  if (starts({0x1F, 0x9D}) && n >= 3)
    return std::make_unique<LzwDecoder>(raw, source, name, head[2]);
  if (starts({'B', 'Z', 'h'}) && n >= 4 && head[3] >= '1' && head[3] <= '9')
    return std::make_unique<Bzip2Decoder>(raw, source, name);
  if (starts({0xFD, '7', 'z', 'X', 'Z', 0x00}))
    return std::make_unique<XzDecoder>(raw, source, name);
  if (starts({0x28, 0xB5, 0x2F, 0xFD})) return std::make_unique<ZstdDecoder>(raw, source, name);
  return nullptr;
}
