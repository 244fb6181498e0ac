// The GIF decoder that the loader (formats/gif.cpp) and the animation's
// frames (formats/gifframes.cpp) share: the screen descriptor, the blocks
// and extensions, the colour tables and the LZW decoder, as steps over a
// file read either through a stream or from memory. Multi-byte numbers are
// little-endian.
//
//   signature        6 bytes  "GIF87a" or "GIF89a"
//   screen           7 bytes  width (2), height (2), flags, background index, aspect byte
//                             flags: bit 7 global table follows, bits 6-4 colour
//                             resolution - 1, bit 3 sorted table, bits 2-0 table size n
//   global table     3 * 2^(n+1) bytes of red, green, blue when flag bit 7 is set
//   then blocks, each introduced by one byte:
//     '!' (0x21)     extension: a label byte, then data sub-blocks
//     ',' (0x2C)     image: left, top, width, height (2 each), flags (bit 7 local table,
//                    bit 6 interlaced, bits 2-0 table size), the local table, the LZW
//                    minimum code size byte, then the LZW data as sub-blocks
//     ';' (0x3B)     trailer
//   A sub-block is a length byte and that many bytes; length 0 ends a sequence.
//
//   The graphic control extension (label 0xF9, GIF89a) before an image has a
//   sub-block of 4 bytes: flags (bits 4-2 the disposal method, bit 0 a
//   transparent index is given), the delay in hundredths of a second (2) and
//   the transparent index. The application extension (label 0xFF) named
//   "NETSCAPE2.0" or "ANIMEXTS1.0" in its first sub-block of 11 bytes holds
//   the loop count in its second: the byte 1, then the count (2), 0 for ever.
//
// LZW codes are packed least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input/zio.h"

// Results of the decoder steps.
enum {
  GIFIN_SUCCESS = 0,
  GIFIN_DONE = 1,  // the trailer came before an image
  GIFIN_ERR_BAD_SD = -1,
  GIFIN_ERR_BAD_SEP = -2,
  GIFIN_ERR_BAD_SIG = -3,
  GIFIN_ERR_EOD = -4,
  GIFIN_ERR_EOF = -5,
  GIFIN_ERR_FAO = -6,
  GIFIN_ERR_IAO = -7,
  GIFIN_ERR_NFO = -8,
  GIFIN_ERR_NIO = -9,
  GIFIN_ERR_PSO = -10,
  GIFIN_ERR_TAO = -11,
  GIFIN_ERR_BAD_ID = -12,
};

// The text of an error code; the empty string for another value.
const char* get_err_string(int code);

inline constexpr const char* gif_version_name[] = {"GIF87a", "GIF89a"};

inline constexpr int interlace_start[4] = {0, 4, 2, 1};
inline constexpr int interlace_rate[4] = {8, 8, 4, 2};

// Disposal methods of the graphic control extension.
enum GifDisposal { GifLeave = 1, GifRestoreBackground = 2, GifRestorePrevious = 3 };

// Where the decoder's bytes come from: a stream, or a block of memory the
// caller keeps (the whole file, for the frames of an animation, which are
// read again for every pass).
class GifInput {
 public:
  explicit GifInput(ZFILE* zf = nullptr) : zf_(zf) {}
  GifInput(const unsigned char* data, size_t size) : at_(data), end_(data + size) {}

  size_t read(unsigned char* buffer, size_t n) {
    if (zf_) return zread(zf_, buffer, n);
    size_t take = n < static_cast<size_t>(end_ - at_) ? n : static_cast<size_t>(end_ - at_);
    if (take) std::memcpy(buffer, at_, take);
    at_ += take;
    return take;
  }
  int getc() {
    if (zf_) return zgetc(zf_);
    return at_ < end_ ? *at_++ : -1;
  }
  // After a read that came back short: whether the data has ended.
  bool ended() const { return zf_ ? zeof(zf_) != 0 : at_ == end_; }

 private:
  ZFILE* zf_ = nullptr;
  const unsigned char* at_ = nullptr;
  const unsigned char* end_ = nullptr;
};

inline constexpr int GifTableSize = 4096;       // string table entries; codes of at most 12 bits
inline constexpr int GifPixelStackSize = 4096;  // pixels of the longest string

// The state of one file between the steps that read it (the screen, the
// current image's descriptor and colour tables, the graphic control and
// loop count seen so far, and the LZW decoder), and the steps themselves.
struct GifDecoder {
  bool file_open = false;
  bool image_open = false;
  GifInput ins;

  int gifin_version = 0;
  int gifin_rast_width = 0, gifin_rast_height = 0;
  bool gifin_g_cmap_flag = false;
  int gifin_color_bits = 0;
  bool gifin_g_cmap_sorted = false;
  int gifin_g_pixel_bits = 0;
  int gifin_bg_color = 0;
  double gifin_aspect = 1.0;
  int gifin_g_ncolors = 0;
  unsigned char gifin_g_cmap[3][256] = {};

  // The graphic control extension of the next image (the last one met
  // since the previous image): transparent index or -1, delay in
  // hundredths of a second, disposal method (0 when none is given).
  int gifin_transparent = -1;
  unsigned gifin_delay = 0;
  int gifin_disposal = 0;
  // The loop count of the first application extension that gives one, or
  // -1 when none has.
  long gifin_loops = -1;

  int gifin_img_left = 0, gifin_img_top = 0;
  int gifin_img_width = 0, gifin_img_height = 0;
  bool gifin_l_cmap_flag = false;
  bool gifin_interlace_flag = false;
  int gifin_l_pixel_bits = 0;
  int gifin_l_ncolors = 0;
  unsigned char gifin_l_cmap[3][256] = {};

  int root_size = 0;
  int clr_code = 0, eoi_code = 0;
  int code_size = 0, code_mask = 0;
  int prev_code = -1;
  int table_size = 0;
  int work_data = 0, work_bits = 0;
  unsigned char buf[256] = {};
  int buf_cnt = 0, buf_idx = 0;
  bool data_end = false;  // the image's data has ended (its sub-block of length 0 was read)
  int prefix[GifTableSize] = {};
  int extnsn[GifTableSize] = {};
  // The pixels of the string being emitted fill the stack from its end
  // downwards: the bottom (the string's last pixel) is pstk[GifPixelStackSize - 1]
  // and the top is pstk[GifPixelStackSize - pstk_idx], so the pixels still to be
  // emitted always lie in order at the top.
  unsigned char pstk[GifPixelStackSize] = {};
  int pstk_idx = 0;
  int ps_rslt = 0;
  // Where the output already holds each table entry's string, for the
  // straight decoding of images that are not interlaced.
  uint32_t entry_pos[GifTableSize] = {};
  uint32_t entry_len[GifTableSize] = {};

  // The signature, the screen and the global table.
  int gifin_open_file(GifInput input);
  // The blocks up to the next image, its descriptor, local table and
  // minimum code size; GIFIN_DONE at the trailer.
  int gifin_open_image();
  // Done with the current image: its data's sub-blocks are skipped to their
  // end, and the next image's graphic control starts afresh.
  int gifin_close_image();
  int gifin_close_file();

  // Stores up to room of the next pixels at out, decoding the next string
  // when none is waiting. Returns how many were stored, or an error code.
  int gifin_get_pixels(unsigned char* out, int room);
  // The next row of the current image (its width in pixels) at out.
  int gifin_read_row(unsigned char* out);
  // The row of the current image that its k-th row in the file's order
  // fills: k itself, or its place in the passes of an interlaced image.
  int gifin_row_of(int k) const;
  // Decodes the whole image, not interlaced, straight into data (total
  // pixels); the same pixels as gifin_get_pixels would give.
  int gifin_decode_linear(unsigned char* data, size_t total);

  // The images from the current one (open) to the trailer, or to the first
  // damage: their descriptors are read and their data skipped. The current
  // image's pixels are not decoded any further. end, when given, is set to
  // GIFIN_SUCCESS when the count ended at the trailer or where the data ends
  // between two blocks, else to the error that ended it.
  unsigned gifin_count_images(int* end = nullptr);

 private:
  int gifin_load_cmap(unsigned char cmap[3][256], int ncolors);
  int gifin_read_data_block();
  int gifin_skip_extension();
  void gifin_add_string(int p, int e);
  int gifin_push_string(int code);
  int gifin_read_code();
  void gifin_clear();
  int gifin_do_code(int code);
  int gifin_decode_string();
  int gifin_skip_data();
};
