// GIF87a and GIF89a. Multi-byte numbers are little-endian.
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
//   The graphic control extension (label 0xF9, GIF89a) before an image has a
//   sub-block of 4 bytes: flags (bit 0: a transparent index is given), the
//   delay (2) and the transparent index. Transparent pixels show the
//   -background colour (white without one).
//
// Only the first image is read. Its LZW codes are packed least significant bit first.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/loader.h"
#include "process/zoom.h"

namespace {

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

struct ErrString {
  int code;
  const char* text;
};

constexpr ErrString gif_err_strings[] = {
    {GIFIN_ERR_BAD_SD, "Bad screen descriptor"},
    {GIFIN_ERR_BAD_SEP, "Bad image separator"},
    {GIFIN_ERR_BAD_SIG, "Bad signature"},
    {GIFIN_ERR_EOD, "Unexpected end of raster data"},
    {GIFIN_ERR_EOF, "Unexpected end of input stream"},
    {GIFIN_ERR_FAO, "File already open"},
    {GIFIN_ERR_IAO, "Image already open"},
    {GIFIN_ERR_NFO, "No file open"},
    {GIFIN_ERR_NIO, "No image open"},
    {GIFIN_ERR_PSO, "Pixel stack overflow"},
    {GIFIN_ERR_TAO, "Table overflow"},
    {GIFIN_ERR_BAD_ID, "Bad image descriptor"},
    {0, nullptr},
};

constexpr const char* gif_version_name[] = {"GIF87a", "GIF89a"};

constexpr int interlace_start[4] = {0, 4, 2, 1};
constexpr int interlace_rate[4] = {8, 8, 4, 2};

constexpr int TableSize = 4096;       // string table entries, and codes of at most 12 bits
constexpr int PixelStackSize = 4096;  // pixels of the longest string
// A larger minimum code size puts the clear code beyond the string table.
constexpr int MaxRootSize = 11;
constexpr int GraphicControl = 0xF9;  // the extension label

const char* get_err_string(int code) {
  for (const ErrString* e = gif_err_strings; e->code != 0; e++)
    if (e->code == code) return e->text;
  return "";
}

int little16(const unsigned char* p) { return p[0] | p[1] << 8; }

// The decoder: the state of one file between the steps that read it (the
// screen, the first image's descriptor and colour tables, and the LZW
// decoder), and the steps themselves. The format class below drives it.
struct GifDecoder {
  bool file_open = false;
  bool image_open = false;
  ZFILE* ins = nullptr;

  int gifin_version = 0;
  int gifin_rast_width = 0, gifin_rast_height = 0;
  bool gifin_g_cmap_flag = false;
  int gifin_color_bits = 0;
  bool gifin_g_cmap_sorted = false;
  int gifin_g_pixel_bits = 0;
  int gifin_bg_color = 0;
  double gifin_aspect = 1.0;
  int gifin_transparent = -1;  // the transparent index of the next image, or -1
  int gifin_g_ncolors = 0;
  unsigned char gifin_g_cmap[3][256] = {};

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
  int prefix[TableSize] = {};
  int extnsn[TableSize] = {};
  // The pixels of the string being emitted fill the stack from its end
  // downwards: the bottom (the string's last pixel) is pstk[PixelStackSize - 1]
  // and the top is pstk[PixelStackSize - pstk_idx], so the pixels still to be
  // emitted always lie in order at the top.
  unsigned char pstk[PixelStackSize] = {};
  int pstk_idx = 0;
  int ps_rslt = 0;
  // Where the output already holds each table entry's string, for the
  // straight decoding of images that are not interlaced.
  uint32_t entry_pos[TableSize] = {};
  uint32_t entry_len[TableSize] = {};

  int gifin_load_cmap(unsigned char cmap[3][256], int ncolors) {
    for (int i = 0; i < ncolors; i++) {
      unsigned char rgb[3];
      if (zread(ins, rgb, 3) != 3) return GIFIN_ERR_EOF;
      cmap[0][i] = rgb[0];
      cmap[1][i] = rgb[1];
      cmap[2][i] = rgb[2];
    }
    return GIFIN_SUCCESS;
  }

  int gifin_open_file(ZFILE* s) {
    if (file_open) return GIFIN_ERR_FAO;
    file_open = true;
    ins = s;

    unsigned char signature[6];
    if (zread(ins, signature, 6) != 6) return GIFIN_ERR_EOF;
    if (std::memcmp(signature, "GIF87a", 6) == 0)
      gifin_version = 0;
    else if (std::memcmp(signature, "GIF89a", 6) == 0)
      gifin_version = 1;
    else
      return GIFIN_ERR_BAD_SIG;

    unsigned char sd[7];
    if (zread(ins, sd, 7) != 7) return GIFIN_ERR_EOF;
    gifin_rast_width = little16(sd);
    gifin_rast_height = little16(sd + 2);
    gifin_g_cmap_flag = (sd[4] & 0x80) != 0;
    gifin_color_bits = ((sd[4] >> 4) & 0x07) + 1;
    gifin_g_pixel_bits = (sd[4] & 0x07) + 1;
    gifin_bg_color = sd[5];

    gifin_aspect = 1.0;
    if (gifin_version == 0) {
      if ((sd[4] & 0x08) != 0 || sd[6] != 0) return GIFIN_ERR_BAD_SD;
      gifin_g_cmap_sorted = false;
    } else {
      gifin_g_cmap_sorted = (sd[4] & 0x08) != 0;
      if (sd[6] != 0) gifin_aspect = (sd[6] + 15.0) / 64.0;
    }

    if (gifin_g_cmap_flag) {
      gifin_g_ncolors = 1 << gifin_g_pixel_bits;
      return gifin_load_cmap(gifin_g_cmap, gifin_g_ncolors);
    }
    gifin_g_ncolors = 0;
    return GIFIN_SUCCESS;
  }

  // The next sub-block into buf; a short one, or the end of the data where its
  // length belongs, is an error.
  int gifin_read_data_block() {
    buf_cnt = zgetc(ins);
    if (buf_cnt < 0) return GIFIN_ERR_EOF;
    if (zread(ins, buf, static_cast<size_t>(buf_cnt)) != static_cast<size_t>(buf_cnt))
      return GIFIN_ERR_EOF;
    buf_idx = 0;
    return GIFIN_SUCCESS;
  }

  int gifin_skip_extension() {
    int label = zgetc(ins);
    bool first = true;
    do {
      int status = gifin_read_data_block();
      if (status != GIFIN_SUCCESS) return status;
      // A graphic control block sets the transparency of the image after it.
      if (label == GraphicControl && first && buf_cnt >= 4)
        gifin_transparent = buf[0] & 1 ? buf[3] : -1;
      first = false;
    } while (buf_cnt > 0);
    return GIFIN_SUCCESS;
  }

  int gifin_open_image() {
    if (!file_open) return GIFIN_ERR_NFO;
    if (image_open) return GIFIN_ERR_IAO;
    image_open = true;

    for (;;) {
      int c = zgetc(ins);
      if (c == '!') {
        int status = gifin_skip_extension();
        if (status != GIFIN_SUCCESS) return status;
        continue;
      }
      if (c == ';') return GIFIN_DONE;
      if (c == ',') break;
      return GIFIN_ERR_BAD_SEP;
    }

    unsigned char id[9];
    if (zread(ins, id, 9) != 9) return GIFIN_ERR_EOF;
    gifin_img_left = little16(id);
    gifin_img_top = little16(id + 2);
    gifin_img_width = little16(id + 4);
    gifin_img_height = little16(id + 6);
    gifin_l_cmap_flag = (id[8] & 0x80) != 0;
    gifin_interlace_flag = (id[8] & 0x40) != 0;
    gifin_l_pixel_bits = (id[8] & 0x07) + 1;

    if (gifin_l_cmap_flag) {
      gifin_l_ncolors = 1 << gifin_l_pixel_bits;
      int status = gifin_load_cmap(gifin_l_cmap, gifin_l_ncolors);
      if (status != GIFIN_SUCCESS) return status;
    } else {
      gifin_l_ncolors = 0;
    }

    root_size = zgetc(ins);
    if (root_size < 0) return GIFIN_ERR_EOF;
    if (root_size <= MaxRootSize) {
      clr_code = 1 << root_size;
      eoi_code = clr_code + 1;
      code_size = root_size + 1;
      code_mask = (1 << code_size) - 1;
    } else {
      clr_code = eoi_code = code_size = code_mask = 0;  // no code is read: the data is refused
    }
    // Data that does not begin with a clear code starts as if it had.
    prev_code = -1;
    table_size = eoi_code + 1;
    work_bits = work_data = 0;
    buf_cnt = buf_idx = 0;
    pstk_idx = 0;
    for (int i = 0; i < TableSize; i++) {
      prefix[i] = -1;
      extnsn[i] = i;
    }
    return GIFIN_SUCCESS;
  }

  int gifin_close_file() {
    if (!file_open) return GIFIN_ERR_NFO;
    file_open = false;
    image_open = false;
    ins = nullptr;
    return GIFIN_SUCCESS;
  }

  // A full table takes no more entries: the encoder may go on with 12-bit
  // codes and send the clear code later (the deferred clear code).
  void gifin_add_string(int p, int e) {
    if (table_size >= TableSize) return;
    prefix[table_size] = p;
    extnsn[table_size] = e;
    if (table_size == code_mask && code_size < 12) {
      code_size++;
      code_mask = (1 << code_size) - 1;
    }
    table_size++;
  }

  // Pushes the pixels of code's string, its last pixel first, and leaves its
  // first pixel in ps_rslt. Every step of the chain is bounded by the stack.
  int gifin_push_string(int code) {
    unsigned c = static_cast<unsigned>(code);
    if (c >= TableSize) return GIFIN_ERR_TAO;
    int idx = pstk_idx;
    while (prefix[c] != -1) {
      if (idx >= PixelStackSize) {
        pstk_idx = idx;
        return GIFIN_ERR_PSO;
      }
      pstk[PixelStackSize - 1 - idx++] = static_cast<unsigned char>(extnsn[c]);
      c = static_cast<unsigned>(prefix[c]);
      if (c >= TableSize) {
        pstk_idx = idx;
        return GIFIN_ERR_TAO;
      }
    }
    if (idx >= PixelStackSize) {
      pstk_idx = idx;
      return GIFIN_ERR_PSO;
    }
    pstk[PixelStackSize - 1 - idx++] = static_cast<unsigned char>(extnsn[c]);
    pstk_idx = idx;
    ps_rslt = extnsn[c];
    if (ps_rslt >= TableSize) return GIFIN_ERR_TAO;
    return GIFIN_SUCCESS;
  }

  // The next code from the data sub-blocks (a non-negative value), or an
  // error code.
  int gifin_read_code() {
    while (work_bits < code_size) {
      if (buf_idx == buf_cnt) {
        int status = gifin_read_data_block();
        if (status != GIFIN_SUCCESS) return status;
        if (buf_cnt == 0) return GIFIN_ERR_EOD;
      }
      work_data |= buf[buf_idx++] << work_bits;
      work_bits += 8;
    }
    int code = work_data & code_mask;
    work_data >>= code_size;
    work_bits -= code_size;
    return code;
  }

  void gifin_clear() {
    code_size = root_size + 1;
    code_mask = (1 << code_size) - 1;
    prev_code = -1;
    table_size = eoi_code + 1;
  }

  // Acts on one code: 1 after a clear code, 0 when the code's string lies on
  // the (empty) pixel stack, or an error code.
  int gifin_do_code(int code) {
    if (code == clr_code) {
      gifin_clear();
      return 1;
    }
    if (code == eoi_code) return GIFIN_ERR_EOF;

    int status;
    if (prev_code == -1) {
      status = gifin_push_string(code);
    } else if (code < table_size) {
      status = gifin_push_string(code);
      if (status == GIFIN_SUCCESS) gifin_add_string(prev_code, ps_rslt);
    } else {
      // The code being defined: the previous string followed by its own
      // first pixel. A placeholder holds the last place until that is known.
      pstk[PixelStackSize - 1] = 0xFF;
      pstk_idx = 1;
      status = gifin_push_string(prev_code);
      if (status == GIFIN_SUCCESS) {
        pstk[PixelStackSize - 1] = static_cast<unsigned char>(ps_rslt);
        gifin_add_string(prev_code, ps_rslt);
      }
    }
    if (status != GIFIN_SUCCESS) return status;
    prev_code = code;
    return GIFIN_SUCCESS;
  }

  // Reads codes until one leaves a string on the (empty) pixel stack.
  int gifin_decode_string() {
    if (root_size > MaxRootSize) return GIFIN_ERR_TAO;
    for (;;) {
      int code = gifin_read_code();
      if (code < 0) return code;
      int status = gifin_do_code(code);
      if (status != 1) return status;
    }
  }

  // Stores up to room of the next pixels at out, decoding the next string when
  // none is waiting. Returns how many were stored, or an error code.
  int gifin_get_pixels(unsigned char* out, int room) {
    if (pstk_idx == 0) {
      int status = gifin_decode_string();
      if (status != GIFIN_SUCCESS) return status;
    }
    int n = std::min(pstk_idx, room);
    std::memcpy(out, pstk + PixelStackSize - pstk_idx, static_cast<size_t>(n));
    pstk_idx -= n;
    return n;
  }

  // Decodes a whole image that is not interlaced straight into data, with the
  // same results as the pixel stack. In a well-formed stream every table entry
  // is a string the output already holds (its prefix's string and the first
  // pixel after it), so a code's pixels are copied from there. A code that
  // only a damaged stream sends (beyond the next free entry, or an unset entry
  // right after a clear) is handed to the stack decoder, which goes on to the
  // end of the image.
  int gifin_decode_linear(unsigned char* data, size_t total) {
    if (root_size > MaxRootSize) return GIFIN_ERR_TAO;
    size_t pos = 0;
    size_t prev_pos = 0;
    uint32_t prev_len = 0;
    while (pos < total) {
      int code = gifin_read_code();
      if (code < 0) return code;
      if (code == clr_code) {
        gifin_clear();
        continue;
      }
      if (code == eoi_code) return GIFIN_ERR_EOF;
      size_t room = total - pos;
      uint32_t len;
      unsigned char first;
      if (code < clr_code) {
        first = static_cast<unsigned char>(code);
        data[pos] = first;
        len = 1;
      } else if (prev_code != -1 && code < table_size) {
        len = entry_len[code];
        const unsigned char* from = data + entry_pos[code];
        first = *from;
        std::memcpy(data + pos, from, std::min<size_t>(len, room));
      } else if (prev_code != -1 && code == table_size) {
        first = data[prev_pos];
        len = prev_len + 1;
        std::memcpy(data + pos, data + prev_pos, std::min<size_t>(prev_len, room));
        if (prev_len < room) data[pos + prev_len] = first;
      } else {
        int status = gifin_do_code(code);
        if (status != GIFIN_SUCCESS) return status;
        while (pos < total) {
          int n = gifin_get_pixels(data + pos,
                                   static_cast<int>(std::min<size_t>(total - pos, INT_MAX)));
          if (n < 0) return n;
          pos += static_cast<size_t>(n);
        }
        return GIFIN_SUCCESS;
      }
      if (prev_code != -1 && table_size < TableSize) {
        entry_pos[table_size] = static_cast<uint32_t>(prev_pos);
        entry_len[table_size] = prev_len + 1;
        gifin_add_string(prev_code, first);
      }
      prev_code = code;
      prev_pos = pos;
      prev_len = len;
      pos += std::min<size_t>(len, room);
    }
    return GIFIN_SUCCESS;
  }
};

// Pixel values are bytes, and nothing ties them to the colour table (the
// string table starts with every index as its own pixel), so the map gets an
// entry for each byte value; those beyond the table are black.
void coverByteValues(Image* image) {
  if (image->rgb.size < 256) resizeRGBMapData(&image->rgb, 256);
}

// Decodes the pixels row after row in the file's order; the error code that
// stopped it, or GIFIN_SUCCESS.
int gifReadPixels(GifDecoder& gif, Image* image) {
  const int width = gif.gifin_img_width;
  const int height = gif.gifin_img_height;
  int status = GIFIN_SUCCESS;
  if (!gif.gifin_interlace_flag) {
    return gif.gifin_decode_linear(image->data,
                                   static_cast<size_t>(width) * static_cast<size_t>(height));
  }
  for (int pass = 0; pass < 4 && status == GIFIN_SUCCESS; pass++) {
    for (int row = interlace_start[pass]; row < height && status == GIFIN_SUCCESS;
         row += interlace_rate[pass]) {
      unsigned char* out = image->data + static_cast<size_t>(row) * static_cast<size_t>(width);
      for (int left = width; left > 0;) {
        int n = gif.gifin_get_pixels(out, left);
        if (n < 0) {
          status = n;
          break;
        }
        out += n;
        left -= n;
      }
    }
  }
  return status;
}

class GifFormat {
 public:
  static constexpr FormatNames Names{"gifIdent", "gifLoad"};
  // Options behind the image are looked for even after damaged data.
  static constexpr bool TrailingOptionsAfterDamage = true;
  static constexpr OpenFailureReport OpenFailures{.identify = false, .load = true};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    // The decoder, with its tables, is made only for a file that starts as
    // a GIF file does: every other file is offered to this loader first.
    unsigned char signature[6];
    size_t got = zread(zf, signature, sizeof signature);
    if (got != sizeof signature ||
        (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0))
      return false;
    zunread(zf, signature, got);
    gif_ = std::make_unique<GifDecoder>();
    if (gif_->gifin_open_file(zf) != GIFIN_SUCCESS || gif_->gifin_open_image() != GIFIN_SUCCESS)
      return false;
    header.description =
        describe("%s is a %dx%d %s%s image with %d colors\n", name, gif_->gifin_img_width,
                 gif_->gifin_img_height, gif_->gifin_interlace_flag ? "interlaced " : "",
                 gif_version_name[gif_->gifin_version],
                 gif_->gifin_l_cmap_flag ? gif_->gifin_l_ncolors : gif_->gifin_g_ncolors);
    if (gif_->gifin_img_width > 0 && gif_->gifin_img_height > 0) {
      header.width = static_cast<unsigned>(gif_->gifin_img_width);
      header.height = static_cast<unsigned>(gif_->gifin_img_height);
      header.bitsPerPixel = 8;
    }
    return true;
  }

  // The image descriptor's size must describe an image that can be made.
  bool check(LoadContext& ctx, const Header&) const {
    if (gif_->gifin_img_width == 0 || gif_->gifin_img_height == 0) {
      ctx.problem("Bad image size %dx%d", gif_->gifin_img_width, gif_->gifin_img_height);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& decoded) {
    bool local = gif_->gifin_l_cmap_flag;
    Image* image = newRGBImage(
        header.width, header.height,
        static_cast<unsigned>(local ? gif_->gifin_l_pixel_bits : gif_->gifin_g_pixel_bits));
    announce(Names.load);
    coverByteValues(image);
    const unsigned char(*cmap)[256] = local ? gif_->gifin_l_cmap : gif_->gifin_g_cmap;
    int ncolors = local ? gif_->gifin_l_ncolors : gif_->gifin_g_ncolors;
    for (int i = 0; i < ncolors; i++) {
      image->rgb.red[i] = static_cast<unsigned short>(cmap[0][i] << 8);
      image->rgb.green[i] = static_cast<unsigned short>(cmap[1][i] << 8);
      image->rgb.blue[i] = static_cast<unsigned short>(cmap[2][i] << 8);
    }
    image->rgb.used = static_cast<unsigned>(ncolors);
    if (int t = gif_->gifin_transparent; t >= 0) {
      ZebColor bg = ctx.background();
      image->rgb.red[t] = bg.red;
      image->rgb.green[t] = bg.green;
      image->rgb.blue[t] = bg.blue;
      image->rgb.used = std::max(image->rgb.used, static_cast<unsigned>(t) + 1);
    }

    int status = gifReadPixels(*gif_, image);
    if (status != GIFIN_SUCCESS) {
      ctx.problem("Short read within image data, '%s'", get_err_string(status));
      decoded = Decoded::Partial;
    }
    gif_->gifin_close_file();
    return image;
  }

  // A GIF89a pixel aspect ratio other than 1:1 is corrected by zooming one
  // axis, once the file is read.
  Image* finish(LoadContext&, Image* image) const {
    double aspect = gif_->gifin_aspect;
    if (aspect == 1.0) return image;
    message(MsgKind::Info, "  Correcting for GIF89a pixel aspect ratio of %2.4f...", aspect);
    unsigned xzoom = 0, yzoom = 0;
    if (aspect < 1.0)
      yzoom = static_cast<unsigned>(100.0 / aspect + 0.5);
    else
      xzoom = static_cast<unsigned>(100.0 * aspect + 0.5);
    Image* zoomed = zoom(image, xzoom, yzoom, 0, 0);
    if (zoomed != image) {
      freeImage(image);
      image = zoomed;
      coverByteValues(image);
    }
    message(MsgKind::Info, "done\n");
    return image;
  }

 private:
  std::unique_ptr<GifDecoder> gif_;
};

}  // namespace

int gifIdent(const char* fullName, const char* name) {
  return identifyAs<GifFormat>(fullName, name);
}

Image* gifLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<GifFormat>(fullName, options, verbose);
}
