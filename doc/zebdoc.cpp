// zebdoc: writes the manual pages, the desktop entry and the bash completion
// from their templates, filling in what the program's own tables hold, so
// that none of them can drift from the program: the option table (names,
// argument texts, help texts, scopes), the viewer's keys, the visual class
// names and the format registry (names, media types, file name extensions).
//
//   zebdoc TEMPLATE OUTPUT [NAME=VALUE ...]
//
// replaces each @MARKER@ of the template; a NAME=VALUE pair replaces @NAME@
// with VALUE. An unknown marker is an error, so a template cannot ask for
// something that is silently left out.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/keys.h"
#include "driver/convert.h"
#include "driver/options.h"
#include "formats/imagetypes.h"

namespace {

// Image options act on the image named after them; -name names one.
bool isImageOption(const OptionRow& row) { return row.scope == OptionScope::Image; }

// zeb's options: every row but zebconvert's own.
bool isZebOption(const OptionRow& row) { return readsRow(OptionReader::Zeb, row); }

// The global options zebconvert takes, other than -verbose, which its page
// describes in its own words.
bool isConvertGlobal(const OptionRow& row) {
  return row.scope == OptionScope::Shared && row.kind != OptionKind::Verbose;
}

// zebconvert's own options: where and how it writes.
bool isConvertOutput(const OptionRow& row) { return row.scope == OptionScope::Converter; }

// --- manual pages -------------------------------------------------------------

// One line of text for troff: backslashes escaped, a dash that begins a
// word made a minus sign (an option, a negative number), and a line that
// would read as a request guarded.
std::string troffLine(const std::string& text) {
  std::string out;
  if (!text.empty() && (text[0] == '.' || text[0] == '\'')) out = "\\&";
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    char before = i ? text[i - 1] : ' ';
    if (c == '\\')
      out += "\\e";
    else if (c == '-' && (before == ' ' || before == '(' || before == '"' || before == '`'))
      out += "\\-";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> lines(const char* text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The option as a tagged paragraph: its name and argument, then its help
// text as -help prints it, filled. Lines the help indents (a list of
// choices) keep their layout, and a line that starts a sentence the line
// before did not end (after an example, say) starts a line of its own.
std::string troffOption(const OptionRow& row) {
  std::string out = ".TP\n";
  std::string name = "\\-" + std::string(row.name);
  if (row.argText)
    out += ".BI " + name + " \" " + troffLine(row.argText) + "\"\n";
  else
    out += ".B " + name + "\n";
  bool inList = false;
  std::string previous;
  for (const std::string& line : lines(row.help)) {
    bool indented = !line.empty() && line[0] == ' ';
    if (indented && !inList) out += ".nf\n";
    if (!indented && inList) out += ".fi\n";
    bool sentence = !line.empty() && std::isupper(static_cast<unsigned char>(line[0]));
    if (!indented && !inList && sentence && !previous.empty() &&
        std::strchr(".,;:", previous.back()) == nullptr)
      out += ".br\n";
    inList = indented;
    previous = line;
    out += troffLine(line) + "\n";
  }
  if (inList) out += ".fi\n";
  return out;
}

// zeb's image options, or its global ones.
std::string troffOptions(bool image) {
  std::string out;
  for (const OptionRow* row = Options; row->name; row++)
    if (isZebOption(*row) && isImageOption(*row) == image) out += troffOption(*row);
  return out;
}

std::string troffOptionsWhere(bool (*which)(const OptionRow&)) {
  std::string out;
  for (const OptionRow* row = Options; row->name; row++)
    if (which(*row)) out += troffOption(*row);
  return out;
}

// A key's name in bold, every dash a minus sign.
std::string troffKeyName(const char* name) {
  std::string out;
  for (const char* c = name; *c; c++) out += *c == '-' ? std::string("\\-") : std::string(1, *c);
  return out;
}

// The keys as -help keys lists them: those that do the same in one tagged
// paragraph.
std::string troffKeys() {
  std::string out, names;
  for (size_t i = 0; i < std::size(Keys); i++) {
    names += (names.empty() ? "" : " \", \" ") + troffKeyName(Keys[i].name);
    if (i + 1 < std::size(Keys) && listedTogether(Keys[i], Keys[i + 1])) continue;
    bool several = names.find(' ') != std::string::npos;
    out += std::string(out.empty() ? ".TP 14\n" : ".TP\n") + (several ? ".BR " : ".B ") + names +
           "\n" + troffLine(Keys[i].help) + "\n";
    names.clear();
  }
  return out;
}

std::string troffFormats() {
  std::string out;
  for (const ImageType* type = ImageTypes; type->name; type++)
    out += ".IP \\(bu 2\n" + troffLine(type->name) + "\n";
  return out;
}

// --- desktop entry -------------------------------------------------------------

std::string mimeTypes() {
  std::string out;
  for (const ImageType* type = ImageTypes; type->name; type++)
    if (type->mimeTypes) out += type->mimeTypes;
  return out;
}

// --- bash completion -------------------------------------------------------------

// Every option's name, or those zebconvert takes (the image options and
// its global ones).
std::string optionNames(bool convertOnly) {
  std::string out;
  for (const OptionRow* row = Options; row->name; row++) {
    if (convertOnly && !isImageOption(*row) && !zebconvertTakesGlobal(*row)) continue;
    if (!convertOnly && !isZebOption(*row)) continue;
    if (!out.empty()) out += ' ';
    out += "-" + std::string(row->name);
  }
  return out;
}

// The choices an argument text such as "{ m | g4 | g | c }" offers,
// blank-separated; empty for any other text.
std::string choices(const std::string& argText) {
  if (argText.size() < 2 || argText.front() != '{' || argText.back() != '}') return "";
  std::string out;
  std::istringstream in(argText.substr(1, argText.size() - 2));
  for (std::string word; in >> word;) {
    if (word == "|") continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The branches of a case statement over the options that take an argument:
// what to offer as that argument, by what the argument text says it is. An
// argument that cannot be guessed (a number, a colour) is the user's to
// type, and nothing is offered.
std::string argumentCases() {
  std::string visuals;
  for (const VisualClassRow* row = VisualClassName; row->name; row++)
    visuals += (visuals.empty() ? "" : " ") + std::string(row->name);
  std::string out;
  for (const OptionRow* row = Options; row->name; row++) {
    if (!row->argText) continue;
    std::string arg = row->argText;
    std::string action;
    if (arg == "image_name")
      action = "_zeb_images";
    else if (arg == "file_or_folder/")
      action = "_zeb_files";
    else if (arg == "[option ...]")
      action = "_zeb_help_words";
    else if (arg == "visual_class")
      action = "_zeb_words_anycase '" + visuals + "'";
    else if (!choices(arg).empty())
      action = "_zeb_words '" + choices(arg) + "'";
    if (!action.empty()) action += "; ";
    out += "      -" + std::string(row->name) + ") " + action + "return ;;\n";
  }
  return out;
}

// An extended glob alternative of the extensions the formats' files carry,
// in lower and upper case: "gif|GIF|jpg|JPG...".
std::string extensionPattern() {
  std::string out;
  for (const ImageType* type = ImageTypes; type->name; type++) {
    if (!type->extensions) continue;
    std::istringstream in(type->extensions);
    for (std::string ext; in >> ext;) {
      std::string upper = ext;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      out += (out.empty() ? "" : "|") + ext + "|" + upper;
    }
  }
  return out;
}

// --- the template --------------------------------------------------------------

bool fill(const std::string& text, const std::map<std::string, std::string>& values,
          std::string& out, std::string& unknown) {
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find('@', at);
    size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    if (close == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    std::string name = text.substr(open + 1, close - open - 1);
    bool isMarker =
        !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") == std::string::npos;
    if (!isMarker) {
      out.append(text, at, open + 1 - at);  // a lone "@" stays
      at = open + 1;
      continue;
    }
    auto value = values.find(name);
    if (value == values.end()) {
      unknown = name;
      return false;
    }
    out.append(text, at, open - at);
    out += value->second;
    at = close + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "Usage: %s TEMPLATE OUTPUT [NAME=VALUE ...]\n", argv[0]);
    return 1;
  }
  std::map<std::string, std::string> values = {
      {"GLOBAL_OPTIONS", troffOptions(false)},
      {"IMAGE_OPTIONS", troffOptions(true)},
      {"FORMATS", troffFormats()},
      {"VIEWER_KEYS", troffKeys()},
      {"MIME_TYPES", mimeTypes()},
      {"OPTION_NAMES", optionNames(false)},
      {"CONVERT_OPTION_NAMES", optionNames(true)},
      {"CONVERT_GLOBAL_OPTIONS", troffOptionsWhere(isConvertGlobal)},
      {"CONVERT_OUTPUT_OPTIONS", troffOptionsWhere(isConvertOutput)},
      {"ARGUMENT_CASES", argumentCases()},
      {"EXTENSIONS", extensionPattern()},
  };
  for (int i = 3; i < argc; i++) {
    const char* eq = std::strchr(argv[i], '=');
    if (!eq) {
      std::fprintf(stderr, "%s: %s is not NAME=VALUE\n", argv[0], argv[i]);
      return 1;
    }
    values[std::string(argv[i], static_cast<size_t>(eq - argv[i]))] = eq + 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out, unknown;
  if (!fill(text, values, out, unknown)) {
    std::fprintf(stderr, "%s: %s: unknown marker @%s@\n", argv[0], argv[1], unknown.c_str());
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << out;
  file.close();
  if (!file) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
