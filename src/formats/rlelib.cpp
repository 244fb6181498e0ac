// The Utah RLE reader: header, comments and scanlines (layout in rlelib.h).
#include "formats/rlelib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/bytes.h"
#include "image/report.h"

namespace {

// Parses a stream in two stages that share one RleSetup. rle_get_setup has to return 0 first: it
// fills in the extents, maps, comments and scan state and leaves the stream at the first scanline
// instruction. Each rle_getrow call then runs instructions until one ends the scanline, carrying
// line skips and the end of data to the next call in the setup. rle_getcom and buildmap work from
// what the header stage stored and leave the stream alone. Between the stages a caller may change
// the extents, channel bits and background, as decode in rle.cpp does.
enum {
  SkipLinesOp = 1,
  SetColorOp = 2,
  SkipPixelsOp = 3,
  ByteDataOp = 5,
  RunDataOp = 6,
  EOFOp = 7,
};
// Set in an opcode whose operand is a 16-bit word after the operand byte, which is then ignored:
// 45 00 2B 01 is ByteDataOp with value 299, so 300 bytes of data.
constexpr int LongFlag = 0x40;

enum { ClearFirstFlag = 1, NoBackgroundFlag = 2, AlphaFlag = 4, CommentsFlag = 8 };

// Reads n bytes into the vector in steps, so that a header asking for more
// than the file holds costs no more memory than the file.
bool readBytes(ZFILE* zf, std::vector<unsigned char>& out, size_t n) {
  out.clear();
  while (out.size() < n) {
    size_t at = out.size(), want = std::min<size_t>(n - at, 65536);
    out.resize(at + want);
    if (zread(zf, out.data() + at, want) != want) return false;
  }
  return true;
}

// Skips n bytes; false when the data ends first.
bool skipBytes(ZFILE* zf, size_t n) {
  unsigned char scratch[512];
  while (n > 0) {
    size_t want = std::min(n, sizeof scratch);
    if (zread(zf, scratch, want) != want) return false;
    n -= want;
  }
  return true;
}

}  // namespace

int rle_get_setup(RleSetup& s) {
  ZFILE* zf = s.stream;
  s.bg_color.clear();
  s.cmap.clear();
  s.comments.clear();
  s.bits.reset();
  s.alpha = false;
  unsigned char magic[2];
  if (zread(zf, magic, 2) != 2) return RLE_EMPTY;
  if (magic[0] != 0x52 || magic[1] != 0xCC) return RLE_NOT_RLE;
  unsigned char h[13];
  if (zread(zf, h, sizeof h) != sizeof h) return RLE_EOF;
  ByteReader in(h);
  // The casts sign-extend, so FF FF reads as -1. Counts can therefore be negative, which is why
  // later steps clamp ncolors at 0 and test ncmap > 0.
  auto s16 = [&in] { return static_cast<int>(static_cast<int16_t>(in.u16le())); };
  auto s8 = [&in] { return static_cast<int>(static_cast<int8_t>(in.u8())); };
  int xpos = s16(), ypos = s16(), xlen = s16(), ylen = s16();
  int flags = static_cast<int>(in.u8());
  s.ncolors = s8();
  in.skip(1);  // bits per pixel: samples are bytes
  s.ncmap = s8();
  s.cmaplen = s8();
  for (int c = 0; c < s.ncolors; c++) s.bits.set(static_cast<size_t>(c));

  if (!(flags & NoBackgroundFlag)) {
    // The count is always odd: 1 for one channel, 3 for two or three, 5 for four. After the 15
    // bytes already read this keeps the file position even; the resize below drops the filler.
    size_t n = static_cast<size_t>(std::max(s.ncolors, 0)) / 2 * 2 + 1;
    std::vector<unsigned char> bg;
    if (!readBytes(zf, bg, n)) return RLE_EOF;
    bg.resize(static_cast<size_t>(std::max(s.ncolors, 0)));
    s.bg_color = std::move(bg);
    s.background = (flags & ClearFirstFlag) ? RLE_CLEAR_FIRST : RLE_OVERLAY;
  } else {
    if (zgetc(zf) < 0) return RLE_EOF;
    s.background = RLE_NO_BACKGROUND;
  }
  if (flags & AlphaFlag) {
    s.alpha = true;
    s.bits.set(RleAlphaChannel);
  }
  // Set before the map check, because identify reports the size even for RLE_BAD_MAP. A position
  // of 10 and a length of 100 give 10 to 109.
  s.xmin = xpos;
  s.xmax = xpos + xlen - 1;
  s.ymin = ypos;
  s.ymax = ypos + ylen - 1;

  if (s.ncmap > 0) {
    // A map of more than 2^15 entries a channel cannot be addressed by the
    // 16-bit values it holds; a negative power has no meaning.
    if (s.cmaplen < 0 || s.cmaplen > RleMaxMapShift) return RLE_BAD_MAP;
    size_t values = static_cast<size_t>(s.ncmap) << s.cmaplen;
    std::vector<unsigned char> raw;
    if (!readBytes(zf, raw, values * 2)) return RLE_EOF;
    s.cmap.resize(values);
    for (size_t i = 0; i < values; i++) s.cmap[i] = static_cast<uint16_t>(get16le(raw, 2 * i));
  }

  if (flags & CommentsFlag) {
    unsigned char len[2];
    if (zread(zf, len, 2) != 2) return RLE_EOF;
    size_t n = get16le(len, 0);
    std::vector<unsigned char> text;
    if (!readBytes(zf, text, n)) return RLE_EOF;
    if (n % 2 != 0 && !skipBytes(zf, 1)) return RLE_EOF;
    // Splits the block at its zero bytes; a last comment without one ends at n. The 7 bytes "a=1",
    // 0, "b=2" give two strings.
    for (size_t at = 0; at < n;) {
      size_t end = at;
      while (end < n && text[end] != 0) end++;
      s.comments.emplace_back(reinterpret_cast<const char*>(text.data() + at), end - at);
      at = end + 1;
    }
  }

  s.scan_y = s.ymin;
  s.vert_skip = 0;
  s.is_eof = false;
  // Peeks one byte, so a file that ends after its header fails here and not at the first row; the
  // byte is put back for rle_getrow.
  int c = zgetc(zf);
  if (c < 0) {
    s.is_eof = true;
    return RLE_EOF;
  }
  unsigned char back = static_cast<unsigned char>(c);
  zunread(zf, &back, 1);
  return 0;
}

// rows[0] takes alpha and rows[c + 1] channel c; a null or absent slot discards that channel.
// Stored rows need xmax + 1 bytes, and pixels without data keep what the buffer held unless the
// background is cleared. Data that ends early sets is_eof and still returns scan_y, while an
// unknown opcode returns -1.
int rle_getrow(RleSetup& s, std::span<unsigned char* const> rows) {
  ZFILE* zf = s.stream;
  size_t rowBytes = s.xmax >= 0 ? static_cast<size_t>(s.xmax) + 1 : 0;
  // The row to store a channel's data in, or null when it is not stored.
  auto rowOf = [&](int channel) -> unsigned char* {
    size_t slot = channel < 0 ? 0 : static_cast<size_t>(channel) + 1;
    size_t bit = channel < 0 ? RleAlphaChannel : static_cast<size_t>(channel);
    if (bit >= s.bits.size() || !s.bits.test(bit) || slot >= rows.size()) return nullptr;
    return rows[slot];
  };

  // Clearing comes before the skip and end tests, so that skipped lines and those after the end of
  // the data show the background too.
  if (s.background == RLE_CLEAR_FIRST) {
    if (s.alpha)
      if (unsigned char* row = rowOf(-1)) std::memset(row, 0, rowBytes);
    for (int c = 0; c < s.ncolors && static_cast<size_t>(c) < s.bg_color.size(); c++)
      if (unsigned char* row = rowOf(c))
        std::memset(row, s.bg_color[static_cast<size_t>(c)], rowBytes);
  }
  // A skip of 3 leaves two rows without data: the next two calls return here with 2 and 1 left,
  // and the third reaches 0 and reads instructions.
  if (s.vert_skip > 0) {
    s.vert_skip--;
    s.scan_y++;
    if (s.vert_skip > 0) return s.scan_y;
  }
  if (s.is_eof) return ++s.scan_y;

  int64_t x = s.xmin;
  unsigned char* row = rowOf(0);
  // Stores count bytes at x, dropping those outside 0 to xmax.
  auto storeRange = [&](int64_t count, int64_t& from, int64_t& to) {
    // With xmax 99, 10 bytes at x 95 give 95 to 100, so 5 are stored. An empty range has from >=
    // to.
    from = std::max<int64_t>(x, 0);
    to = std::min<int64_t>(x + count, static_cast<int64_t>(rowBytes));
  };
  std::vector<unsigned char> scratch;
  for (;;) {
    int op = zgetc(zf);
    int operand = op < 0 ? -1 : zgetc(zf);
    if (operand < 0) {
      s.is_eof = true;
      return s.scan_y;
    }
    int64_t value = operand;
    if (op & LongFlag) {
      unsigned char word[2];
      if (zread(zf, word, 2) != 2) {
        s.is_eof = true;
        return s.scan_y;
      }
      value = get16le(word, 0);
    }
    switch (op & ~LongFlag) {
      case SkipLinesOp: s.vert_skip = static_cast<long>(value); return s.scan_y;
      case SetColorOp: {
        int channel = value == RleAlphaChannel ? -1 : static_cast<int>(value);
        // A channel that is not wanted makes row null; its data is still read past, to keep the
        // stream in step.
        row = rowOf(channel);
        x = s.xmin;
        break;
      }
      case SkipPixelsOp: x += value; break;
      case ByteDataOp: {
        int64_t count = value + 1;
        int64_t from = 0, to = 0;
        if (row) storeRange(count, from, to);
        // The operand is one less than the count, and data is padded to an even length: value 4
        // means 5 bytes and 1 of padding. At x = -2 those 6 bytes split into 2 skipped, 3 stored
        // and 1 skipped.
        size_t total = static_cast<size_t>(count + (count & 1));
        if (from < to) {
          // The bytes before the row, the stored ones, then the rest and the pad.
          size_t before = static_cast<size_t>(from - x), kept = static_cast<size_t>(to - from);
          if (!skipBytes(zf, before) || zread(zf, row + from, kept) != kept ||
              !skipBytes(zf, total - before - kept)) {
            s.is_eof = true;
            return s.scan_y;
          }
        } else if (!skipBytes(zf, total)) {
          s.is_eof = true;
          return s.scan_y;
        }
        x += count;
        break;
      }
      case RunDataOp: {
        int64_t count = value + 1;
        unsigned char word[2];
        // Both bytes are consumed even when nothing is stored; the first is the pixel value and
        // the second goes unused.
        if (zread(zf, word, 2) != 2) {
          s.is_eof = true;
          return s.scan_y;
        }
        if (row) {
          int64_t from, to;
          storeRange(count, from, to);
          if (from < to) bfill(row + from, static_cast<size_t>(to - from), word[0]);
        }
        x += count;
        break;
      }
      case EOFOp: s.is_eof = true; return s.scan_y;
      default: message(MsgKind::Problem, "rle_getrow: Unrecognized opcode: %d\n", op); return -1;
    }
  }
}

// Returns the text after '=', an empty string if the comment is the bare name, or null. The whole
// name must match: "image_gamma" finds "2.2" in "image_gamma=2.2" but nothing in
// "image_gamma2=2.2".
const char* match(const char* name, const char* comment) {
  while (*name && *name != '=' && *name == *comment) name++, comment++;
  if (*name && *name != '=') return nullptr;
  if (*comment == '\0') return comment;
  if (*comment == '=') return comment + 1;
  return nullptr;
}

// The first matching comment wins. The result points into setup.comments, so it lasts only until
// those strings change or rle_get_setup clears them.
const char* rle_getcom(const char* name, const RleSetup& setup) {
  for (const std::string& comment : setup.comments)
    if (const char* value = match(name, comment.c_str())) return value;
  return nullptr;
}

// Needs a setup whose map was accepted, since the tables index cmap by cmaplen. Tables have 256
// entries whatever the map's length, so any pixel byte is a valid index: with cmaplen 4, entries
// 16 to 255 map to themselves.
RleChannelMaps buildmap(const RleSetup& s, int minimum, double gamma) {
  RleChannelMaps maps;
  int channels = std::max(s.ncolors, minimum);
  size_t mapEntries = s.ncmap > 0 ? size_t{1} << s.cmaplen : 0;
  // Table entry i: the high byte of the map's entry i, or i beyond the map.
  auto tableOf = [&](int mapChannel) {
    std::array<unsigned char, 256> t;
    for (size_t i = 0; i < 256; i++)
      t[i] = i < mapEntries ? static_cast<unsigned char>(
                                  s.cmap[static_cast<size_t>(mapChannel) * mapEntries + i] >> 8)
                            : static_cast<unsigned char>(i);
    return t;
  };
  if (s.ncmap <= 0) {
    std::array<unsigned char, 256> identity;
    for (size_t i = 0; i < 256; i++) identity[i] = static_cast<unsigned char>(i);
    maps.tables.push_back(identity);
  } else if (s.ncmap == 1) {
    maps.tables.push_back(tableOf(0));
  } else {
    channels = std::max(channels, s.ncmap);
    for (int c = 0; c < s.ncmap; c++) maps.tables.push_back(tableOf(c));
  }
  // Channels beyond the last table share it: with one map and three channels, all three use table
  // 0.
  maps.byChannel.resize(static_cast<size_t>(std::max(channels, 0)));
  for (size_t c = 0; c < maps.byChannel.size(); c++)
    maps.byChannel[c] = std::min(c, maps.tables.size() - 1);
  // Each table value is scaled to 0 to 1, raised to gamma and rounded: 64 with gamma 0.5 becomes
  // 128.
  if (gamma != 1.0) {
    for (auto& t : maps.tables)
      for (unsigned char& v : t)
        v = static_cast<unsigned char>(0.5 + 255.0 * std::pow(v / 255.0, gamma));
  }
  return maps;
}
