/*
 * Looks up output formats by name, alias or file extension in one constant table, from which the
 * lists for messages are also built. The alias and extension columns are blank-separated strings
 * that words splits anew on each call, and inList compares the results without regard to case.
 * Lookups by name or path return pointers into the table, which stay valid for the whole run.
 */
#include "output/formats.h"

#include <strings.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr std::array Rows = {
    OutputFormatRow{OutputFormat::Pnm, "pnm", "pbm pgm ppm", ".pnm .pbm .pgm .ppm"},
    OutputFormatRow{OutputFormat::Png, "png", "", ".png"},
    OutputFormatRow{OutputFormat::Jpeg, "jpeg", "jpg", ".jpg .jpeg"},
    OutputFormatRow{OutputFormat::Webp, "webp", "", ".webp"},
    OutputFormatRow{OutputFormat::Tiff, "tiff", "tif", ".tif .tiff"},
};

// The blank-separated words of a list.
std::vector<std::string> words(const char* list) {
  std::vector<std::string> out;
  for (const char* p = list; *p;) {
    size_t n = std::strcspn(p, " ");
    // A leading or doubled blank gives n of 0 and adds no empty word; an empty list yields an
    // empty vector.
    if (n) out.emplace_back(p, n);
    p += n;
    if (*p) p++;
  }
  return out;
}

bool inList(const char* list, const std::string& word) {
  for (const std::string& item : words(list))
    if (strcasecmp(item.c_str(), word.c_str()) == 0) return true;
  return false;
}

}  // namespace

const std::span<const OutputFormatRow> OutputFormats = Rows;

const OutputFormatRow& outputFormatRow(OutputFormat format) {
  for (const OutputFormatRow& row : Rows)
    if (row.format == format) return row;
  // Reached only for a value that has no row; the first row, PNM, then stands in, so the reference
  // is always valid.
  return Rows[0];
}

const OutputFormatRow* outputFormatNamed(const char* name) {
  for (const OutputFormatRow& row : Rows)
    if (strcasecmp(row.name, name) == 0 || inList(row.aliases, name)) return &row;
  return nullptr;
}

const OutputFormatRow* outputFormatOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "a.png/b" has its dot at 1 and its slash at
  // 5, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string extension = path.substr(dot);
  for (const OutputFormatRow& row : Rows)
    if (inList(row.extensions, extension)) return &row;
  return nullptr;
}

std::string outputFormatList() {
  std::string out;
  for (const OutputFormatRow& row : Rows) out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

std::string outputExtensionList() {
  std::string out;
  for (const OutputFormatRow& row : Rows) {
    for (const std::string& extension : words(row.extensions))
      out += (out.empty() ? "" : " ") + extension;
  }
  return out;
}

std::string newFileExtension(OutputFormat format, RowLayout layout) {
  if (format == OutputFormat::Pnm)
    return layout == RowLayout::Bitmap ? ".pbm" : layout == RowLayout::Gray ? ".pgm" : ".ppm";
  // front needs a non-empty vector, so each row must list at least one extension.
  return words(outputFormatRow(format).extensions).front();
}

bool tiffCompressionNamed(const char* name, TiffCompression* compression) {
  struct Named {
    const char* name;
    TiffCompression compression;
  };
  static constexpr Named Names[] = {
      {"lzw", TiffCompression::Lzw},
      {"deflate", TiffCompression::Deflate},
      {"none", TiffCompression::None},
  };
  for (const Named& n : Names)
    if (strcasecmp(n.name, name) == 0) {
      *compression = n.compression;
      return true;
    }
  return false;
}
