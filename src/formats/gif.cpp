// GIF87a and GIF89a, through the decoder of formats/gifdecoder.h (which
// gives the layout). Only the first image is read; transparent pixels show
// the -background colour (white without one). The frames of an animation
// are formats/gifframes.cpp's.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "formats/gifdecoder.h"
#include "formats/loader.h"
#include "process/zoom.h"

namespace {

// Pixel values are bytes, and nothing ties them to the colour table (the
// string table starts with every index as its own pixel), so the map gets an
// entry for each byte value; those beyond the table are black.
void coverByteValues(Image* image) {
  if (image->rgb.size < 256) resizeRGBMapData(&image->rgb, 256);
}

// Decodes the pixels row after row in the file's order; the error code that
// stopped it, or GIFIN_SUCCESS.
int gifReadPixels(GifDecoder& gif, Image* image) {
  const size_t width = static_cast<size_t>(gif.gifin_img_width);
  const int height = gif.gifin_img_height;
  if (!gif.gifin_interlace_flag)
    return gif.gifin_decode_linear(image->data, width * static_cast<size_t>(height));
  for (int k = 0; k < height; k++) {
    int status = gif.gifin_read_row(image->data + static_cast<size_t>(gif.gifin_row_of(k)) * width);
    if (status != GIFIN_SUCCESS) return status;
  }
  return GIFIN_SUCCESS;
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
    if (gif_->gifin_open_file(GifInput(zf)) != GIFIN_SUCCESS ||
        gif_->gifin_open_image() != GIFIN_SUCCESS)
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

  // An animation's line counts its frames: the images of the file, up to
  // the trailer or the first damage, read past without being decoded.
  int identify(const char*, const Header& header) {
    std::string line = header.description;
    if (unsigned frames = gif_->gifin_count_images(); frames > 1)
      line.insert(line.size() - 1, describe(", %u frames", frames));
    message(MsgKind::Info, "%s", line.c_str());
    return 1;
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
