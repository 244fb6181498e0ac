/*
 * Formats and prints the loaders' messages, checks image sizes and keeps the claim flag that
 * identifyAs and loadAs set. LoadContext::problem claims the file after its message, so a size
 * that sizeOk refuses claims it too. The flag is shared by the whole process and stays set until
 * forgetClaim.
 */
#include "formats/loader.h"

#include <cstdarg>
#include <cstdio>

#include "image/limits.h"
#include "input/trailing.h"

namespace {

bool claimed = false;  // see fileClaimed

std::string formatted(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf, which only measures, uses up args, so the second needs its own copy taken
  // beforehand.
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  // A failed measurement gives a negative length and so an empty string.
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace

void forgetClaim() { claimed = false; }

bool fileClaimed() { return claimed; }

namespace loader_detail {

void claimFile() { claimed = true; }

}  // namespace loader_detail

void LoadContext::problem(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  message(MsgKind::Problem, "%s: %s - %s\n", loader, name, text.c_str());
  loader_detail::claimFile();
}

bool LoadContext::sizeOk(unsigned width, unsigned height, unsigned bitsPerPixel) const {
  if (!withinPixelBudget(width, height)) {
    problem("%s", overBudgetText(width, height).c_str());
    return false;
  }
  if (!imageSizeOk(width, height, bitsPerPixel)) {
    problem("Image too large (%ux%u)", width, height);
    return false;
  }
  return true;
}

ZebColor LoadContext::background() const {
  ZebColor color;
  // White stands when no background is set; options itself must not be null here.
  color.red = color.green = color.blue = 65535;
  if (options->background) {
    std::string spec = options->background;  // the lookup may rewrite its text
    lookupColor(spec.data(), &color);
  }
  return color;
}

std::string describe(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  return text;
}

namespace loader_detail {

void readTrailingOptions(LoadContext& ctx, Image* image) {
  read_trail_opt(ctx.options, ctx.zf, image, ctx.verbose);
}

}  // namespace loader_detail
