/*
 * Maps the format in the settings to a new sink that the caller owns, handing its constructor just
 * the settings it takes.
 */
#include "output/newsink.h"

#include "output/jpeg.h"
#include "output/png.h"
#include "output/pnm.h"
#include "output/tiff.h"
#include "output/webp.h"

std::unique_ptr<ImageSink> newSink(const OutputSettings& settings, int fd) {
  switch (settings.format) {
    case OutputFormat::Png: return std::make_unique<PngSink>(fd, settings.level);
    case OutputFormat::Jpeg: return std::make_unique<JpegSink>(fd, settings.quality);
    case OutputFormat::Webp:
      return std::make_unique<WebpSink>(fd, settings.quality, settings.lossless);
    case OutputFormat::Tiff:
      return std::make_unique<TiffSink>(fd, settings.compression, settings.level);
    // Leaves the switch for the return below, which also serves a value that matches no case.
    case OutputFormat::Pnm: break;
  }
  return std::make_unique<PnmSink>(fd);
}
