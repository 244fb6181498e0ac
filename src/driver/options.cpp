/*
 * Turns option words into settings and prints help about them, both from one table. optionNumber
 * maps a word to its kind; doLocalOption carries out an image option on the current image's record
 * and, where the option propagates, on a persistent one. Its result tells the caller how many of
 * the following words to step over. applyTrailingOptions runs the same two steps over the words
 * held in an image's options, where a bad argument costs a message instead of ending the program.
 * The help functions search the table by prefix too, but describe each match instead of refusing
 * an ambiguous word.
 */
#include "driver/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "driver/diagnostics.h"
#include "formats/imagetypes.h"
#include "image/limits.h"
#include "input/path.h"

// The option table. Its order matters: a prefix picks the first row it
// matches, and is ambiguous when a later row matches too. The help text is
// what `-help` prints under "Description:".
const OptionRow Options[] = {
    // Global options.
    {"debug", 5, nullptr,
     "Turn on synchronous mode for debugging.\n"
     "X requests are then sent one at a time, so that an X error is reported at the\n"
     "request that caused it. X errors, fatal signals and exhausted memory end the\n"
     "program with a core dump, and zero-size allocations are reported."},
    {"dumpcore", 6, nullptr,
     "Dump core immediately on error signal\n"
     "(segmentation fault, bus error, floating-point error or illegal instruction)\n"
     "instead of printing zeb's internal error report, so that the problem can be\n"
     "examined with a debugger."},
    {"default", 7, nullptr,
     "Set the root background to the default pattern and colors.\n"
     "With no image named, zeb only sets the default pattern and exits."},
    {"delay", 8, "seconds",
     "Set the automatic advance delay for all images.\n"
     "After the given number of seconds the next image is shown without a key\n"
     "press. Example: zeb -delay 5 *.gif shows a slide show. See also -idelay."},
    {"display", 9, "display_name",
     "Indicate the X display you would like to use.\n"
     "The argument is an X display name such as :0 or host:0.1; without this\n"
     "option the DISPLAY environment variable is used."},
    {"dispgamma", 10, "value",
     "Specify the gamma of the display you are using.\n"
     "Colors are corrected for this gamma before they are shown. The default is\n"
     "2.2, or the value of the DISPLAY_GAMMA environment variable when it lies\n"
     "between 0.05 and 20. Example: -dispgamma 1.8"},
    {"fillscreen", 11, nullptr,
     "Use the whole screen for displaying an image.\n"
     "The window is made as large as the screen, and the first image is zoomed to\n"
     "fill it (on the root window too, with -onroot)."},
    {"fit", 12, nullptr,
     "Force the image(s) to use the default colormap.\n"
     "When the image's colors do not all find room there, their number is reduced\n"
     "until they do, instead of using a private colormap. Not with -visual."},
    {"fork", 13, nullptr,
     "Background automatically.\n"
     "zeb puts itself in the background once the display is open, and turns off\n"
     "verbose mode."},
    {"fullscreen", 14, nullptr,
     "Use the whole screen for displaying an image.\n"
     "The window is made as large as the screen; with -onroot the first image is\n"
     "zoomed to fit the screen."},
    {"geometry", 16, "window_geometry",
     "Specify the size of the display window.\n"
     "The argument is an X geometry, WIDTHxHEIGHT optionally followed by +X+Y.\n"
     "Example: -geometry 640x480+0+0"},
    {"goto", 15, "image_name",
     "When the end of the list of images is reached, go to the first image in the list\n"
     "with the target name.\n"
     "This makes a list of images repeat. Example: zeb -goto a a b c shows a, b, c,\n"
     "a, b, c, ..."},
    {"help", 17, "[option ...]",
     "Give help on a particular option or series of options.\n"
     "Each option named is described (a prefix describes every option it begins);\n"
     "with no option named the interactive help facility starts."},
    {"identify", 18, nullptr,
     "Identify images rather than displaying them.\n"
     "For each image named, zeb prints its format and size; the display is not\n"
     "opened."},
    {"install", 19, nullptr,
     "Force colormap installation.\n"
     "zeb installs its colormap itself, for window managers that do not."},
    {"list", 20, nullptr,
     "List the images along the image path.\n"
     "The image path is read from the .zebrc file in your home directory."},
    {"onroot", 21, nullptr,
     "Place the image on the root window.\n"
     "The image becomes the background of the screen; further images are merged\n"
     "onto the first. Implies -fit."},
    {"path", 22, nullptr,
     "Display the image path and default extensions that are loaded from the\n"
     ".zebrc file.\n"
     "Example .zebrc: path=/usr/local/images ~/images extension=.gif .jpg"},
    {"pixmap", 23, nullptr,
     "Force the use of a pixmap as backing store.\n"
     "The image is kept in a pixmap on the server, which makes redrawing faster at\n"
     "the cost of server memory."},
    {"private", 24, nullptr,
     "Force the use of a private colormap.\n"
     "The image's colors are given exactly, at the cost of other windows' colors\n"
     "while the image has the focus."},
    {"quiet", 25, nullptr,
     "Turn off verbose mode.\n"
     "Nothing is printed about the images and the processing steps."},
    {"supported", 26, nullptr,
     "Give a list of the supported image types.\n"
     "The formats are tried in this order when an image is loaded."},
    {"verbose", 27, nullptr,
     "Turn on verbose mode.\n"
     "zeb describes each image and each processing step as it goes. This is the\n"
     "default, except under the name zebwall."},
    {"version", 28, nullptr,
     "Show the version number of this version of zeb.\n"
     "Include it when you report a problem."},
    {"view", 29, nullptr,
     "View an image in a window.\n"
     "This is the default, except under the name zebwall; it undoes -onroot."},
    {"visual", 30, "visual_class",
     "Force the use of a particular visual to display an image.\n"
     "The argument is an X visual class: StaticGray, GrayScale, StaticColor,\n"
     "PseudoColor, TrueColor or DirectColor, in any case and abbreviated as long as\n"
     "it stays unique. Example: -visual pseudo"},
    {"windowid", 31, "window_id",
     "Set the background of a particular window.\n"
     "The argument is the window's id in hexadecimal, written with 0x, as xwininfo\n"
     "prints it. Implies -onroot. Example: -windowid 0x2600005"},
    {"budget", 32, "pixels",
     "Set the pixel budget: the most pixels any image may have.\n"
     "An image file whose header asks for more is refused before anything is\n"
     "read, a zoom, halftone or clip that would make more is skipped, and an image\n"
     "whose display would need more is converted for the screen in strips as it\n"
     "is shown. The argument is a number of pixels, optionally followed by K, M\n"
     "or G (1024, 1024^2, 1024^3); 0 turns the budget off. The default is 256M\n"
     "(16384x16384); a word budget= in the .zebrc file sets it too (budget= 1G),\n"
     "and the command line wins. Example: -budget 1G"},

    // Image options: they apply to the image named after them.
    {"at", 34, "X,Y",
     "Load the image onto the base image (if using -merge) or the root window (if\n"
     "using -onroot) at a specific location.\n"
     "The argument is X,Y in pixels from the top left corner. Example: -at 10,20"},
    {"background", 35, "color",
     "Set the background pixel color for a monochrome image.\n"
     "The argument is an X color name or #RRGGBB. Example: -background lightblue"},
    {"border", 36, "color",
     "Set the color used for the border around centered, placed or clipped images.\n"
     "The argument is an X color name or #RRGGBB. It stays in force for the\n"
     "following images, even after -newoptions."},
    {"brighten", 37, "percentage",
     "Brighten or darken the image by a percentage.\n"
     "Values above 100 brighten, values below 100 darken. Example: -brighten 150\n"
     "It stays in force for the following images until -newoptions."},
    {"center", 38, nullptr,
     "Center the image on the base image (if using -merge) or the root window (if\n"
     "using -onroot)."},
    {"clip", 39, "X,Y,W,H",
     "Clip out the rectangle specified by X,Y,W,H and use that as the image.\n"
     "A width or height of 0 reaches to the image's edge.\n"
     "Example: -clip 10,10,0,0 drops ten rows and columns at the top and left."},
    {"colordither", 40, nullptr,
     "Dither the image if the number of colors is reduced.\n"
     "Errors are diffused to neighbouring pixels, which looks smoother but takes\n"
     "longer. It stays in force for the following images until -newoptions."},
    {"cdither", 40, nullptr, "See -colordither."},
    {"colors", 41, "number_of_colors",
     "Specify the maximum number of colors to be used in displaying the image.\n"
     "The argument lies between 2 and 65536. Example: -colors 16\n"
     "It stays in force for the following images until -newoptions."},
    {"dither", 42, nullptr,
     "Dither the image into monochrome.\n"
     "Errors are diffused to neighbouring pixels. It stays in force for the\n"
     "following images until -newoptions. See also -halftone."},
    {"foreground", 43, "color",
     "Set the foreground pixel color for a monochrome image.\n"
     "The argument is an X color name or #RRGGBB. Example: -foreground navy"},
    {"gamma", 44, "value",
     "Specify the gamma of the display the image was intended to be displayed\n"
     "on.\n"
     "Images made on a PC usually have a gamma of 2.2. Example: -gamma 1.0\n"
     "It stays in force for the following images until -newoptions."},
    {"gray", 45, nullptr,
     "Convert a color image to grayscale.\n"
     "It stays in force for the following images until -newoptions."},
    {"grey", 45, nullptr, "See -gray."},
    {"halftone", 46, nullptr,
     "Dither the image into monochrome using a halftone dither.\n"
     "Each pixel becomes a 4x4 cell, so the image grows four times in each\n"
     "direction. It stays in force for the following images until -newoptions."},
    {"idelay", 47, "seconds",
     "Set the automatic advance delay for this image.\n"
     "The argument is a number of seconds; it overrides -delay for this image only.\n"
     "Example: zeb -delay 5 a -idelay 20 b c"},
    {"invert", 48, nullptr,
     "Invert a monochrome image.\n"
     "The same as -foreground white -background black."},
    {"merge", 49, nullptr,
     "Merge this image onto the previous image.\n"
     "The images are combined into one, placed with -at or -center.\n"
     "Example: zeb back -merge -at 10,10 front"},
    {"name", 3, "image_name",
     "Specify that the next argument is to be the name of an image.\n"
     "Use it for an image whose name begins with a dash. Example: -name -photo-"},
    {"newoptions", 50, nullptr,
     "Clear the options which propagate to all following images.\n"
     "Example: zeb -gray a b -newoptions c shows a and b in gray and c in color."},
    {"normalize", 51, nullptr,
     "Normalize the image.\n"
     "The image's colors are spread over the whole range of intensities. It stays\n"
     "in force for the following images until -newoptions."},
    {"rotate", 52, "degrees",
     "Rotate the image by 90, 180, or 270 degrees.\n"
     "The rotation is clockwise; a negative multiple of 90 turns the other way.\n"
     "Example: -rotate -90"},
    {"smooth", 53, nullptr,
     "Perform a smoothing convolution on the image.\n"
     "Each occurrence adds one pass; the passes stay in force for the following\n"
     "images until -newoptions. Example: -smooth -smooth"},
    {"xpm", 54, "{ m | g4 | g | c }",
     "Select the prefered xpm colour mapping:\n"
     "  m   monochrome\n"
     "  g4  4-level gray\n"
     "  g   gray\n"
     "  c   colour\n"
     "X Pixmap images give colors for each kind of display; by default the one that\n"
     "suits the display is used."},
    {"xzoom", 55, "percentage",
     "Zoom the image along the X axis by a percentage.\n"
     "Example: -xzoom 200 doubles the width. It stays in force for the following\n"
     "images until -newoptions."},
    {"yzoom", 56, "percentage",
     "Zoom the image along the Y axis by a percentage.\n"
     "Example: -yzoom 50 halves the height. It stays in force for the following\n"
     "images until -newoptions."},
    {"zoom", 57, "percentage",
     "Zoom the image along both axes.\n"
     "The argument is a percentage. Example: -zoom 150\n"
     "It stays in force for the following images until -newoptions."},
    {nullptr, 0, nullptr, nullptr},
};

// atoi, except that a value beyond the range of int stays at its end
// instead of wrapping.
int toInt(const char* text) {
  // Text without leading digits gives 0, and whatever follows the digits is ignored: "150%" is
  // 150. strtol itself stops at the ends of long, so the clamp also covers numbers too big for a
  // long.
  long v = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

[[noreturn]] void badArgument(const char* option) {
  message(MsgKind::Info, "Bad argument to %s\n", option);
  usage(globals.progName);
}

namespace {

// Reads count integers separated by single commas, as scanf's "%d,%d"
// would; false unless all were found and each fits an int.
bool readInts(const char* text, int* values, int count) {
  // Spaces before a number pass, because strtol skips them, but a space before a comma does not:
  // "10, 20" is read and "10 ,20" is refused. Text after the last number is ignored. On failure
  // values may already be partly filled, so callers read into a local array and copy it once the
  // whole list is good.
  const char* p = text;
  for (int i = 0; i < count; i++) {
    // If the text ends early this compares the closing null with the comma and returns, so p is
    // not used after stepping past the end.
    if (i > 0 && *p++ != ',') return false;
    char* end;
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // end == p means that no digits were found, as in "5,,7". The comparison with the int limits
    // matters where long is wider than int and strtol reports no overflow.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    values[i] = static_cast<int>(v);
    p = end;
  }
  return true;
}

// A bad argument on the command line ends the program through usage; in
// trailing options (no persistent flag) the option is skipped instead.
int refuseArgument(int persistFlag, const char* option) {
  // badArgument does not return, so the line below is reached only for trailing options.
  if (persistFlag) badArgument(option);
  return BadTrailingArgument;
}

}  // namespace

// The result counts the words used after the option, as in doLocalOption. It is 1 even when
// argv[1] is the closing null; the budget then stays as it was. A number that cannot be parsed
// ends the program before the budget is touched.
int budgetOption(char** argv) {
  if (const char* arg = argv[1]) {
    uint64_t pixels;
    if (!parsePixelCount(arg, &pixels)) badArgument("-budget");
    imageLimits.pixelBudget = pixels;
  }
  return 1;
}

// Returns 0 for a word without a dash, 1 for an unknown option, 2 for an ambiguous one, and
// otherwise the row's kind; the table must therefore not use 0, 1 or 2 as kinds. "-deb" gives 5,
// while "-de" also fits default and delay and gives 2. A lone "-" has length 0, matches each row
// and is ambiguous.
int optionNumber(const char* word) {
  if (word[0] != '-') return 0;
  const char* text = word + 1;
  size_t length = std::strlen(text);
  int kind = 1;
  // An exact name gets no preference over a longer one. This works because no name in the table
  // begins another; adding a row "zoomfit", say, would make "-zoom" ambiguous.
  for (const OptionRow* row = Options; row->name; row++) {
    if (std::strncmp(row->name, text, length) != 0) continue;
    // kind is still 1 until a row matches, so any other value means this is the second match. Two
    // rows of the same kind count as well: "-gr" fits gray and grey and is ambiguous, although
    // both mean 45.
    if (kind != 1) return 2;
    kind = row->kind;
  }
  return kind;
}

// argv points at the option word, and argv[1] must be readable, if only as the closing null. The
// result is the number of words used after the option, 0 or 1, or BadTrailingArgument, which must
// differ from both. An option whose argument is missing changes nothing but still returns 1.
// Options that do not write to keep apply to the current image alone.
int doLocalOption(int kind, char** argv, int persistFlag, ImageOptions* persist,
                  ImageOptions* current) {
  char* arg = argv[1];
  // Propagating values also go to the persistent record, when there is one.
  ImageOptions* keep = persistFlag && persist ? persist : nullptr;
  switch (kind) {
    case 34:
      if (arg) {
        int xy[2];
        if (!readInts(arg, xy, 2)) return refuseArgument(persistFlag, "-at");
        current->atX = xy[0];
        current->atY = xy[1];
        // The position needs its own flag, since 0,0 and negative coordinates are valid places.
        current->atGiven = 1;
      }
      return 1;
    case 35:
      // The record holds a pointer to the word, not a copy, so the argument must outlive the
      // options.
      if (arg) current->background = arg;
      return 1;
    case 36:
      if (arg) {
        current->border = arg;
        if (keep) keep->border = arg;
      }
      return 1;
    case 37:
      if (arg) {
        current->brighten = toInt(arg);
        if (keep) keep->brighten = current->brighten;
      }
      return 1;
    case 38: current->center = 1; return 0;
    case 39:
      if (arg) {
        int r[4];
        // A negative size is no rectangle.
        if (!readInts(arg, r, 4) || r[2] < 0 || r[3] < 0)
          return refuseArgument(persistFlag, "-clip");
        // The four numbers are stored together, after the whole argument has passed. A size of 0
        // is legal and is resolved in processImage: "10,10,0,0" on a 100x80 image gives a 90x70
        // clip. With all four at 0 processImage does not clip.
        current->clipX = r[0];
        current->clipY = r[1];
        current->clipW = r[2];
        current->clipH = r[3];
      }
      return 1;
    case 40:
      current->colorDither = 1;
      if (keep) keep->colorDither = 1;
      return 0;
    case 41:
      if (arg) {
        // The cast lets two comparisons cover the whole range: -5 becomes a huge unsigned number
        // and is reported as too high, while 0, 1 and text without digits are too low. A refused
        // number is stored as 0, which processImage takes as no limit.
        unsigned colors = static_cast<unsigned>(toInt(arg));
        if (colors < 2) {
          message(MsgKind::Info, "Argument to -colors is too low (ignored)\n");
          colors = 0;
        } else if (colors > 65536) {
          message(MsgKind::Info, "Argument to -colors is too high (ignored)\n");
          colors = 0;
        }
        current->colors = colors;
        if (keep) keep->colors = colors;
      }
      return 1;
    case 42:
      // -dither and -halftone share this field, 1 for the one and 2 for the other, so the later of
      // the two on the command line wins.
      current->ditherKind = 1;
      if (keep) keep->ditherKind = 1;
      return 0;
    case 43:
      if (arg) current->foreground = arg;
      return 1;
    case 44:
      if (arg) {
        current->gamma = static_cast<float>(std::atof(arg));
        if (keep) keep->gamma = current->gamma;
      }
      return 1;
    case 45:
      current->grayFlag = 1;
      if (keep) keep->grayFlag = 1;
      return 0;
    case 46:
      current->ditherKind = 2;
      if (keep) keep->ditherKind = 2;
      return 0;
    case 47:
      if (arg) {
        int delay = toInt(arg);
        // Negative numbers are refused because resetPropagating uses -1 for a delay that was not
        // given. The value does not go to keep, so the persistent delay remains for later images.
        if (delay < 0) return refuseArgument(persistFlag, "-idelay");
        current->delay = delay;
      }
      return 1;
    case 48: {
      // These are static because the options keep the pointers after this call returns, and arrays
      // because the fields point to non-const char. processImage uses the two colours only on an
      // image of depth 1, or on one that dithering has made so.
      static char white[] = "white";
      static char black[] = "black";
      current->foreground = white;
      current->background = black;
      return 0;
    }
    case 49: current->merge = 1; return 0;
    case 50:
      // Only the persistent record is cleared; the fields already in current stay as they are.
      // Without a persistent record, as for trailing options, this does nothing.
      if (keep) resetPropagating(*keep);
      return 0;
    case 51:
      current->normalizeFlag = 1;
      if (keep) keep->normalizeFlag = 1;
      return 0;
    case 52:
      if (arg) {
        int degrees = toInt(arg);
        // Text without digits reads as 0 and so passes as no rotation. Positive multiples are
        // stored as given, without being reduced to less than a full turn.
        if (degrees % 90 != 0) {
          message(MsgKind::Info, "Argument to -rotate must be a multiple of 90 (ignored)\n");
          degrees = 0;
        } else if (degrees < 0) {
          // Adding 360 until the value is no longer negative.
          degrees %= 360;
          // The remainder keeps the sign of the dividend: -90 and -450 both leave -90 and become
          // 270, while -360 leaves 0 and needs no correction.
          if (degrees < 0) degrees += 360;
        }
        current->rotate = degrees;
      }
      return 1;
    case 53:
      // The count continues from the persistent record, so "-smooth -smooth" stores 1 and then 2
      // in both records. Without that record the current image's own count grows, which adds
      // trailing passes to those it already has.
      if (keep) {
        current->smooth = keep->smooth + 1;
        keep->smooth = current->smooth;
      } else {
        current->smooth++;
      }
      return 0;
    case 54:
      if (arg) {
        current->xpmContext = xpmoption(arg);
        // A result of 0 is not carried over, so an earlier choice in the persistent record
        // survives it.
        if (keep && current->xpmContext) keep->xpmContext = current->xpmContext;
      }
      return 1;
    case 55:
    case 56:
    case 57:
      if (arg) {
        int zoom = toInt(arg);
        // Returning here leaves both records untouched, so an earlier zoom stays in force. The
        // word still counts as used; otherwise the caller would take the number for the next word.
        if (zoom < 0) {
          message(MsgKind::Info, "Zoom argument must be positive (ignored).\n");
          return 1;
        }
        // Kind 55 sets the x axis, 56 the y axis and 57 both, so each test excludes just the kind
        // that belongs to the other axis. "-zoom 150 -xzoom 200" ends with 200 across and 150
        // down.
        if (kind != 56) {
          current->xzoom = static_cast<unsigned>(zoom);
          if (keep) keep->xzoom = current->xzoom;
        }
        if (kind != 55) {
          current->yzoom = static_cast<unsigned>(zoom);
          if (keep) keep->yzoom = current->yzoom;
        }
      }
      return 1;
    default: return 0;
  }
}

// --- help -------------------------------------------------------------------

void listOptions() {
  message(MsgKind::Info, "\nThe options are:\n\n");
  size_t column = 0;
  for (const OptionRow* row = Options; row->name; row++) {
    // The 2 stands for the ", " after the name, which is counted even for the last name on a line.
    size_t width = std::strlen(row->name) + 2;
    // The break comes before the name that would pass column 78. The first line reaches 76 with
    // "fork"; "fullscreen" needs 12 more, so it starts the second line and column becomes 12.
    if (column + width > 78) {
      message(MsgKind::Info, "\n");
      column = width;
    } else {
      column += width;
    }
    // Looking one row ahead relies on the closing row with its null name: the last real option
    // gets the blank line instead of a comma.
    message(MsgKind::Info, "%s%s", row->name, row[1].name ? ", " : "\n\n");
  }
}

// Describes each option that the text begins, with or without one leading dash, and returns 1 if
// there was any. "x" prints both xpm and xzoom. Empty text, or a lone "-", matches the whole
// table, which is why the prompt handles an empty line itself.
int helpOnOption(const char* text) {
  if (*text == '-') text++;
  size_t length = std::strlen(text);
  int found = 0;
  for (const OptionRow* row = Options; row->name; row++) {
    if (std::strncmp(row->name, text, length) != 0) continue;
    message(MsgKind::Info, "Option: %s\nUsage: zeb -%s %s\nDescription:\n%s\n\n", row->name,
            row->name, row->argText ? row->argText : "", row->help);
    found = 1;
  }
  if (!found) message(MsgKind::Info, "No option `%s'.\n", text);
  return found;
}

void literalMindedUser(const char* what) {
  message(MsgKind::Info,
          "The quotes around %s are unnecessary.  You don't have to be so\nliteral-minded!\n",
          what);
}

namespace {

void listAtPrompt() {
  listOptions();
  message(MsgKind::Info,
          "You may get this list again by typing `?' at the `help>' prompt, or leave\n"
          "the interactive help facility with `.' or `quit'.\n");
}

// One line of standard input without its line feeds; false at the end.
bool readLine(std::string& line) {
  line.clear();
  char chunk[512];
  // Tells an empty line from the end of input: both leave line empty, but only the former has read
  // something. A last line without a line feed is still returned, and the next call reports the
  // end.
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, stdin)) {
    any = true;
    // fgets delivers at most 511 characters at a time, so a longer line is put together here until
    // its line feed arrives. A line of 600 comes as 511 and then 89 with the line feed.
    line += chunk;
    if (!line.empty() && line.back() == '\n') break;
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return any;
}

}  // namespace

// With text this answers once and returns. With null it runs the prompt, which returns to the
// caller at the end of input, whereas "quit" and "." end the program with status 0.
void help(const char* text) {
  if (text) {
    if (!helpOnOption(text)) listOptions();
    message(MsgKind::Info,
            "Type `zeb -help [option ...]' to get help on a particular option or\n"
            "`zeb -help' to enter the interactive help facility.\n\n");
    return;
  }
  message(MsgKind::Info, "\nzeb Interactive Help Facility\n\n");
  message(MsgKind::Info,
          "Type `?' for a list of options, or `.' or `quit' to leave the interactive\n"
          "help facility.\n");
  std::string line;
  for (;;) {
    message(MsgKind::Info, "help> ");
    // Without this return, the end of input would look like an endless run of empty lines.
    if (!readLine(line)) return;
    if (line.empty()) {
      message(MsgKind::Info, "Type `?' for a list of options\n");
    } else if (line == "?") {
      listAtPrompt();
    } else if (line == "quit" || line == ".") {
      std::exit(0);
    } else if (line == "`?'") {
      literalMindedUser("the question mark");
      listAtPrompt();
    } else if (line == "`quit'") {
      literalMindedUser("quit");
      std::exit(0);
    } else if (line == "`.'") {
      literalMindedUser("the period");
      std::exit(0);
    } else if (!helpOnOption(line.c_str())) {
      listAtPrompt();
    }
  }
}

// --- trailing options --------------------------------------------------------

void applyTrailingOptions(ImageOptions* options, const char* fileName) {
  // Element 0 plays the part of argv[0] and must already exist. The loop starts at 1 and does not
  // treat it as an option.
  options->trailArgs[0] = const_cast<char*>(globals.progName ? globals.progName : "zeb");
  char** words = options->trailArgs.data();
  // The words stand between element 0 and a closing null; an option may
  // take the word after it, even the closing null.
  int count = static_cast<int>(options->trailArgs.size()) - 2;
  for (int i = 1; i <= count; i++) {
    // For the words "-zoom 50 -gray" the list has 5 elements and count is 3. At i = 1 the kind is
    // 57 and one more word is used, so the loop goes on at i = 3 with "-gray", which uses none.
    int kind = optionNumber(words[i]);
    // Kinds outside the image range are not run at all, so a global option among these words is
    // reported and skipped like an unknown one.
    int used = kind >= FirstImageKind && kind <= LastImageKind
                   ? doLocalOption(kind, words + i, 0, nullptr, options)
                   : BadTrailingArgument;
    // A word that is no image option is skipped alone, and the word after it is examined in its
    // own right.
    if (used == BadTrailingArgument) {
      message(MsgKind::Info, "%s: Garbled or illegal trailing option ignored\n", fileName);
      // An image option's bad argument goes with it.
      if (kind >= FirstImageKind && kind <= LastImageKind) i++;
    } else {
      // An option at the very end may count the closing null as its argument; i then passes count
      // and the loop stops.
      i += used;
    }
  }
}
