// zebconvert: one image, loaded and processed as zeb would, written to the
// standard output as a portable anymap.
#pragma once

[[noreturn]] void zebconvertMain(int argc, char** argv);

// The global options zebconvert takes besides the image options (and -name):
// -verbose and -budget. Its manual page and completion list these too.
bool zebconvertTakesGlobal(int kind);
