// zebconvert: one image, loaded and processed as zeb would, written to the
// standard output as a portable anymap.
#pragma once

struct OptionRow;

[[noreturn]] void zebconvertMain(int argc, char** argv);

// The global options zebconvert takes besides the image options (and -name),
// by the option table's scope column: -verbose and -budget. Its manual page
// and completion list these too.
bool zebconvertTakesGlobal(const OptionRow& row);
