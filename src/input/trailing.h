// Options stored behind the image data of a file. An image file may carry
// image options after its image data, in this block:
//
//   key (35 bytes) | L as 4 decimal digits | '"' | L bytes of option words |
//   '"' | L again as 4 digits | key (35 bytes)
//
// where the key is TrailKey. The block must lie within the first 1024 bytes
// behind the image data, so L is at most 944.
//
// Finding and checking the block and splitting its words is done here, on
// the stream; what the words mean is the option parser's business, which the
// driver plugs in with setTrailingOptionsApplier.
#pragma once

#include <string_view>

struct Image;
struct ImageOptions;
struct ZFILE;

inline constexpr std::string_view TrailKey = "XXX quillframe trailing options XXX";

// Splits length characters of text into words; with a vector, stores the
// words' starts and terminates them in place (text needs one spare byte).
int parse_args(char* text, int length, char** vector);

// Applies the words found, options->trailArgs[1] onwards, to the record;
// fileName is the stream's, for messages. It may set element 0 of the words
// (the program name, as on a command line).
using TrailingOptionsApplier = void (*)(ImageOptions* options, const char* fileName);

// Installs the applier; null leaves the words found unapplied.
void setTrailingOptionsApplier(TrailingOptionsApplier apply);

// Called by every loader right after a complete decode, while zf stands just
// behind the image data. The first time for a record: reads up to 1024
// bytes, and when a well-formed block lies there stores its words in the
// record's trailArgs (from element 1, closed by a null; element 0 is an
// empty name until the applier sets it) and has the applier apply them.
// Every time: with verbose, lists the words found. The image is not used.
void read_trail_opt(ImageOptions* options, ZFILE* zf, Image* image, int verbose);
