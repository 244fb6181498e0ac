// zebconvert: one image, loaded and processed as zeb would, written to the
// standard output as a portable anymap.
#pragma once

struct Image;
struct OptionRow;

[[noreturn]] void zebconvertMain(int argc, char** argv);

// The global options zebconvert takes besides the image options (and -name),
// by the option table's scope column: -verbose and -budget. Its manual page
// and completion list these too.
bool zebconvertTakesGlobal(const OptionRow& row);

// Writes the image to fd as P4 (a white-and-black bitmap), P5 (every colour
// a gray) or P6, its values re-encoded through the gamma table of ratio
// gammaRatio when that is not 1. knownGray: the caller knows that every pixel
// of a true-colour image is gray, which spares looking. Returns false when
// writing failed.
bool writePNM(const Image* image, double gammaRatio, int fd, bool knownGray = false);
