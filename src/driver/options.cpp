#include "driver/options.h"

#include <cctype>
#include <cstdio>

namespace {

struct VisualClassRow {
  int visualClass;
  const char* name;
};

constexpr VisualClassRow VisualClassName[] = {
    {4, "TrueColor"}, {5, "DirectColor"}, {3, "PseudoColor"}, {2, "StaticColor"},
    {1, "GrayScale"}, {0, "StaticGray"},  {0, "StaticGrey"},  {-1, nullptr},
};

}  // namespace

int visualClassFromName(const char* name) {
  int found = -1;
  for (const VisualClassRow* row = VisualClassName; row->name; row++) {
    const char* a = row->name;
    const char* b = name;
    while (*a && *b &&
           std::tolower(static_cast<unsigned char>(*a)) ==
               std::tolower(static_cast<unsigned char>(*b))) {
      a++;
      b++;
    }
    if (*a && *b) continue;  // they differ before either ended
    if (found > 0) {         // a second match counts only after StaticGray's spellings
      std::fprintf(stderr, "%s does not uniquely describe a visual class (ignored)\n", name);
      return -1;
    }
    found = row->visualClass;
  }
  if (found < 0) std::fprintf(stderr, "%s is not a visual class (ignored)\n", name);
  return found;
}

const char* nameOfVisualClass(int visualClass) {
  for (const VisualClassRow* row = VisualClassName; row->name; row++)
    if (row->visualClass == visualClass) return row->name;
  return "[Unknown Visual Class]";
}
