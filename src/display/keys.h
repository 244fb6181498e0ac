// The viewer's keys: the key, what it asks of the viewer or of the image
// loop, and how the help and the manual page describe it. The window acts
// on exactly these keys: those that change what it shows of the image
// (zoom, pan, turn, full screen, the frames of an animation) it handles
// itself; the others end the showing of the image, and the image loop acts
// on them. `zeb -help keys` and the manual page list them all. No X here:
// a key is the character it types, or one of the few named keys that type
// none.
#pragma once

#include <string_view>

enum class KeyAction {
  // Ending the showing of the image, for the image loop:
  Next,        // the next image, or after the last one the -goto target
  Previous,    // the previous image
  Reload,      // the same image again, loaded anew
  SetGamma,    // the same image again, its gamma set to the row's value
  ScaleGamma,  // the same image again, its gamma multiplied by the row's value
  Quit,
  // Handled by the window, on the image it shows:
  ZoomIn,      // a zoom step in, about the window's centre
  ZoomOut,     // a zoom step out
  ActualSize,  // 100 %
  Fit,         // the whole image in the window
  PanLeft,     // more of the image's left, and so on
  PanRight,
  PanUp,
  PanDown,
  Turn,        // the view turned by the row's value of quarter turns clockwise
  FullScreen,  // the window over the whole screen, or back
  Pause,       // an animation paused or played on
  StepFrame,   // an animation paused, and moved on by the row's value of frames
};

// Whether the key ends the showing of the image (the image loop acts on
// it), or the window handles it.
constexpr bool endsShowing(KeyAction action) { return action <= KeyAction::Quit; }

// The keys that type no character.
enum class NamedKey { NotNamed, Left, Right, Up, Down };

struct KeyRow {
  char key;          // what the key types; letters in lower case, read in either case; 0 for a
                     // named key
  const char* name;  // how the help and the manual page name it
  KeyAction action;
  double value;  // the gamma, or its factor, of a gamma key; the turns or frames of a step
  const char* help;
  NamedKey named = NamedKey::NotNamed;
};

// f squared `times` times: the gamma keys' factors, computed as the
// viewer always has.
constexpr double squaredTimes(double f, int times) {
  for (int i = 0; i < times; i++) f *= f;
  return f;
}

// A lower gamma shows an image lighter, a higher one darker. Rows that
// share an action and a help text are listed together.
inline constexpr KeyRow Keys[] = {
    {' ', "space", KeyAction::Next, 0,
     "the next image; after the last, the end (or -goto's image)"},
    {'n', "n", KeyAction::Next, 0, "the next image; after the last, the end (or -goto's image)"},
    {'f', "f", KeyAction::Next, 0, "the next image; after the last, the end (or -goto's image)"},
    {'b', "b", KeyAction::Previous, 0, "the previous image"},
    {'p', "p", KeyAction::Previous, 0, "the previous image"},
    {'.', ".", KeyAction::Reload, 0, "load and show the same image again"},
    {'0', "0", KeyAction::SetGamma, 2.2, "the same image again with gamma 2.2"},
    {'1', "1", KeyAction::SetGamma, 1.0, "the same image again with gamma 1.0"},
    {'2', "2", KeyAction::ScaleGamma, squaredTimes(0.909, 3),
     "much lighter: the image's gamma times 0.909^8"},
    {'3', "3", KeyAction::ScaleGamma, squaredTimes(0.909, 2),
     "lighter: the image's gamma times 0.909^4"},
    {'4', "4", KeyAction::ScaleGamma, squaredTimes(0.909, 1),
     "a little lighter: the image's gamma times 0.909^2"},
    {'5', "5", KeyAction::ScaleGamma, 0.909, "slightly lighter: the image's gamma times 0.909"},
    {'6', "6", KeyAction::ScaleGamma, 1.1, "slightly darker: the image's gamma times 1.1"},
    {'7', "7", KeyAction::ScaleGamma, squaredTimes(1.1, 1),
     "a little darker: the image's gamma times 1.1^2"},
    {'8', "8", KeyAction::ScaleGamma, squaredTimes(1.1, 2),
     "darker: the image's gamma times 1.1^4"},
    {'9', "9", KeyAction::ScaleGamma, squaredTimes(1.1, 3),
     "much darker: the image's gamma times 1.1^8"},
    {'q', "q", KeyAction::Quit, 0, "quit"},
    {3, "Ctrl-C", KeyAction::Quit, 0, "quit"},
    {'+', "+", KeyAction::ZoomIn, 0,
     "zoom in a step (about 1.25 times), about the window's centre"},
    {'-', "-", KeyAction::ZoomOut, 0, "zoom out a step"},
    {'=', "=", KeyAction::ActualSize, 0,
     "show the image at 100 %; the next images open at 100 % too"},
    {'w', "w", KeyAction::Fit, 0,
     "fit the image into the window, and the next ones larger than it"},
    {'h', "h", KeyAction::PanLeft, 0,
     "move the view to the left of an image larger than the window"},
    {0, "Left", KeyAction::PanLeft, 0,
     "move the view to the left of an image larger than the window", NamedKey::Left},
    {'l', "l", KeyAction::PanRight, 0, "move the view to the right"},
    {0, "Right", KeyAction::PanRight, 0, "move the view to the right", NamedKey::Right},
    {'k', "k", KeyAction::PanUp, 0, "move the view up"},
    {0, "Up", KeyAction::PanUp, 0, "move the view up", NamedKey::Up},
    {'j', "j", KeyAction::PanDown, 0, "move the view down"},
    {0, "Down", KeyAction::PanDown, 0, "move the view down", NamedKey::Down},
    {'<', "<", KeyAction::Turn, 3, "turn the view a quarter turn anticlockwise (not the file)"},
    {'>', ">", KeyAction::Turn, 1, "turn the view a quarter turn clockwise"},
    {'v', "v", KeyAction::FullScreen, 0,
     "the whole screen, or back (where the window manager offers it)"},
    {'a', "a", KeyAction::Pause, 0, "pause an animation, or play it on"},
    {14, "Ctrl-N", KeyAction::StepFrame, 1, "the next frame of an animation (pausing it)"},
    {16, "Ctrl-P", KeyAction::StepFrame, -1, "the previous frame of an animation (pausing it)"},
};

// Rows next to each other that share an action and a help text are listed
// as one ("space, n, f").
constexpr bool listedTogether(const KeyRow& a, const KeyRow& b) {
  return a.action == b.action && std::string_view(a.help) == b.help;
}

// What the mouse does, listed after the keys.
struct PointerRow {
  const char* name;
  const char* help;
};
inline constexpr PointerRow Pointer[] = {
    {"drag", "move about an image larger than the window (first button)"},
    {"wheel", "zoom in or out a step about the pointer"},
};

// The row of the key that typed c (a letter in lower case), or null: no
// other key does anything. A NUL is no key.
constexpr const KeyRow* keyRow(char c) {
  if (c == 0) return nullptr;
  for (const KeyRow& row : Keys)
    if (row.key == c) return &row;
  return nullptr;
}

// The row of a named key, or null.
constexpr const KeyRow* keyRow(NamedKey named) {
  if (named == NamedKey::NotNamed) return nullptr;
  for (const KeyRow& row : Keys)
    if (row.named == named) return &row;
  return nullptr;
}
