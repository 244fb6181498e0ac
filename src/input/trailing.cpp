/*
 * Looks for a block of option words just behind the image data and hands the words to an installed
 * callback. read_trail_opt does this once per record through findBlock, which reads from the
 * stream, has trailBlock check the layout and splits the text with parse_args. The words are
 * pointers into the record's own trailText, so both must live and be replaced together. The
 * callback is shared by all records and has to be installed before the first read to have any
 * effect.
 */
#include "input/trailing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "image/options.h"
#include "image/report.h"
#include "input/zio.h"

namespace {

constexpr size_t TrailWindow = 1024;

TrailingOptionsApplier Applier = nullptr;

// The value of four decimal digits, or -1.
int fourDigits(const unsigned char* p) {
  int v = 0;
  for (int i = 0; i < 4; i++) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// The option text of a well-formed block in buffer[0, held), the key at 0.
bool trailBlock(const unsigned char* buffer, size_t held, size_t* textLength) {
  const size_t key = TrailKey.size();
  if (held < key + 5) return false;
  int length = fourDigits(buffer + key);
  if (length < 0 || buffer[key + 4] != '"') return false;
  size_t l = static_cast<size_t>(length);
  // For L = 12 the text starts at 40, the closing quote is at 52, the second length at 53 and the
  // second key at 57, so 2 * 35 + 10 + 12 = 92 bytes are needed. This check must precede the reads
  // below, which use the unverified length as an offset.
  if (held < 2 * key + 10 + l) return false;
  if (std::memcmp(buffer + key + 5 + l + 5, TrailKey.data(), key) != 0) return false;
  if (buffer[key + 5 + l] != '"' || fourDigits(buffer + key + 5 + l + 1) != length) return false;
  *textLength = l;
  return true;
}

// Reads the block behind the image data, if there is one, into the record:
// the text, and its words after an element 0 left for the program name.
bool findBlock(ImageOptions* options, ZFILE* zf) {
  unsigned char buffer[TrailWindow];
  size_t held = zread(zf, buffer, sizeof buffer);
  const unsigned char* found = std::search(buffer, buffer + held, TrailKey.begin(), TrailKey.end());
  if (found == buffer + held) return false;
  size_t offset = static_cast<size_t>(found - buffer);
  // Moves the key to the front and tops up the window, so a block that starts late can still be
  // complete: a key at offset 900 leaves 124 bytes, and up to 900 more are read.
  std::memmove(buffer, found, held - offset);
  held -= offset;
  held += zread(zf, buffer + held, sizeof buffer - held);
  size_t length;
  if (!trailBlock(buffer, held, &length)) return false;
  options->trailText = std::make_unique<char[]>(length + 1);
  char* text = options->trailText.get();
  std::memcpy(text, buffer + TrailKey.size() + 5, length);
  // The first pass only counts and leaves the text unchanged, so the second finds the same words.
  // The two extra elements are the leading name and the closing null.
  int count = parse_args(text, static_cast<int>(length), nullptr);
  options->trailArgs.assign(static_cast<size_t>(count) + 2, nullptr);
  options->trailArgs[0] = const_cast<char*>("");
  parse_args(text, static_cast<int>(length), options->trailArgs.data() + 1);
  return true;
}

}  // namespace

int parse_args(char* text, int length, char** vector) {
  int count = 0;
  int i = 0;
  while (i < length) {
    while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) i++;
    if (i >= length) break;
    if (vector) vector[count] = text + i;
    count++;
    while (i < length && !std::isspace(static_cast<unsigned char>(text[i]))) i++;
    // The last word may end at text[length], which is why the caller allocates length + 1 bytes.
    if (vector) text[i] = '\0';  // over the blank that ends it, or just past the end
    i++;
  }
  return count;
}

void setTrailingOptionsApplier(TrailingOptionsApplier apply) { Applier = apply; }

void read_trail_opt(ImageOptions* options, ZFILE* zf, Image*, int verbose) {
  announce("read_trail_opt");
  if (!options->trailDone) {
    // Set before the search, so later calls neither read the stream again nor clear the words
    // already found.
    options->trailDone = 1;
    options->trailArgs.clear();
    if (findBlock(options, zf) && Applier) Applier(options, zf->filename);
  }
  if (!options->trailArgs.empty() && verbose) {
    message(MsgKind::Info, "  Found trailing options '");
    // The closing null stops the loop, so an applier that changes the list must keep it.
    for (size_t i = 1; options->trailArgs[i]; i++)
      message(MsgKind::Info, i == 1 ? "%s" : " %s", options->trailArgs[i]);
    message(MsgKind::Info, "'\n");
  }
}
