// The output formats: their names and file name extensions, and the
// settings their writers take.
#pragma once

#include <span>
#include <string>

#include "output/tiff.h"
#include "process/rows.h"

enum class OutputFormat { Pnm, Png, Jpeg, Webp, Tiff };

struct OutputFormatRow {
  OutputFormat format;
  const char* name;        // as -format takes it, and as messages name it
  const char* aliases;     // other names it takes, blank-separated
  const char* extensions;  // of the files it writes, blank-separated; the first is given
                           // to new files (PNM's by the picture's kind)
};

extern const std::span<const OutputFormatRow> OutputFormats;

const OutputFormatRow& outputFormatRow(OutputFormat format);

// The format of a name or an alias, in any case; null for none.
const OutputFormatRow* outputFormatNamed(const char* name);

// The format a file name's extension (in any case) stands for; null when
// it has none of the formats' extensions.
const OutputFormatRow* outputFormatOfPath(const std::string& path);

// "pnm, png, jpeg, webp, tiff" and ".pnm, .pbm, ... .tiff", for messages.
std::string outputFormatList();
std::string outputExtensionList();

// The extension a new file of the format is given, with its dot: for PNM
// .pbm, .pgm or .ppm as the rows are bitmap, gray or colour.
std::string newFileExtension(OutputFormat format, RowLayout layout);

// TIFF's compressions by name ("lzw", "deflate", "none", any case); false
// for another name.
bool tiffCompressionNamed(const char* name, TiffCompression* compression);

// How the writers write: the format and what its encoder is told.
struct OutputSettings {
  OutputFormat format = OutputFormat::Pnm;
  int quality = 75;       // JPEG and WebP, 1 to 100 (WebP 0 to 100)
  bool lossless = false;  // WebP
  int level = 6;          // the zlib level of PNG and of deflated TIFF, 0 to 9
  TiffCompression compression = TiffCompression::Lzw;
};
