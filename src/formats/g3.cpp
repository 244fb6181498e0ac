// Raw Group 3 facsimile data: one-dimensional modified Huffman coding (ITU-T
// T.4), no header. Each line is a series of runs, alternately white and
// black, starting with white; a run is zero or more make-up codes (multiples
// of 64) and one terminating code (0 to 63). Lines are separated by the
// end-of-line code, eleven 0 bits and a 1; six of them in a row end the page.
// Nothing says in which order the bits of a byte are stored, so both are
// tried; the page's width is its widest line and its height the number of
// lines. The format has no magic number: it is recognised by decoding three
// lines of equal width.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/loader.h"

namespace {

constexpr int MaxColumns = 2550;  // a letter page at 300 dots per inch
constexpr int MaxRows = 3300;
constexpr size_t RowBytes = 319;  // 2552 bits: room for a whole line
constexpr int MaxCodeLength = 13;

enum : unsigned char { NoCode = 0, MakeUp = 1, Terminating = 2 };

struct Code {
  std::string_view bits;
  short run;
};

// The code words of T.4, first bit first.
constexpr Code WhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},
    {"1100", 5},      {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},
    {"00111", 10},    {"01000", 11},    {"001000", 12},   {"000011", 13},   {"110100", 14},
    {"110101", 15},   {"101010", 16},   {"101011", 17},   {"0100111", 18},  {"0001100", 19},
    {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},  {"0101000", 24},
    {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34},
    {"00010100", 35}, {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43}, {"00101101", 44},
    {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54},
    {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};

constexpr Code WhiteMakeUp[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

constexpr Code BlackTerminating[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
};

constexpr Code BlackMakeUp[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},
    {"000001011011", 256},   {"000000110011", 320},   {"000000110100", 384},
    {"000000110101", 448},   {"0000001101100", 512},  {"0000001101101", 576},
    {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},
    {"0000001110100", 1024}, {"0000001110101", 1088}, {"0000001110110", 1152},
    {"0000001110111", 1216}, {"0000001010010", 1280}, {"0000001010011", 1344},
    {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// Make-up codes of both colours for the widest lines.
constexpr Code ExtendedMakeUp[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

struct Entry {
  unsigned char kind = NoCode;
  short run = 0;
};

// A code of length l and value v sits at (1 << l) | v: every code has a slot
// of its own, and a lookup finds an entry only for the exact length and value.
using CodeTable = std::array<Entry, size_t{2} << MaxCodeLength>;

constexpr void addCodes(CodeTable& table, const auto& codes, unsigned char kind) {
  for (const Code& c : codes) {
    unsigned value = 0;
    for (char bit : c.bits) value = value << 1 | (bit == '1');
    Entry& e = table[size_t{1} << c.bits.size() | value];
    if (e.kind != NoCode) throw "two codes share a slot";
    e = {kind, c.run};
  }
}

constexpr CodeTable whash = [] {
  CodeTable t{};
  addCodes(t, WhiteTerminating, Terminating);
  addCodes(t, WhiteMakeUp, MakeUp);
  addCodes(t, ExtendedMakeUp, MakeUp);
  return t;
}();

constexpr CodeTable bhash = [] {
  CodeTable t{};
  addCodes(t, BlackTerminating, Terminating);
  addCodes(t, BlackMakeUp, MakeUp);
  addCodes(t, ExtendedMakeUp, MakeUp);
  return t;
}();

// The code at the start of 13 bits: the shortest code (of at least the
// colour's shortest length) that begins them, as the bit-by-bit lookup in
// the tables above finds it, with the 0 bits it starts with.
struct Peeked {
  unsigned char length = 0;  // 0: no code within 13 bits
  unsigned char leadingZeros = 0;
  unsigned char trailingZeros = 0;
  Entry entry;
};
using PeekTable = std::array<Peeked, size_t{1} << MaxCodeLength>;

constexpr PeekTable makePeekTable(const CodeTable& table, int shortest) {
  PeekTable peek{};
  for (unsigned bits = 0; bits < peek.size(); bits++) {
    for (int length = shortest; length <= MaxCodeLength; length++) {
      unsigned code = bits >> (MaxCodeLength - length);
      if (code == 0) continue;
      const Entry& e = table[size_t{1} << length | code];
      if (e.kind == NoCode) continue;
      Peeked& p = peek[bits];
      p.length = static_cast<unsigned char>(length);
      p.entry = e;
      for (int i = length - 1; i >= 0 && !(code >> i & 1); i--) p.leadingZeros++;
      for (int i = 0; i < length && !(code >> i & 1); i++) p.trailingZeros++;
      break;
    }
  }
  return peek;
}

constexpr PeekTable WhitePeek = makePeekTable(whash, 4);
constexpr PeekTable BlackPeek = makePeekTable(bhash, 2);

// What went wrong last; a status for the recogniser, never printed.
enum class G3Error { None, PrematureEOF, RowTooLong, BadCode, NoEOL };

// Sets count pixels black from start (leftmost pixel in the high bit).
inline void g3_bitson(unsigned char* row, int start, int count) {
  if (count <= 0) return;
  unsigned from = static_cast<unsigned>(start), to = from + static_cast<unsigned>(count);
  unsigned firstByte = from / 8, lastByte = (to - 1) / 8;
  unsigned char head = static_cast<unsigned char>(0xFF >> (from % 8));
  unsigned char tail = static_cast<unsigned char>(0xFF << (7 - (to - 1) % 8));
  if (firstByte == lastByte) {
    row[firstByte] |= head & tail;
    return;
  }
  row[firstByte] |= head;
  for (unsigned b = firstByte + 1; b < lastByte; b++) row[b] = 0xFF;
  row[lastByte] |= tail;
}

class G3Format {
 public:
  static constexpr FormatNames Names{"g3Ident", "g3Load"};

  bool probe(ZFILE* zf, const char*, Header&) { return g3_ident(zf); }

  // Identify names no size: that is known only after decoding the page,
  // which the load's description gives.
  int identify(const char* name, const Header&) const {
    message(MsgKind::Info, "%s is a G3 FAX image.\n", name);
    return 1;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded&) {
    // Every line is decoded into a slot of its own at one stride; the
    // page's width is known only at the end.
    std::vector<unsigned char> page;
    page.reserve(RowBytes * 64);
    int columns = 0, rows = 0;
    while (rows < MaxRows) {
      size_t at = page.size();
      if (at + RowBytes > page.capacity()) page.reserve(2 * page.capacity());
      page.resize(at + RowBytes);
      int width = g3_getfaxrow(ctx.zf, page.data() + at);
      if (eof_) {
        page.resize(at);
        break;
      }
      columns = std::max(columns, width);
      rows++;
    }
    giveBack(ctx.zf);  // what follows the page (stored options) starts at the next byte
    if (columns == 0 || rows == 0) return nullptr;
    if (!ctx.sizeOk(static_cast<unsigned>(columns), static_cast<unsigned>(rows), 1)) return nullptr;
    Image* image = newBitImage(static_cast<unsigned>(columns), static_cast<unsigned>(rows));
    size_t rowBytes = bitmapRowBytes(image->width);
    // Black drawn beyond the page's width (a line ending in black) is cut.
    unsigned spare = image->width % 8;
    auto keep = static_cast<unsigned char>(spare ? 0xFF << (8 - spare) : 0xFF);
    for (size_t y = 0; y < static_cast<size_t>(rows); y++) {
      unsigned char* out = image->data + y * rowBytes;
      std::memcpy(out, page.data() + y * RowBytes, rowBytes);
      out[rowBytes - 1] &= keep;
    }
    if (ctx.verbose)
      message(MsgKind::Info, "%s is a %dx%d G3 FAX image.\n", ctx.name, columns, rows);
    return image;
  }

  // The bit order is found by trial: most significant bit first, then
  // least. Leaves the stream rewound.
  bool g3_ident(ZFILE* zf) {
    std::array<unsigned char, RowBytes> line;
    bool accepted = false;
    for (int attempt = 0; attempt < 2 && !accepted; attempt++) {
      msbFirst_ = attempt == 0;
      if (!zrewind(zf)) return false;
      reset();
      int bit;
      do bit = g3_rawgetbit(zf);
      while (bit == 0 && rawzeros_ <= 15 && !eof_);
      if (eof_) break;
      // A file that starts with an end-of-line code is decoded from behind
      // it; otherwise the first four lines may be anything (a header).
      if (!(bit == 1 && xrawzeros_ >= 11 && xrawzeros_ <= 15)) {
        if (!zrewind(zf)) return false;
        reset();
        for (int i = 0; i < 4 && error_ == G3Error::None; i++) g3_skiptoeol(zf);
      }
      if (error_ != G3Error::None) continue;
      int w1 = g3_getfaxrow(zf, line.data()), w2 = -2, w3 = -3;
      if (w1 > 0 && error_ == G3Error::None) {
        w2 = g3_getfaxrow(zf, line.data());
        w3 = g3_getfaxrow(zf, line.data());
      }
      accepted = error_ == G3Error::None && w1 > 0 && w1 == w2 && w2 == w3;
    }
    if (!zrewind(zf)) return false;
    reset();
    return accepted;
  }

 private:
  void reset() {
    acc_ = 0;
    nbits_ = 0;
    exhausted_ = false;
    rawzeros_ = xrawzeros_ = 0;
    eols_ = 0;
    eof_ = false;
    error_ = G3Error::None;
  }

  // Reads whole bytes into the bit buffer while it has room for one; the
  // first bit of the data is the buffer's most significant.
  void refill(ZFILE* zf) {
    while (nbits_ <= 56 && !exhausted_) {
      int c = zgetc(zf);
      if (c < 0) {
        exhausted_ = true;
        break;
      }
      uint64_t byte = msbFirst_ ? static_cast<unsigned>(c) : ReversedBytes[static_cast<size_t>(c)];
      acc_ |= byte << (56 - nbits_);
      nbits_ += 8;
    }
  }

  // Pushes the whole bytes still in the bit buffer back onto the stream.
  void giveBack(ZFILE* zf) {
    int whole = nbits_ / 8;
    if (whole == 0) return;
    unsigned char bytes[8];
    int start = nbits_ - 8 * whole;  // bits left of a byte already begun
    for (int i = 0; i < whole; i++) {
      auto b = static_cast<unsigned char>(acc_ << (start + 8 * i) >> 56);
      bytes[i] = msbFirst_ ? b : ReversedBytes[b];
    }
    zunread(zf, bytes, static_cast<size_t>(whole));
    nbits_ -= 8 * whole;
  }

  // The next bit, 0 at the end of the stream (which also ends the page).
  int g3_rawgetbit(ZFILE* zf) {
    if (nbits_ == 0) {
      refill(zf);
      if (nbits_ == 0) {
        eols_ = 5;
        eof_ = true;
        error_ = G3Error::PrematureEOF;
        return 0;
      }
    }
    int bit = static_cast<int>(acc_ >> 63);
    acc_ <<= 1;
    nbits_--;
    if (bit) {
      xrawzeros_ = rawzeros_;
      rawzeros_ = 0;
    } else {
      rawzeros_++;
    }
    return bit;
  }

  // Moves past the next end-of-line code: more than ten 0 bits, then a 1.
  void g3_skiptoeol(ZFILE* zf) {
    for (int n = 0; rawzeros_ <= 10 && !eof_; n++) {
      if (n == 5100) {
        error_ = G3Error::NoEOL;
        return;
      }
      g3_rawgetbit(zf);
    }
    for (int n = 0; !eof_; n++) {
      if (n == 1276) {
        error_ = G3Error::NoEOL;
        return;
      }
      if (g3_rawgetbit(zf)) return;
    }
  }

  // Decodes one line into row; returns its width (the end of its last run,
  // white or black), 0 at the end of the page.
  int g3_getfaxrow(ZFILE* zf, unsigned char* row) {
    std::memset(row, 0, RowBytes);
    int position = 0, pending = 0;
    bool white = true;
    unsigned code = 0;
    int length = 0;
    rawzeros_ = 0;
    blackEnd_ = 0;
    for (;;) {
      if (eof_) return 0;
      if (position > MaxColumns - 1) {
        error_ = G3Error::RowTooLong;
        g3_skiptoeol(zf);
        return lineWidth(position);
      }
      // At the start of a code, a whole code is taken at once when the bits
      // in hand hold one that the bit-by-bit reading would find the same
      // way: no run of more than ten 0 bits (an end of line) on the way.
      if (length == 0) {
        if (nbits_ < MaxCodeLength) refill(zf);
        if (nbits_ >= MaxCodeLength) {
          const Peeked& p = (white ? WhitePeek : BlackPeek)[acc_ >> (64 - MaxCodeLength)];
          if (p.length != 0 && rawzeros_ + p.leadingZeros <= 10) {
            acc_ <<= p.length;
            nbits_ -= p.length;
            rawzeros_ = p.trailingZeros;
            if (takeCode(p.entry, row, position, pending, white)) continue;
          }
        }
      }
      int bit;
      if (rawzeros_ > 10) {
        bit = g3_rawgetbit(zf);
        if (bit == 1) {  // end of line
          int width = lineWidth(position);
          if (width == 0) {
            if (++eols_ > 4) eof_ = true;
          } else {
            eols_ = 0;
          }
          return width;
        }
      } else {
        bit = g3_rawgetbit(zf);
      }
      code = code << 1 | static_cast<unsigned>(bit);
      length++;
      if (code == 0) continue;  // only 0 bits so far
      if (length > MaxCodeLength) {
        error_ = G3Error::BadCode;
        g3_skiptoeol(zf);
        return lineWidth(position);
      }
      if (length < (white ? 4 : 2)) continue;
      const Entry& e = (white ? whash : bhash)[size_t{1} << length | code];
      if (e.kind == NoCode) continue;
      code = 0;
      length = 0;
      takeCode(e, row, position, pending, white);
    }
  }

  // A line that ends in black is as wide as its last black run reaches.
  int lineWidth(int position) const { return std::max(position, blackEnd_); }

  // Adds a code's run to the line. Always true (the caller goes on).
  bool takeCode(const Entry& e, unsigned char* row, int& position, int& pending, bool& white) {
    // Runs beyond the widest line are cut anyway, so the sum of make-up
    // codes is capped where the cut makes every larger sum the same.
    pending = std::min(pending + e.run, 2 * MaxColumns);
    if (e.kind == MakeUp) return true;
    if (position + pending > MaxColumns) pending = MaxColumns - position;
    if (pending > 0) {
      if (white) {
        position += pending;
        pending = 0;
      } else {
        // The position moves past the black pixels with the next white run.
        g3_bitson(row, position, pending);
        blackEnd_ = position + pending;
      }
    }
    white = !white;
    return true;
  }

  static constexpr std::array<unsigned char, 256> ReversedBytes = [] {
    std::array<unsigned char, 256> t{};
    for (int b = 0; b < 256; b++) {
      int r = 0;
      for (int i = 0; i < 8; i++)
        if (b & 1 << i) r |= 0x80 >> i;
      t[static_cast<size_t>(b)] = static_cast<unsigned char>(r);
    }
    return t;
  }();

  bool msbFirst_ = true;
  uint64_t acc_ = 0;        // bits read ahead, the next one the most significant
  int nbits_ = 0;           // how many
  bool exhausted_ = false;  // the stream has no more bytes
  int rawzeros_ = 0;        // 0 bits just read in a row
  int xrawzeros_ = 0;       // 0 bits before the last 1 bit
  int eols_ = 0;            // empty lines in a row
  int blackEnd_ = 0;        // where the line's last black run ends
  bool eof_ = false;
  G3Error error_ = G3Error::None;
};

}  // namespace

int g3Ident(const char* fullName, const char* name) { return identifyAs<G3Format>(fullName, name); }

Image* g3Load(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<G3Format>(fullName, options, verbose);
}
