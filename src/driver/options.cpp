/*
 * Turns command-line words into option settings, driven by one constant table of rows. findOption
 * resolves a word to a row; applyOption runs the row's handler on the current image's record, then
 * copies just that option's fields into a persistent record if the row carries any.
 * copyPropagating lays the persistent record over another image's options, and resetPropagating
 * returns the clearable fields to their defaults. applyTrailingOptions sends the words stored with
 * one image through the same lookup and handlers, but without a persistent record.
 */
#include "driver/options.h"

#include <cstring>

#include "driver/diagnostics.h"
#include "driver/optionhandlers.h"

namespace {

// The carry column: which fields of the record an option's value lives in,
// and whether -newoptions clears them.
template <auto... Fields>
void copyFields(const ImageOptions& from, ImageOptions& to) {
  ((to.*Fields = from.*Fields), ...);
}
// Pairs a mode with a copy function made from the listed member pointers, so a row names its
// fields once and the functions below need no code per option. The instance for -zoom does
// to.xzoom = from.xzoom, then to.yzoom = from.yzoom, and touches nothing else. A field left off
// the list could be set for the current image, but the carry would not bring it to the persistent
// record.
template <auto... Fields>
constexpr Carry untilNewOptions{CarryMode::UntilNewOptions, copyFields<Fields...>};
// Fields in this mode are copied like the others by applyOption and copyPropagating, but
// resetPropagating passes them over. The table uses it for border and xpmContext, so a border
// color in the persistent record survives a reset.
template <auto... Fields>
constexpr Carry always{CarryMode::Always, copyFields<Fields...>};
// For options that concern one image or the whole run. There is no copy function, which is what
// the tests on carry.copy look for, so applyOption brings nothing into the persistent record:
// -rotate 90 stays with its image, while -gray goes on to the next ones.
constexpr Carry NoCarry{};

}  // namespace

// The option table. Its order matters: a prefix picks the first row it
// matches, and is ambiguous when a later row matches too. The help text is
// what `-help` prints under "Description:"; the manual pages and the
// completion are made from the same rows.
const OptionRow Options[] = {
    // Global options.
    {"debug", OptionKind::Debug, OptionScope::Global, nullptr,
     "Turn on synchronous mode for debugging.\n"
     "X requests are then sent one at a time, so that an X error is reported at the\n"
     "request that caused it. X errors, fatal signals and exhausted memory end the\n"
     "program with a core dump, and zero-size allocations are reported.",
     debugOption, NoCarry},
    {"dumpcore", OptionKind::DumpCore, OptionScope::Global, nullptr,
     "Dump core immediately on error signal\n"
     "(segmentation fault, bus error, floating-point error or illegal instruction)\n"
     "instead of printing zeb's internal error report, so that the problem can be\n"
     "examined with a debugger.",
     dumpCoreOption, NoCarry},
    {"default", OptionKind::Default, OptionScope::Global, nullptr,
     "Set the root background to the default pattern and colors.\n"
     "With no image named, zeb only sets the default pattern and exits.",
     defaultOption, NoCarry},
    {"delay", OptionKind::Delay, OptionScope::Global, "seconds",
     "Set the automatic advance delay for all images.\n"
     "After the given number of seconds the next image is shown without a key\n"
     "press. Example: zeb -delay 5 *.gif shows a slide show. See also -idelay.",
     delayOption, untilNewOptions<&ImageOptions::delay>},
    {"display", OptionKind::Display, OptionScope::Global, "display_name",
     "Indicate the X display you would like to use.\n"
     "The argument is an X display name such as :0 or host:0.1; without this\n"
     "option the DISPLAY environment variable is used.",
     displayOption, NoCarry},
    {"dispgamma", OptionKind::DispGamma, OptionScope::Global, "value",
     "Specify the gamma of the display you are using.\n"
     "Colors are corrected for this gamma before they are shown. The default is\n"
     "2.2, or the value of the DISPLAY_GAMMA environment variable when it lies\n"
     "between 0.05 and 20. Example: -dispgamma 1.8",
     dispGammaOption, NoCarry},
    {"fillscreen", OptionKind::FillScreen, OptionScope::Global, nullptr,
     "Use the whole screen for displaying an image.\n"
     "The window is made as large as the screen, and the first image is zoomed to\n"
     "fill it (on the root window too, with -onroot).",
     fillScreenOption, NoCarry},
    {"fit", OptionKind::Fit, OptionScope::Global, nullptr,
     "Force the image(s) to use the default colormap.\n"
     "When the image's colors do not all find room there, their number is reduced\n"
     "until they do, instead of using a private colormap. Not with -visual.",
     fitOption, NoCarry},
    {"fork", OptionKind::Fork, OptionScope::Global, nullptr,
     "Background automatically.\n"
     "zeb puts itself in the background once the display is open, and turns off\n"
     "verbose mode.",
     forkOption, NoCarry},
    {"fullscreen", OptionKind::FullScreen, OptionScope::Global, nullptr,
     "Use the whole screen for displaying an image.\n"
     "The window is made as large as the screen; with -onroot the first image is\n"
     "zoomed to fit the screen.",
     fullScreenOption, NoCarry},
    {"geometry", OptionKind::Geometry, OptionScope::Global, "window_geometry",
     "Specify the size of the display window.\n"
     "The argument is an X geometry, WIDTHxHEIGHT optionally followed by +X+Y.\n"
     "Example: -geometry 640x480+0+0",
     geometryOption, NoCarry},
    {"goto", OptionKind::Goto, OptionScope::Global, "image_name",
     "When the end of the list of images is reached, go to the first image in the list\n"
     "with the target name.\n"
     "This makes a list of images repeat. Example: zeb -goto a a b c shows a, b, c,\n"
     "a, b, c, ...",
     gotoOption, NoCarry},
    {"help", OptionKind::Help, OptionScope::Global, "[option ...]",
     "Give help on a particular option or series of options.\n"
     "Each option named is described (a prefix describes every option it begins);\n"
     "with no option named the interactive help facility starts. zeb -help keys\n"
     "lists the keys of the viewer.",
     helpOption, NoCarry},
    {"identify", OptionKind::Identify, OptionScope::Global, nullptr,
     "Identify images rather than displaying them.\n"
     "For each image named, zeb prints its format and size; the display is not\n"
     "opened.",
     identifyOption, NoCarry},
    {"install", OptionKind::Install, OptionScope::Global, nullptr,
     "Force colormap installation.\n"
     "zeb installs its colormap itself, for window managers that do not.",
     installOption, NoCarry},
    {"list", OptionKind::List, OptionScope::Global, nullptr,
     "List the images along the image path.\n"
     "The image path is read from the .zebrc file in your home directory.",
     listOption, NoCarry},
    {"onroot", OptionKind::OnRoot, OptionScope::Global, nullptr,
     "Place the image on the root window.\n"
     "The image becomes the background of the screen; further images are merged\n"
     "onto the first. Implies -fit.",
     onRootOption, NoCarry},
    {"path", OptionKind::Path, OptionScope::Global, nullptr,
     "Display the image path and default extensions that are loaded from the\n"
     ".zebrc file.\n"
     "Example .zebrc: path=/usr/local/images ~/images extension=.gif .jpg",
     pathOption, NoCarry},
    {"pixmap", OptionKind::Pixmap, OptionScope::Global, nullptr,
     "Force the use of a pixmap as backing store.\n"
     "The image is kept in a pixmap on the server, which makes redrawing faster at\n"
     "the cost of server memory.",
     pixmapOption, NoCarry},
    {"private", OptionKind::Private, OptionScope::Global, nullptr,
     "Force the use of a private colormap.\n"
     "The image's colors are given exactly, at the cost of other windows' colors\n"
     "while the image has the focus.",
     privateOption, NoCarry},
    {"quiet", OptionKind::Quiet, OptionScope::Global, nullptr,
     "Turn off verbose mode.\n"
     "Nothing is printed about the images and the processing steps.",
     quietOption, NoCarry},
    {"shrink", OptionKind::Shrink, OptionScope::Global, nullptr,
     "Open every image larger than its window fitted into it.\n"
     "The window is the size -geometry gives, the screen under -fullscreen, else\n"
     "nine tenths of the screen. The picture is shown reduced (each pixel of the\n"
     "window the mean of those it covers), the file untouched: the keys zoom it\n"
     "again. A JPEG at least twice the window's size is decoded at the smallest\n"
     "of libjpeg's scales (1/2, 1/4, 1/8) that still covers the window.",
     shrinkOption, NoCarry},
    {"supported", OptionKind::Supported, OptionScope::Global, nullptr,
     "Give a list of the supported image types.\n"
     "The formats are tried in this order when an image is loaded.",
     supportedOption, NoCarry},
    {"verbose", OptionKind::Verbose, OptionScope::Shared, nullptr,
     "Turn on verbose mode.\n"
     "zeb describes each image and each processing step as it goes. This is the\n"
     "default, except under the name zebwall.",
     verboseOption, NoCarry},
    {"version", OptionKind::Version, OptionScope::Global, nullptr,
     "Show the version number of this version of zeb.\n"
     "Include it when you report a problem.",
     versionOption, NoCarry},
    {"view", OptionKind::View, OptionScope::Global, nullptr,
     "View an image in a window.\n"
     "This is the default, except under the name zebwall; it undoes -onroot.",
     viewOption, NoCarry},
    {"visual", OptionKind::Visual, OptionScope::Global, "visual_class",
     "Force the use of a particular visual to display an image.\n"
     "The argument is an X visual class: StaticGray, GrayScale, StaticColor,\n"
     "PseudoColor, TrueColor or DirectColor, in any case and abbreviated as long as\n"
     "it stays unique. Example: -visual pseudo",
     visualOption, NoCarry},
    {"windowid", OptionKind::WindowId, OptionScope::Global, "window_id",
     "Set the background of a particular window.\n"
     "The argument is the window's id in hexadecimal, written with 0x, as xwininfo\n"
     "prints it. Implies -onroot. Example: -windowid 0x2600005",
     windowIdOption, NoCarry},
    {"budget", OptionKind::Budget, OptionScope::Shared, "pixels",
     "Set the pixel budget: the most pixels any image may have.\n"
     "An image file whose header asks for more is refused before anything is\n"
     "read, a zoom, halftone or clip that would make more is skipped, and an image\n"
     "whose display would need more is converted for the screen in strips as it\n"
     "is shown. The argument is a number of pixels, optionally followed by K, M\n"
     "or G (1024, 1024^2, 1024^3); 0 turns the budget off. The default is 256M\n"
     "(16384x16384); a word budget= in the .zebrc file sets it too (budget= 1G),\n"
     "and the command line wins. Example: -budget 1G",
     budgetOption, NoCarry},

    // Image options: they apply to the image named after them.
    {"at", OptionKind::At, OptionScope::Image, "X,Y",
     "Load the image onto the base image (if using -merge) or the root window (if\n"
     "using -onroot) at a specific location.\n"
     "The argument is X,Y in pixels from the top left corner. Example: -at 10,20",
     atOption, NoCarry},
    {"background", OptionKind::Background, OptionScope::Image, "color",
     "Set the background pixel color for a monochrome image.\n"
     "The argument is an X color name or #RRGGBB. Example: -background lightblue",
     backgroundOption, NoCarry},
    {"border", OptionKind::Border, OptionScope::Image, "color",
     "Set the color used for the border around centered, placed or clipped images.\n"
     "The argument is an X color name or #RRGGBB. It stays in force for the\n"
     "following images, even after -newoptions.",
     borderOption, always<&ImageOptions::border>},
    {"brighten", OptionKind::Brighten, OptionScope::Image, "percentage",
     "Brighten or darken the image by a percentage.\n"
     "Values above 100 brighten, values below 100 darken. Example: -brighten 150\n"
     "It stays in force for the following images until -newoptions.",
     brightenOption, untilNewOptions<&ImageOptions::brighten>},
    {"center", OptionKind::Center, OptionScope::Image, nullptr,
     "Center the image on the base image (if using -merge) or the root window (if\n"
     "using -onroot).",
     centerOption, NoCarry},
    {"clip", OptionKind::Clip, OptionScope::Image, "X,Y,W,H",
     "Clip out the rectangle specified by X,Y,W,H and use that as the image.\n"
     "A width or height of 0 reaches to the image's edge.\n"
     "Example: -clip 10,10,0,0 drops ten rows and columns at the top and left.",
     clipOption, NoCarry},
    {"colordither", OptionKind::ColorDither, OptionScope::Image, nullptr,
     "Dither the image if the number of colors is reduced.\n"
     "Errors are diffused to neighbouring pixels, which looks smoother but takes\n"
     "longer. It stays in force for the following images until -newoptions.",
     colorDitherOption, untilNewOptions<&ImageOptions::colorDither>},
    {"cdither", OptionKind::ColorDither, OptionScope::Image, nullptr, "See -colordither.",
     colorDitherOption, untilNewOptions<&ImageOptions::colorDither>},
    {"colors", OptionKind::Colors, OptionScope::Image, "number_of_colors",
     "Specify the maximum number of colors to be used in displaying the image.\n"
     "The argument lies between 2 and 65536. Example: -colors 16\n"
     "It stays in force for the following images until -newoptions.",
     colorsOption, untilNewOptions<&ImageOptions::colors>},
    {"dither", OptionKind::Dither, OptionScope::Image, nullptr,
     "Dither the image into monochrome.\n"
     "Errors are diffused to neighbouring pixels. It stays in force for the\n"
     "following images until -newoptions. See also -halftone.",
     ditherOption, untilNewOptions<&ImageOptions::ditherKind>},
    {"foreground", OptionKind::Foreground, OptionScope::Image, "color",
     "Set the foreground pixel color for a monochrome image.\n"
     "The argument is an X color name or #RRGGBB. Example: -foreground navy",
     foregroundOption, NoCarry},
    {"gamma", OptionKind::Gamma, OptionScope::Image, "value",
     "Specify the gamma of the display the image was intended to be displayed\n"
     "on.\n"
     "Images made on a PC usually have a gamma of 2.2. Example: -gamma 1.0\n"
     "It stays in force for the following images until -newoptions.",
     gammaOption, untilNewOptions<&ImageOptions::gamma>},
    {"gray", OptionKind::Gray, OptionScope::Image, nullptr,
     "Convert a color image to grayscale.\n"
     "It stays in force for the following images until -newoptions.",
     grayOption, untilNewOptions<&ImageOptions::grayFlag>},
    {"grey", OptionKind::Gray, OptionScope::Image, nullptr, "See -gray.", grayOption,
     untilNewOptions<&ImageOptions::grayFlag>},
    {"halftone", OptionKind::Halftone, OptionScope::Image, nullptr,
     "Dither the image into monochrome using a halftone dither.\n"
     "Each pixel becomes a 4x4 cell, so the image grows four times in each\n"
     "direction. It stays in force for the following images until -newoptions.",
     halftoneOption, untilNewOptions<&ImageOptions::ditherKind>},
    {"idelay", OptionKind::IDelay, OptionScope::Image, "seconds",
     "Set the automatic advance delay for this image.\n"
     "The argument is a number of seconds; it overrides -delay for this image only.\n"
     "Example: zeb -delay 5 a -idelay 20 b c",
     iDelayOption, NoCarry},
    {"ignoreprofile", OptionKind::IgnoreProfile, OptionScope::Image, nullptr,
     "Show the image's colors as stored, ignoring its color profile.\n"
     "Photos and pictures from editors often embed an ICC profile (Adobe RGB,\n"
     "ProPhoto RGB, a printer's CMYK); by default their colors are converted\n"
     "through it to sRGB, or to the display's own profile where the screen has\n"
     "one (the root window's _ICC_PROFILE), as the image is loaded. It stays in\n"
     "force for the following images until -newoptions.",
     ignoreProfileOption, untilNewOptions<&ImageOptions::ignoreProfile>},
    {"invert", OptionKind::Invert, OptionScope::Image, nullptr,
     "Invert a monochrome image.\n"
     "The same as -foreground white -background black.",
     invertOption, NoCarry},
    {"keeporientation", OptionKind::KeepOrientation, OptionScope::Image, nullptr,
     "Show the image as it is stored, without turning it upright.\n"
     "Photos record how the camera was held (the EXIF orientation of JPEG and\n"
     "other files, the TIFF orientation tag); by default the image is turned or\n"
     "mirrored accordingly as it is loaded, before -rotate and -clip. It stays in\n"
     "force for the following images until -newoptions.",
     keepOrientationOption, untilNewOptions<&ImageOptions::keepOrientation>},
    {"merge", OptionKind::Merge, OptionScope::Image, nullptr,
     "Merge this image onto the previous image.\n"
     "The images are combined into one, placed with -at or -center.\n"
     "Example: zeb back -merge -at 10,10 front",
     mergeOption, NoCarry},
    {"name", OptionKind::Name, OptionScope::Image, "image_name",
     "Specify that the next argument is to be the name of an image.\n"
     "Use it for an image whose name begins with a dash. Example: -name -photo-",
     nullptr, NoCarry},
    {"newoptions", OptionKind::NewOptions, OptionScope::Image, nullptr,
     "Clear the options which propagate to all following images.\n"
     "Example: zeb -gray a b -newoptions c shows a and b in gray and c in color.",
     newOptionsOption, NoCarry},
    {"normalize", OptionKind::Normalize, OptionScope::Image, nullptr,
     "Normalize the image.\n"
     "The image's colors are spread over the whole range of intensities. It stays\n"
     "in force for the following images until -newoptions.",
     normalizeOption, untilNewOptions<&ImageOptions::normalizeFlag>},
    {"rotate", OptionKind::Rotate, OptionScope::Image, "degrees",
     "Rotate the image by 90, 180, or 270 degrees.\n"
     "The rotation is clockwise; a negative multiple of 90 turns the other way.\n"
     "Example: -rotate -90",
     rotateOption, NoCarry},
    {"smooth", OptionKind::Smooth, OptionScope::Image, nullptr,
     "Perform a smoothing convolution on the image.\n"
     "Each occurrence adds one pass; the passes stay in force for the following\n"
     "images until -newoptions. Example: -smooth -smooth",
     smoothOption, untilNewOptions<&ImageOptions::smooth>},
    {"xpm", OptionKind::Xpm, OptionScope::Image, "{ m | g4 | g | c }",
     "Select the prefered xpm colour mapping:\n"
     "  m   monochrome\n"
     "  g4  4-level gray\n"
     "  g   gray\n"
     "  c   colour\n"
     "X Pixmap images give colors for each kind of display; by default the one that\n"
     "suits the display is used.",
     xpmOption, always<&ImageOptions::xpmContext>},
    {"xzoom", OptionKind::XZoom, OptionScope::Image, "percentage",
     "Zoom the image along the X axis by a percentage.\n"
     "Example: -xzoom 200 doubles the width. It stays in force for the following\n"
     "images until -newoptions.",
     xZoomOption, untilNewOptions<&ImageOptions::xzoom>},
    {"yzoom", OptionKind::YZoom, OptionScope::Image, "percentage",
     "Zoom the image along the Y axis by a percentage.\n"
     "Example: -yzoom 50 halves the height. It stays in force for the following\n"
     "images until -newoptions.",
     yZoomOption, untilNewOptions<&ImageOptions::yzoom>},
    {"zoom", OptionKind::Zoom, OptionScope::Image, "percentage",
     "Zoom the image along both axes.\n"
     "The argument is a percentage. Example: -zoom 150\n"
     "It stays in force for the following images until -newoptions.",
     zoomOption, untilNewOptions<&ImageOptions::xzoom, &ImageOptions::yzoom>},

    // zebconvert's own options: where and how it writes. zeb does not read
    // them.
    {"o", OptionKind::Output, OptionScope::Converter, "file_or_folder/",
     "Write the image to a file instead of the standard output.\n"
     "The file's extension names its format: .pnm, .pbm, .pgm, .ppm, .png, .jpg,\n"
     ".jpeg, .webp, .tif or .tiff, in any case (-format names another). A folder (an\n"
     "existing one, or a name ending in /, made when it is missing) takes any number\n"
     "of images: each is written into it under its own name less its extension, with\n"
     "the extension of the format (.pbm, .pgm or .ppm for PNM, as the picture is a\n"
     "bitmap, gray or in color). A file is written under a temporary name in its\n"
     "folder and renamed once it is whole; one that exists is replaced only with\n"
     "-force. Example: zebconvert -zoom 50 -o small/ *.jpg",
     outputOption, NoCarry},
    {"format", OptionKind::Format, OptionScope::Converter, "{ pnm | png | jpeg | webp | tiff }",
     "Write the image in this format.\n"
     "pnm (PBM, PGM or PPM, as the colors call for: the default), png, jpeg (or\n"
     "jpg), webp or tiff (or tif), in any case. It wins over the extension of the\n"
     "file -o names. Example: zebconvert -format png photo.gif > photo.png",
     formatOption, NoCarry},
    {"quality", OptionKind::Quality, OptionScope::Converter, "value",
     "Set the quality of JPEG and WebP files.\n"
     "From 1 (smallest file) to 100 (best picture); the default is 75. For a\n"
     "lossless WebP file it says how hard the encoder works for a smaller file.\n"
     "Example: -quality 90",
     qualityOption, NoCarry},
    {"lossless", OptionKind::Lossless, OptionScope::Converter, nullptr,
     "Write WebP files without loss.\n"
     "Every pixel is kept exactly, in a larger file than a lossy one.",
     losslessOption, NoCarry},
    {"level", OptionKind::Level, OptionScope::Converter, "level",
     "Set the compression level of PNG files and of deflated TIFF files.\n"
     "From 0 (fastest) to 9 (smallest file); the default is 6. Example: -level 9",
     levelOption, NoCarry},
    {"compression", OptionKind::Compression, OptionScope::Converter, "{ lzw | deflate | none }",
     "Set the compression of TIFF files.\n"
     "lzw (the default), deflate (smaller and slower; -level sets its level) or\n"
     "none, in any case.",
     compressionOption, NoCarry},
    {"jobs", OptionKind::Jobs, OptionScope::Converter, "number",
     "Convert this many images at once.\n"
     "With -o and a folder, each image is converted in a process of its own, this\n"
     "many at a time (1 to 1024); the default is one for each processor the program\n"
     "may run on. Example: -jobs 4",
     jobsOption, NoCarry},
    {"force", OptionKind::Force, OptionScope::Converter, nullptr,
     "Replace files that exist.\n"
     "Without it no file is written over an existing one: the image is reported\n"
     "and not written.",
     forceOption, NoCarry},
    {nullptr, OptionKind::NotAnOption, OptionScope::Global, nullptr, nullptr, nullptr, {}},
};

// Resolves a word in one walk over the table: a row whose full name equals the text wins at once,
// otherwise the text must begin the name of exactly one row this reader reads. With the global and
// image rows read, -deb gives debug, -de fits debug, default and delay and is ambiguous, and -dex
// fits none. The row in the result is null unless the option was resolved, so callers test it
// before use. The word must not be null.
OptionMatch findOption(const char* word, OptionReader reader) {
  // An empty word also ends here, since its first character is the terminator. NotAnOption is kept
  // apart from NoSuchOption so that a caller can tell a plain word, such as an image name, from an
  // unknown option.
  if (word[0] != '-') return {OptionKind::NotAnOption, nullptr};
  // One dash is dropped, and no row name begins with one, so --gray is looked up as "-gray" and
  // ends as NoSuchOption.
  const char* text = word + 1;
  // A lone dash gives length 0. Comparing zero characters succeeds for every row, so it comes out
  // ambiguous as soon as the reader reads two rows.
  size_t length = std::strlen(text);
  const OptionRow* found = nullptr;
  // Once set it stays set, yet it does not end the loop: a whole name further down must still win
  // over the prefixes seen before it, as the row o does after onroot for a reader that reads both.
  bool ambiguous = false;
  // The closing row is known by its null name. Without it the loop would run off the array, and a
  // row placed after it would not be found.
  for (const OptionRow* row = Options; row->name; row++) {
    // The reader test comes first so that rows the reader does not read neither match nor make a
    // prefix ambiguous: -q fits quiet and quality, but is simply quiet for a reader without the
    // Converter rows. The comparison covers the typed length and minds case. Text longer than the
    // name fails at the name's terminator, so row->name[length] below stays within the string.
    if (!readsRow(reader, *row) || std::strncmp(row->name, text, length) != 0) continue;
    // A whole name is that option, even where it begins a longer one (-o).
    if (row->name[length] == '\0') return {row->kind, row};
    // Has to run before found is overwritten, otherwise a single match would already count as
    // ambiguous. Rows are counted, not kinds: -gr fits both gray and grey and is ambiguous
    // although the two share a handler.
    ambiguous = ambiguous || found;
    found = row;
  }
  // Tested before found, which is also set in this case and holds merely the last row that fitted.
  if (ambiguous) return {OptionKind::Ambiguous, nullptr};
  if (!found) return {OptionKind::NoSuchOption, nullptr};
  // The pointer leads into the constant table, so it stays valid for the whole run and nobody has
  // to free it.
  return {found->kind, found};
}

// Runs one option on the current image's record and returns how many words after the option's own
// it used, 0 or 1, or BadTrailingArgument when the handler refuses. argv points at the option
// word; for a row that takes an argument the next element must exist, as a word or as a null.
// current must be valid, persist may be null. A row without a handler, such as -name, has to be
// dealt with by the caller.
int applyOption(const OptionRow& row, char** argv, ImageOptions* current, ImageOptions* persist) {
  // argText describes the argument and is also the switch for taking one: giving a row a text
  // makes it use up a word. -help counts as 1 like the others, however many words its handler
  // looks at.
  int taken = row.argText ? 1 : 0;
  // At the end of the words an option that wants one does nothing; -help
  // then asks at its prompt.
  if (taken && !argv[1] && row.kind != OptionKind::Help) return taken;
  // The three values go in by position, so their order has to agree with OptionCall. The handler
  // must have run before the carry below, which reads the new setting out of *current.
  OptionOutcome outcome = row.handler({argv, current, persist});
  // A refusal returns before the carry, so a bad value does not spread to later images. Whatever
  // the handler had already written to *current stays there, as nothing is rolled back here.
  if (outcome == OptionOutcome::Refused) return BadTrailingArgument;
  // Copying the row's own fields instead of the whole record keeps settings for one image from
  // leaking: after -rotate 90 -gray the carry has brought grayFlag into the persistent record and
  // no rotation. An outcome other than Applied skips the copy, and so does a null persist.
  if (outcome == OptionOutcome::Applied && persist && row.carry.copy)
    row.carry.copy(*current, *persist);
  // Reached for every outcome but Refused, so an argument counts as used even if the handler did
  // not report Applied.
  return taken;
}

// Gives one image's options the values that earlier options left in persist, under both carry
// modes. The fields in opts are overwritten unseen, so this belongs before the image's own words
// are applied: run after applyTrailingOptions, it would put the persistent values over the image's
// own. Fields that no row carries keep what they had in opts.
void copyPropagating(const ImageOptions& persist, ImageOptions& opts) {
  // Some fields are named by more than one row, such as xzoom by -xzoom and -zoom, or ditherKind
  // by -dither and -halftone. They are copied again from the same source, so the repeats change
  // nothing and the order of the rows does not matter here.
  for (const OptionRow* row = Options; row->name; row++)
    if (row->carry.copy) row->carry.copy(persist, opts);
}

// Clears by copying: each row's field list is used again, this time with a default record as the
// source. If persist holds a grayFlag, a colors limit and a border, the first two return to their
// defaults and the border is kept. Image records already filled from persist are not touched.
void resetPropagating(ImageOptions& persist) {
  // Built once, at the first call, and constant after that. The defaults come from ImageOptions
  // itself, so a default changed there is followed here without an edit.
  static const ImageOptions Fresh;
  // The mode alone decides here, and the copy function is called without a test for null. A row in
  // this mode must therefore have one, as it does when made with untilNewOptions; a Carry written
  // by hand with this mode and no function would crash.
  for (const OptionRow* row = Options; row->name; row++)
    if (row->carry.mode == CarryMode::UntilNewOptions) row->carry.copy(Fresh, persist);
}

// --- trailing options --------------------------------------------------------

void applyTrailingOptions(ImageOptions* options, const char* fileName) {
  // Gives the array the shape of an argv, with the program's name in front. trailArgs must already
  // hold at least one element for this write. The cast is there for the element type; the text may
  // be a string literal, so nothing may write through this pointer.
  options->trailArgs[0] = const_cast<char*>(globals.progName ? globals.progName : "zeb");
  // Points into the storage of trailArgs, which belongs to the same record the handlers are given.
  // Nothing may resize or replace that array while the loop runs, or words would dangle.
  char** words = options->trailArgs.data();
  // The words stand between element 0 and a closing null; an option may
  // take the word after it, even the closing null.
  int count = static_cast<int>(options->trailArgs.size()) - 2;
  // For -gray -zoom 150 the array has 5 elements and count is 3: i goes from 1 to 2, -zoom uses
  // word 3, and the step to 4 ends the loop. Were -zoom the last word, at i = count, it would use
  // the closing null and i would end at count + 2, with nothing read there. With one or two
  // elements count is -1 or 0 and the loop does not run.
  for (int i = 1; i <= count; i++) {
    // A plain word, an unknown option and an ambiguous prefix all come back with a null row, so
    // the three take the same path to the message below.
    OptionMatch match = findOption(words[i]);
    // Image options only; -name names no image here.
    bool imageOption = match.row && match.row->scope == OptionScope::Image && match.row->handler;
    // The null persistent record keeps the setting with this image: applyOption then skips the
    // carry, and a trailing -gray does not turn the following images gray. The option still goes
    // through the same handler as one that stands before an image name.
    int used =
        imageOption ? applyOption(*match.row, words + i, options, nullptr) : BadTrailingArgument;
    // The marker shares the int with the word counts, so its value has to differ from 0 and 1,
    // which applyOption returns on success.
    if (used == BadTrailingArgument) {
      // The word is reported and passed over, and the remaining words are still tried. An option
      // of another scope loses just its own word: -delay 5 gives one message for -delay and
      // another for 5, which is no option. A refused -zoom takes its argument along and gives one.
      message(MsgKind::Info, "%s: Garbled or illegal trailing option ignored\n", fileName);
      // An image option's bad argument goes with it.
      if (imageOption) i++;
    } else {
      // Adds the argument alone; the loop's own i++ steps over the option word.
      i += used;
    }
  }
}
