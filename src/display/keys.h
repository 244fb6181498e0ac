// The viewer's keys: the character each one types, what it asks of the image
// loop, and how the help and the manual page describe it. The window ends
// the showing of an image on exactly these keys, the image loop acts on
// them, and `zeb -help keys` and the manual page list them. No X here: the
// keys are the characters they type.
#pragma once

#include <string_view>

enum class KeyAction {
  Next,        // the next image, or after the last one the -goto target
  Previous,    // the previous image
  Reload,      // the same image again, loaded anew
  SetGamma,    // the same image again, its gamma set to the row's value
  ScaleGamma,  // the same image again, its gamma multiplied by the row's value
  Quit,
};

struct KeyRow {
  char key;          // what the key types; letters in lower case, read in either case
  const char* name;  // how the help and the manual page name it
  KeyAction action;
  double value;  // the gamma, or its factor, of a gamma key
  const char* help;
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
};

// Rows next to each other that share an action and a help text are listed
// as one ("space, n, f").
constexpr bool listedTogether(const KeyRow& a, const KeyRow& b) {
  return a.action == b.action && std::string_view(a.help) == b.help;
}

// What the first mouse button does, listed after the keys.
struct PointerRow {
  const char* name;
  const char* help;
};
inline constexpr PointerRow Drag = {"drag",
                                    "move about an image larger than the window (first button)"};

// The row of the key that typed c (a letter in lower case), or null: no
// other key ends the showing of an image.
constexpr const KeyRow* keyRow(char c) {
  for (const KeyRow& row : Keys)
    if (row.key == c) return &row;
  return nullptr;
}
