// The help facility: the descriptions of the option table, the list of its
// names, the viewer's keys and the interactive prompt.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "display/keys.h"
#include "driver/options.h"

void listOptions() {
  message(MsgKind::Info, "\nThe options are:\n\n");
  size_t column = 0;
  bool first = true;
  // The table ends with a row whose name is null.
  for (const OptionRow* row = Options; row->name; row++) {
    if (!readsRow(OptionReader::Zeb, *row)) continue;
    // The 2 is for the comma and space that follow a name.
    size_t width = std::strlen(row->name) + 2;
    if (!first) message(MsgKind::Info, ", ");
    // With 70 columns used, a name of 9 letters needs 11, and 81 is over 78, so it starts a new
    // line and the count restarts at 11. The separator is already out by then, so it ends the old
    // line.
    if (column + width > 78) {
      message(MsgKind::Info, "\n");
      column = width;
    } else {
      column += width;
    }
    message(MsgKind::Info, "%s", row->name);
    first = false;
  }
  message(MsgKind::Info, "\n\n");
}

// The keys in the table's order, those listed together on one line, then
// the mouse.
void listKeys() {
  message(MsgKind::Info, "\nThe keys of the viewer (letters in either case):\n\n");
  std::string names;
  for (size_t i = 0; i < std::size(Keys); i++) {
    names += (names.empty() ? "" : ", ") + std::string(Keys[i].name);
    // Names pile up while the next key belongs to the same group; the last of the group prints
    // them all beside its own help text.
    if (i + 1 < std::size(Keys) && listedTogether(Keys[i], Keys[i + 1])) continue;
    message(MsgKind::Info, "  %-12s %s\n", names.c_str(), Keys[i].help);
    names.clear();
  }
  for (const PointerRow& row : Pointer) message(MsgKind::Info, "  %-12s %s\n", row.name, row.help);
  message(MsgKind::Info, "\n");
}

int helpOnOption(const char* text) {
  if (*text == '-') text++;
  size_t length = std::strlen(text);
  int found = 0;
  for (const OptionRow* row = Options; row->name; row++) {
    // Matches by prefix: "-rot" loses its dash and its 3 letters find "rotate". Every match is
    // printed, and an empty text matches each option.
    if (!readsRow(OptionReader::Zeb, *row) || std::strncmp(row->name, text, length) != 0) continue;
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
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, stdin)) {
    any = true;
    // A line longer than the 511 characters a chunk holds arrives in pieces, joined until the line
    // feed turns up.
    line += chunk;
    if (!line.empty() && line.back() == '\n') break;
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  // A last line without a line feed still counts as read; only an end of input with nothing before
  // it gives false.
  return any;
}

}  // namespace

void help(const char* text) {
  if (text) {
    if (std::strcmp(text, "keys") == 0)
      listKeys();
    else if (!helpOnOption(text))
      listOptions();
    message(MsgKind::Info,
            "Type `zeb -help [option ...]' to get help on a particular option or\n"
            "`zeb -help' to enter the interactive help facility.\n\n");
    // Returns instead of exiting, so that the handler of -help can ask about several words in
    // turn.
    return;
  }
  message(MsgKind::Info, "\nzeb Interactive Help Facility\n\n");
  message(MsgKind::Info,
          "Type `?' for a list of options, or `.' or `quit' to leave the interactive\n"
          "help facility.\n");
  std::string line;
  for (;;) {
    message(MsgKind::Info, "help> ");
    // The end of the input returns to the caller, while `quit' and `.' exit at once.
    if (!readLine(line)) return;
    // Caught before the search by prefix, where an empty line would print the help of every
    // option.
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
    } else if (line == "keys") {
      listKeys();
    } else if (line == "`.'") {
      literalMindedUser("the period");
      std::exit(0);
    } else if (!helpOnOption(line.c_str())) {
      // helpOnOption has said that nothing matched; the list follows to show what would.
      listAtPrompt();
    }
  }
}
