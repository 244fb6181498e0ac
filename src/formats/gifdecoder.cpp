#include "formats/gifdecoder.h"

#include <algorithm>
#include <climits>

namespace {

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

// A larger minimum code size puts the clear code beyond the string table.
constexpr int MaxRootSize = 11;
constexpr int GraphicControl = 0xF9;  // extension labels
constexpr int Application = 0xFF;
constexpr size_t ApplicationNameBytes = 11;

int little16(const unsigned char* p) { return p[0] | p[1] << 8; }

// The applications whose extension carries the loop count.
bool loopingApplication(const unsigned char* name, int length) {
  return length == static_cast<int>(ApplicationNameBytes) &&
         (std::memcmp(name, "NETSCAPE2.0", ApplicationNameBytes) == 0 ||
          std::memcmp(name, "ANIMEXTS1.0", ApplicationNameBytes) == 0);
}

}  // namespace

const char* get_err_string(int code) {
  for (const ErrString* e = gif_err_strings; e->code != 0; e++)
    if (e->code == code) return e->text;
  return "";
}

int GifDecoder::gifin_load_cmap(unsigned char cmap[3][256], int ncolors) {
  for (int i = 0; i < ncolors; i++) {
    unsigned char rgb[3];
    if (ins.read(rgb, 3) != 3) return GIFIN_ERR_EOF;
    cmap[0][i] = rgb[0];
    cmap[1][i] = rgb[1];
    cmap[2][i] = rgb[2];
  }
  return GIFIN_SUCCESS;
}

int GifDecoder::gifin_open_file(GifInput input) {
  if (file_open) return GIFIN_ERR_FAO;
  file_open = true;
  ins = input;

  unsigned char signature[6];
  if (ins.read(signature, 6) != 6) return GIFIN_ERR_EOF;
  if (std::memcmp(signature, "GIF87a", 6) == 0)
    gifin_version = 0;
  else if (std::memcmp(signature, "GIF89a", 6) == 0)
    gifin_version = 1;
  else
    return GIFIN_ERR_BAD_SIG;

  unsigned char sd[7];
  if (ins.read(sd, 7) != 7) return GIFIN_ERR_EOF;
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
int GifDecoder::gifin_read_data_block() {
  buf_cnt = ins.getc();
  if (buf_cnt < 0) {
    buf_cnt = buf_idx = 0;
    return GIFIN_ERR_EOF;
  }
  if (ins.read(buf, static_cast<size_t>(buf_cnt)) != static_cast<size_t>(buf_cnt)) {
    buf_cnt = buf_idx = 0;
    return GIFIN_ERR_EOF;
  }
  buf_idx = 0;
  return GIFIN_SUCCESS;
}

// Skips an extension's sub-blocks, keeping what the graphic control and the
// looping applications say.
int GifDecoder::gifin_skip_extension() {
  int label = ins.getc();
  bool looping = false;
  for (int block = 0;; block++) {
    int status = gifin_read_data_block();
    if (status != GIFIN_SUCCESS) return status;
    if (buf_cnt == 0) return GIFIN_SUCCESS;
    if (label == GraphicControl && block == 0 && buf_cnt >= 4) {
      gifin_transparent = buf[0] & 1 ? buf[3] : -1;
      gifin_disposal = (buf[0] >> 2) & 0x07;
      gifin_delay = static_cast<unsigned>(little16(buf + 1));
    }
    if (label == Application && block == 0) looping = loopingApplication(buf, buf_cnt);
    if (looping && block == 1 && buf_cnt >= 3 && buf[0] == 1 && gifin_loops < 0)
      gifin_loops = little16(buf + 1);
  }
}

int GifDecoder::gifin_open_image() {
  if (!file_open) return GIFIN_ERR_NFO;
  if (image_open) return GIFIN_ERR_IAO;
  image_open = true;

  for (;;) {
    int c = ins.getc();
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
  if (ins.read(id, 9) != 9) return GIFIN_ERR_EOF;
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

  root_size = ins.getc();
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
  data_end = false;
  pstk_idx = 0;
  for (int i = 0; i < GifTableSize; i++) {
    prefix[i] = -1;
    extnsn[i] = i;
  }
  return GIFIN_SUCCESS;
}

// The rest of the image's data: what is left of the sub-block in hand, then
// sub-blocks up to the one of length 0, unless the decoder has met that one.
int GifDecoder::gifin_skip_data() {
  if (data_end) return GIFIN_SUCCESS;
  for (;;) {
    int status = gifin_read_data_block();
    if (status != GIFIN_SUCCESS) return status;
    if (buf_cnt == 0) {
      data_end = true;
      return GIFIN_SUCCESS;
    }
  }
}

int GifDecoder::gifin_close_image() {
  if (!image_open) return GIFIN_ERR_NIO;
  image_open = false;
  int status = gifin_skip_data();
  gifin_transparent = -1;
  gifin_delay = 0;
  gifin_disposal = 0;
  return status;
}

int GifDecoder::gifin_close_file() {
  if (!file_open) return GIFIN_ERR_NFO;
  file_open = false;
  image_open = false;
  ins = GifInput();
  return GIFIN_SUCCESS;
}

unsigned GifDecoder::gifin_count_images(int* end) {
  int ignored;
  if (!end) end = &ignored;
  *end = GIFIN_ERR_NIO;
  if (!image_open) return 0;
  unsigned count = 1;
  for (;;) {
    if (int status = gifin_close_image(); status != GIFIN_SUCCESS) {
      *end = status;
      return count;
    }
    int status = gifin_open_image();
    if (status != GIFIN_SUCCESS) {
      // A file without its trailer ends as well where the next block would start.
      bool clean = status == GIFIN_DONE || (status == GIFIN_ERR_BAD_SEP && ins.ended());
      *end = clean ? GIFIN_SUCCESS : status;
      return count;
    }
    count++;
  }
}

// A full table takes no more entries: the encoder may go on with 12-bit
// codes and send the clear code later (the deferred clear code).
void GifDecoder::gifin_add_string(int p, int e) {
  if (table_size >= GifTableSize) return;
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
int GifDecoder::gifin_push_string(int code) {
  unsigned c = static_cast<unsigned>(code);
  if (c >= GifTableSize) return GIFIN_ERR_TAO;
  int idx = pstk_idx;
  while (prefix[c] != -1) {
    if (idx >= GifPixelStackSize) {
      pstk_idx = idx;
      return GIFIN_ERR_PSO;
    }
    pstk[GifPixelStackSize - 1 - idx++] = static_cast<unsigned char>(extnsn[c]);
    c = static_cast<unsigned>(prefix[c]);
    if (c >= GifTableSize) {
      pstk_idx = idx;
      return GIFIN_ERR_TAO;
    }
  }
  if (idx >= GifPixelStackSize) {
    pstk_idx = idx;
    return GIFIN_ERR_PSO;
  }
  pstk[GifPixelStackSize - 1 - idx++] = static_cast<unsigned char>(extnsn[c]);
  pstk_idx = idx;
  ps_rslt = extnsn[c];
  if (ps_rslt >= GifTableSize) return GIFIN_ERR_TAO;
  return GIFIN_SUCCESS;
}

// The next code from the data sub-blocks (a non-negative value), or an
// error code.
int GifDecoder::gifin_read_code() {
  if (data_end) return GIFIN_ERR_EOD;
  while (work_bits < code_size) {
    if (buf_idx == buf_cnt) {
      int status = gifin_read_data_block();
      if (status != GIFIN_SUCCESS) return status;
      if (buf_cnt == 0) {
        data_end = true;
        return GIFIN_ERR_EOD;
      }
    }
    work_data |= buf[buf_idx++] << work_bits;
    work_bits += 8;
  }
  int code = work_data & code_mask;
  work_data >>= code_size;
  work_bits -= code_size;
  return code;
}

void GifDecoder::gifin_clear() {
  code_size = root_size + 1;
  code_mask = (1 << code_size) - 1;
  prev_code = -1;
  table_size = eoi_code + 1;
}

// Acts on one code: 1 after a clear code, 0 when the code's string lies on
// the (empty) pixel stack, or an error code.
int GifDecoder::gifin_do_code(int code) {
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
    pstk[GifPixelStackSize - 1] = 0xFF;
    pstk_idx = 1;
    status = gifin_push_string(prev_code);
    if (status == GIFIN_SUCCESS) {
      pstk[GifPixelStackSize - 1] = static_cast<unsigned char>(ps_rslt);
      gifin_add_string(prev_code, ps_rslt);
    }
  }
  if (status != GIFIN_SUCCESS) return status;
  prev_code = code;
  return GIFIN_SUCCESS;
}

// Reads codes until one leaves a string on the (empty) pixel stack.
int GifDecoder::gifin_decode_string() {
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
int GifDecoder::gifin_get_pixels(unsigned char* out, int room) {
  if (pstk_idx == 0) {
    int status = gifin_decode_string();
    if (status != GIFIN_SUCCESS) return status;
  }
  int n = std::min(pstk_idx, room);
  std::memcpy(out, pstk + GifPixelStackSize - pstk_idx, static_cast<size_t>(n));
  pstk_idx -= n;
  return n;
}

int GifDecoder::gifin_read_row(unsigned char* out) {
  for (int left = gifin_img_width; left > 0;) {
    int n = gifin_get_pixels(out, left);
    if (n < 0) return n;
    out += n;
    left -= n;
  }
  return GIFIN_SUCCESS;
}

// Interlaced rows come in four passes: every eighth row from row 0, every
// eighth from row 4, every fourth from row 2, every second from row 1.
int GifDecoder::gifin_row_of(int k) const {
  if (!gifin_interlace_flag) return k;
  for (int pass = 0; pass < 4; pass++) {
    int start = interlace_start[pass], rate = interlace_rate[pass];
    int rows = gifin_img_height > start ? (gifin_img_height - start + rate - 1) / rate : 0;
    if (k < rows) return start + k * rate;
    k -= rows;
  }
  return gifin_img_height;  // beyond the image: not a row of it
}

// Decodes a whole image that is not interlaced straight into data, with the
// same results as the pixel stack. In a well-formed stream every table entry
// is a string the output already holds (its prefix's string and the first
// pixel after it), so a code's pixels are copied from there. A code that
// only a damaged stream sends (beyond the next free entry, or an unset entry
// right after a clear) is handed to the stack decoder, which goes on to the
// end of the image.
int GifDecoder::gifin_decode_linear(unsigned char* data, size_t total) {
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
        int n =
            gifin_get_pixels(data + pos, static_cast<int>(std::min<size_t>(total - pos, INT_MAX)));
        if (n < 0) return n;
        pos += static_cast<size_t>(n);
      }
      return GIFIN_SUCCESS;
    }
    if (prev_code != -1 && table_size < GifTableSize) {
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
