// The option table and its parser, the rules by which image options carry
// over from one image to the next, the help facility and the options that an
// image file may carry after its image data.
#pragma once

#include "driver/globals.h"

// Which option a row is; the first three are what the parser finds for a
// word that selects no row.
enum class OptionKind {
  NotAnOption,   // the word does not begin with "-"
  NoSuchOption,  // no name begins with the word
  Ambiguous,     // more than one name does
  // Global options.
  Debug,
  DumpCore,
  Default,
  Delay,
  Display,
  DispGamma,
  FillScreen,
  Fit,
  Fork,
  FullScreen,
  Geometry,
  Goto,
  Help,
  Identify,
  Install,
  List,
  OnRoot,
  Path,
  Pixmap,
  Private,
  Quiet,
  Shrink,
  Supported,
  Verbose,
  Version,
  View,
  Visual,
  WindowId,
  Budget,
  // Image options.
  At,
  Background,
  Border,
  Brighten,
  Center,
  Clip,
  ColorDither,
  Colors,
  Dither,
  Foreground,
  Gamma,
  Gray,
  Halftone,
  IDelay,
  IgnoreProfile,
  Invert,
  KeepOrientation,
  Merge,
  Name,  // the walk itself takes the word after it as an image name
  NewOptions,
  Normalize,
  Rotate,
  Smooth,
  Xpm,
  XZoom,
  YZoom,
  Zoom,
  // zebconvert's own options.
  Output,
  Format,
  Quality,
  Lossless,
  Level,
  Compression,
  Jobs,
  Force,
};

enum class OptionScope {
  Global,     // sets the run's state (globals); zeb's alone
  Shared,     // a global option that zebconvert takes as well
  Image,      // acts on the record of the next image name
  Converter,  // how zebconvert writes; zebconvert's alone, which zeb does not read
};

// What a handler made of its option.
enum class OptionOutcome {
  Applied,  // done: the values the row carries over are kept for later images
  Ignored,  // changed nothing that carries over (a message said why)
  Refused,  // a malformed argument in trailing options; nothing changed
};

// One option as the handler sees it.
struct OptionCall {
  char** argv;            // argv[0] the option's word, argv[1] its argument (null at the end)
  ImageOptions* current;  // the record of the next image name
  ImageOptions* persist;  // the persistent record; null for trailing options
};

using OptionHandler = OptionOutcome (*)(const OptionCall& call);

// Whether the values an option sets carry over to the images after it.
enum class CarryMode {
  None,
  UntilNewOptions,  // until -newoptions clears them
  Always,           // -newoptions leaves them
};

struct Carry {
  CarryMode mode = CarryMode::None;
  // Copies the fields the option sets from one record to another.
  void (*copy)(const ImageOptions& from, ImageOptions& to) = nullptr;
};

struct OptionRow {
  const char* name;
  OptionKind kind;
  OptionScope scope;
  // What the option takes, shown after its name. An option takes the word
  // after it exactly when it has one (-help takes all of them).
  const char* argText;
  const char* help;       // what -help prints under "Description:"
  OptionHandler handler;  // null for -name, which the walk performs
  Carry carry;
};

// The table, in the order in which a prefix picks its row; the closing row
// has a null name.
extern const OptionRow Options[];

// Which program reads the words: zeb reads every row but zebconvert's own
// (as if they were not there, so that they change no prefix of zeb's);
// zebconvert reads them all, and refuses zeb's global ones.
enum class OptionReader { Zeb, Converter };

// Whether the program reads the row.
inline bool readsRow(OptionReader reader, const OptionRow& row) {
  return reader == OptionReader::Converter || row.scope != OptionScope::Converter;
}

// What a command-line word selects: a kind of the table with its row, or
// one of the three kinds with none.
struct OptionMatch {
  OptionKind kind;
  const OptionRow* row;  // null for NotAnOption, NoSuchOption and Ambiguous
};

// The row whose whole name the word after its dash is, else the one row
// whose name it begins, among the rows the reader reads.
OptionMatch findOption(const char* word, OptionReader reader = OptionReader::Zeb);
inline OptionKind optionNumber(const char* word) { return findOption(word).kind; }

// Performs the option of `row` at *argv on `current` (and, with a persistent
// record, keeps what it carries over there too); returns how many following
// words it took. A malformed argument on the command line prints its message
// and ends the program through usage; in trailing options (no persistent
// record) the option is refused instead: BadTrailingArgument, nothing changed.
int applyOption(const OptionRow& row, char** argv, ImageOptions* current, ImageOptions* persist);
inline constexpr int BadTrailingArgument = -1;

// What carries over: gives a record taking an image name the values of the
// persistent record, by the table's carry column.
void copyPropagating(const ImageOptions& persist, ImageOptions& opts);

// What -newoptions does to the persistent record: the values that carry over
// until it go back to those of a fresh record.
void resetPropagating(ImageOptions& persist);

// atoi, except that a value beyond the range of int stays at its end.
int toInt(const char* text);

// "Bad argument to <option>", then the usage text; ends the program.
[[noreturn]] void badArgument(const char* option);

// -visual reads its class name with the viewer's visualClassFromName, which
// needs the display's names of the visual classes; the viewer plugs it in
// (installLayerHooks). zebconvert, which refuses -visual, does not.
void setVisualClassReader(int (*reader)(const char* name));

// X visual class by name (unique prefix, any case), or -1 after a message.
// It comes with the viewer, not with the converter.
int visualClassFromName(const char* name);

// Walks zeb's command line, filling globals and one record per image name;
// returns the number of image names taken. records holds one more record
// than the command line can name images, min(argc, MaxImages + 1): options
// after the last name fill the one after it. It comes with the viewer.
int parseCommandLine(int argc, char** argv, ImageOptions* records, ImageOptions* persist);

// The help facility. help("keys") lists the viewer's keys.
void listOptions();
void listKeys();
int helpOnOption(const char* text);
void literalMindedUser(const char* what);
void help(const char* text);

// Applies the words of a trailing-options block (options->trailArgs from
// element 1) to the record as image options on the command line would be,
// without a persistent record; any other word, and an image option with a
// malformed argument (with that argument), is reported and skipped.
// Element 0 becomes the program's name.
void applyTrailingOptions(ImageOptions* options, const char* fileName);
