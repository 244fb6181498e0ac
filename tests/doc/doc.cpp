/*
 * Turns a built manual page into text that can be compared: generated gives its path, renderPage
 * runs the groff that program finds, and normalized undoes the line filling.
 */
#include "doc/doc.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace doc_testing {

std::string program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry stands for the current folder.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

std::string generated(const std::string& name) {
  return std::string(ZEB_BINARY_DIR) + "/doc/" + name;
}

std::string renderPage(const std::string& path) {
  // -P-cbou: plain characters, no overstriking for bold or underline.
  testing_support::RunResult r =
      testing_support::run({program("groff"), "-man", "-Tascii", "-P-cbou", path});
  return r.status == 0 ? r.out : "";
}

std::string normalized(const std::string& text) {
  std::string out;
  bool blank = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    // Only a hyphen right after a letter or digit and right before the line feed joins: "well-",
    // line feed, "known" gives "well-known".
    if (c == '-' && i > 0 && std::isalnum(static_cast<unsigned char>(text[i - 1])) &&
        i + 1 < text.size() && text[i + 1] == '\n') {
      out += '-';
      while (i + 1 < text.size() && std::isspace(static_cast<unsigned char>(text[i + 1]))) i++;
      blank = false;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      // The blank is only noted here and written before the next character, so none ends the text.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace doc_testing
