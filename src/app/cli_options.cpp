/*
 * Turns the argument list into a Command, stopping at the first problem with a translated reason
 * in `why`. Leading -q flags come first, then the command word. OptionParser then reads options up
 * to the first operand or "--". It accepts long options with "=value" or a value in the next
 * argument, and bundles of short options. Once options end, the operands are checked per command:
 * their count, the UTF-8 of the texts, a non-empty search text, and how often standard input is
 * named.
 */
#include "app/cli_options.h"

#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

#include "app/terminal_text.h"
#include "app/words.h"
#include "codepage/codepage.h"
#include "platform/process.h"

namespace quillbrook::cli {
namespace {

// More files at once than this only queue for the same cores and disks.
constexpr unsigned kMaxJobs = 1024;
// Every replace in flight can register its temporaries for removal when a
// signal ends the process.
static_assert(2 * std::size_t{kMaxJobs} <= os::kMostTemporaries);

// A name as it is compared: lower case, without "-" or "_".
std::string Folded(std::string_view name) {
  std::string folded;
  // Only ASCII A to Z is lowered, so "UTF_8", "utf-8" and "Utf8" all fold to "utf8".
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return folded;
}

// On failure `encoding` keeps its value and only `why` is set.
bool ParseEncoding(std::string_view name, TextEncoding& encoding, std::string& why, Language language) {
  if (const std::optional<TextEncoding> named = EncodingNamed(name)) {
    encoding = *named;
    return true;
  }
  why = Fill(Tr(language, "unknown encoding '%1' (cp932, utf-8, utf-16le, utf-16be or auto)"), {QuotedName(name)});
  return false;
}

bool ParseJobs(std::string_view value, unsigned& jobs, std::string& why, Language language) {
  unsigned n = 0;
  // from_chars takes no sign or spaces for unsigned, so "+4", "-1" and " 4" fail. So does "4x",
  // because `end` stops short of the end. Zero and anything above 1024 are also refused, and a
  // value past the unsigned range fails with an error.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxJobs) {
    why = Fill(Tr(language, "-j takes a number of files at once from 1 to %1, not '%2'"),
               {std::to_string(kMaxJobs), QuotedName(value)});
    return false;
  }
  jobs = n;
  return true;
}

// The options that have no short name, by codes no short option spells.
constexpr char kTotal = 1;
constexpr char kInclude = 2;
constexpr char kExclude = 3;
constexpr char kExcludeDir = 4;

// The long-only codes must stay contiguous from kTotal to kExcludeDir, since this test is a range.
bool LongOnly(char option) { return option >= kTotal && option <= kExcludeDir; }

// Which options a command takes.
bool Takes(CommandKind kind, char option) {
  // -q is taken by every command, practice included; practice takes nothing else. Replace accepts
  // -l, --total and the globs here; a replace without --in-place refuses them later through
  // needsInPlace.
  if (option == 'q') return true;
  const bool countOrInPlace = option == 'r' || option == 'j' || option == 'E' || option == 'l' || LongOnly(option);
  if (kind == CommandKind::kCount) return countOrInPlace;
  if (kind == CommandKind::kReplace) return countOrInPlace || option == 'i';
  return false;
}

// Holds references into ParseCommand's own arguments. `at` is shared with its loop, so an option
// that takes the next argument as its value moves `at` onto it, and the loop's increment skips it.
struct OptionParser {
  const std::vector<std::string>& args;
  std::size_t at;  // the argument being read
  Command& command;
  std::string& why;
  Language language;

  // The value of an option: the rest of its argument, else the next one.
  bool Value(std::string_view rest, std::string_view spelled, char option, std::string_view& value) {
    // "-j4" gives "4" from the rest of the argument; "-j 4" falls through and takes the next
    // argument.
    if (!rest.empty()) {
      value = rest;
      return true;
    }
    if (at + 1 >= args.size()) {
      why = NeedsValue(spelled, option);
      return false;
    }
    value = args[++at];
    return true;
  }

  // "-j needs a number", "--encoding needs an encoding name", "--include
  // needs a pattern".
  std::string NeedsValue(std::string_view spelled, char option) const {
    const std::string_view what = option == 'j'   ? "%1 needs a number"
                                  : option == 'E' ? "%1 needs an encoding name"
                                                  : "%1 needs a pattern";
    return Fill(Tr(language, what), {spelled});
  }

  // A glob: any bytes but none at all.
  bool Glob(std::string_view rest, std::string_view spelled, char option, std::string& glob) {
    std::string_view value;
    if (!Value(rest, spelled, option, value)) return false;
    // An empty next argument, as in --include "", is refused; "--include=" is already refused in
    // Long.
    if (value.empty()) {
      why = NeedsValue(spelled, option);
      return false;
    }
    glob = value;
    return true;
  }

  // Notes the first option given that a replace takes only with --in-place.
  void NeedsInPlace(std::string_view spelled) {
    // Only the first is kept: for "replace -l --total" the message names -l.
    if (needsInPlace.empty()) needsInPlace = spelled;
  }

  bool Apply(char option, std::string_view spelled, std::string_view rest, bool& usedRest) {
    Options& options = command.options;
    // The command word is named from args[commandAt]. A '\0' from Short, standing for a long-only
    // code, fails here as unknown.
    if (!Takes(command.kind, option)) {
      why = Fill(Tr(language, "unknown option '%1' for %2"), {QuotedName(spelled), args[CommandAt()]});
      return false;
    }
    std::string_view value;
    switch (option) {
      case 'q':
        options.quiet = true;
        return true;
      case 'r':
        options.recursive = true;
        return true;
      case 'i':
        options.inPlace = true;
        return true;
      case 'j':
        // Setting usedRest tells Short that the rest of the bundle was the value. "-j4q" therefore
        // offers "4q" to ParseJobs, which refuses it.
        usedRest = true;
        return Value(rest, spelled, option, value) && ParseJobs(value, options.jobs, why, language);
      case 'E':
        usedRest = true;
        // Marked as chosen before the name is checked; a bad name ends the whole parse anyway.
        options.encodingChosen = true;
        return Value(rest, spelled, option, value) && ParseEncoding(value, options.encoding, why, language);
      case 'l':
        options.listFiles = true;
        NeedsInPlace(spelled);
        return true;
      case kTotal:
        options.total = true;
        NeedsInPlace(spelled);
        return true;
      case kInclude:
      case kExclude:
      case kExcludeDir: {
        usedRest = true;
        NeedsInPlace(spelled);
        std::string glob;
        if (!Glob(rest, spelled, option, glob)) return false;
        if (option == kInclude) options.filter.Include(std::move(glob));
        if (option == kExclude) options.filter.Exclude(std::move(glob));
        if (option == kExcludeDir) options.filter.ExcludeFolder(std::move(glob));
        return true;
      }
      default:
        break;
    }
    return false;
  }

  // ParseCommand sets this to the index of the command word through aggregate initialisation,
  // after `language`.
  std::size_t commandAt = 0;
  std::size_t CommandAt() const { return commandAt; }
  // The first option given that a replace takes only with --in-place, as
  // it was spelled.
  std::string needsInPlace = {};

  // Names match exactly, with no abbreviation or case folding. "--jobs=4" splits at the first '=';
  // "--jobs" alone takes the next argument.
  bool Long(std::string_view arg) {
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const std::string_view rest = equals == std::string_view::npos ? std::string_view() : arg.substr(equals + 1);
    struct LongOption {
      std::string_view name;
      char option;
      bool takesValue;
    };
    constexpr LongOption kLong[] = {{"--quiet", 'q', false},
                                    {"--recursive", 'r', false},
                                    {"--in-place", 'i', false},
                                    {"--jobs", 'j', true},
                                    {"--encoding", 'E', true},
                                    {"--files-with-matches", 'l', false},
                                    {"--total", kTotal, false},
                                    {"--include", kInclude, true},
                                    {"--exclude", kExclude, true},
                                    {"--exclude-dir", kExcludeDir, true}};
    for (const LongOption& known : kLong) {
      if (name != known.name) continue;
      if (!known.takesValue && equals != std::string_view::npos) {
        why = Fill(Tr(language, "option '%1' takes no value"), {known.name});
        return false;
      }
      // Without this, "--jobs=" would pass an empty rest to Value, which would silently take the
      // next argument as the value.
      if (known.takesValue && equals != std::string_view::npos && rest.empty()) {
        why = NeedsValue(known.name, known.option);
        return false;
      }
      bool usedRest = false;
      return Apply(known.option, known.name, rest, usedRest);
    }
    // The whole argument is quoted, value included, as in "--colour=x".
    why = Fill(Tr(language, "unknown option '%1'"), {QuotedName(arg)});
    return false;
  }

  // Reads a bundle letter by letter: "-qr" applies q, then r. "-rj 4" applies r, then j takes the
  // next argument. "-j4" stops after j, because j used the rest.
  bool Short(std::string_view arg) {
    for (std::size_t i = 1; i < arg.size(); ++i) {
      bool usedRest = false;
      const std::string spelled = std::string("-") + arg[i];
      // A code of an option without a short name is no short option.
      const char option = LongOnly(arg[i]) ? '\0' : arg[i];
      if (!Apply(option, spelled, arg.substr(i + 1), usedRest)) return false;
      if (usedRest) break;
    }
    return true;
  }
};

}  // namespace

// Both sides are folded, so the table's spelling need not match the user's case or dashes; the
// first entry that matches wins.
std::optional<TextEncoding> EncodingNamed(std::string_view name) {
  const std::string folded = Folded(name);
  for (const EncodingName& known : kEncodingNames) {
    if (folded == Folded(known.name)) return known.encoding;
  }
  return std::nullopt;
}

bool ParseCommand(const std::vector<std::string>& args, Command& command, std::string& why, Language language) {
  std::size_t at = 0;
  // -q may stand before the command, as it always could.
  while (at < args.size() && (args[at] == "-q" || args[at] == "--quiet")) {
    command.options.quiet = true;
    ++at;
  }
  if (at == args.size()) {
    why = Tr(language, "no command given");
    return false;
  }
  const std::string& name = args[at];
  // Help and version return before any options are read, so arguments after them are ignored.
  if (name == "--help" || name == "-h") {
    command.kind = CommandKind::kHelp;
    return true;
  }
  if (name == "--version") {
    command.kind = CommandKind::kVersion;
    return true;
  }
  if (name == "count") {
    command.kind = CommandKind::kCount;
  } else if (name == "replace") {
    command.kind = CommandKind::kReplace;
  } else if (name == "practice") {
    command.kind = CommandKind::kPractice;
  } else {
    why = Fill(Tr(language, "unknown command '%1'"), {QuotedName(name)});
    return false;
  }

  // Options up to the first operand or "--"; "-" alone is an operand.
  OptionParser parser{args, at + 1, command, why, language, at};
  for (; parser.at < args.size(); ++parser.at) {
    const std::string& arg = args[parser.at];
    if (arg == "--") {
      ++parser.at;
      break;
    }
    // A lone "-" is shorter than two characters, so it ends the options as an operand, as does any
    // word without a leading dash.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (!(arg[1] == '-' ? parser.Long(arg) : parser.Short(arg))) return false;
  }
  // `first` is kept so that an error can name an argument by its 1-based place in `args`.
  const std::size_t first = parser.at;
  command.operands.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());

  const Options& options = command.options;
  const std::vector<std::string>& operands = command.operands;
  // The texts are the last operands: how many, and whose UTF-8 is checked.
  std::size_t texts = 0;
  switch (command.kind) {
    case CommandKind::kCount:
      if (operands.size() < 2) {
        why = Tr(language, "count takes FILE and TEXT");
        return false;
      }
      texts = 1;
      break;
    case CommandKind::kReplace:
      // In place, every operand before FROM and TO is a file, so there must be at least three
      // operands.
      if (options.inPlace) {
        if (operands.size() < 3) {
          why = Tr(language, "replace --in-place takes FILE, FROM and TO");
          return false;
        }
      } else {
        if (options.recursive) {
          why = Tr(language, "replace -r needs --in-place");
          return false;
        }
        if (!parser.needsInPlace.empty()) {
          why = Fill(Tr(language, "replace %1 needs --in-place"), {parser.needsInPlace});
          return false;
        }
        if (operands.size() != 4) {
          why = Tr(language, "replace takes SOURCE, OUTPUT, FROM and TO");
          return false;
        }
      }
      texts = 2;
      break;
    case CommandKind::kPractice:
      if (operands.size() != 1 && operands.size() != 2) {
        why = Tr(language, "practice takes FILE and an optional HEAD");
        return false;
      }
      // HEAD, when given, is the one text; a lone FILE leaves none to check.
      texts = operands.size() - 1;
      break;
    case CommandKind::kHelp:
    case CommandKind::kVersion:
      break;
  }
  // Texts must be UTF-8 to be converted; file names are bytes and pass as they are.
  for (std::size_t i = operands.size() - texts; i < operands.size(); ++i) {
    if (!codepage::IsValidUtf8(operands[i])) {
      why = Fill(Tr(language, "argument %1 is not valid UTF-8"), {std::to_string(first + i + 1)});
      return false;
    }
  }
  // The first text is FROM for replace and TEXT for count. Practice is left out because its HEAD
  // is optional.
  if (command.kind != CommandKind::kPractice && operands[operands.size() - texts].empty()) {
    why = Tr(language, "the search text is empty");
    return false;
  }
  if (command.kind == CommandKind::kPractice) return true;
  // Standard input is read once; in place it has nothing to be written over.
  const std::size_t files = options.inPlace || command.kind == CommandKind::kCount ? operands.size() - texts : 1;
  std::size_t dashes = 0;
  for (std::size_t i = 0; i < files; ++i) dashes += operands[i] == "-";
  if (options.inPlace && dashes > 0) {
    why = Tr(language, "replace --in-place cannot write over standard input ('-')");
    return false;
  }
  // "count - - TEXT" is refused, because standard input is read once.
  if (dashes > 1) {
    why = Tr(language, "standard input ('-') may be named once");
    return false;
  }
  return true;
}

}  // namespace quillbrook::cli
