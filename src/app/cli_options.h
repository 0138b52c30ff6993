// The command line's grammar: a command, its options, then its operands.
// Options follow the command name and come before its operands; "--" ends
// them, so that a file or text may begin with "-". -q may also stand before
// the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/name_filter.h"
#include "app/words.h"
#include "engine/text_encoding.h"

namespace quillbrook::cli {

enum class CommandKind { kHelp, kVersion, kCount, kReplace, kPractice };

struct Options {
  bool quiet = false;       // -q: the result lines alone, no message
  bool recursive = false;   // -r: folders given as FILE are walked
  bool inPlace = false;     // --in-place: each file's replaced content over itself
  unsigned jobs = 0;        // -j N: files worked on at once; 0 for one per core
  bool listFiles = false;   // -l: the paths of the files found (or replaced) alone
  bool total = false;       // --total: a last line with the sum of the results
  NameFilter filter;        // --include, --exclude, --exclude-dir: what a walk takes
  TextEncoding encoding = TextEncoding::kCodePage932;  // -E NAME
  bool encodingChosen = false;                         // -E was given, even as cp932
  Language language = Language::kEnglish;              // the command line's own words
};

struct Command {
  CommandKind kind = CommandKind::kHelp;
  Options options;
  std::vector<std::string> operands;
};

// The names -E takes, matched without regard to case, "-" or "_": first
// each encoding's own name, in the order the help lists them, then the
// other names code page 932 goes by (utf8, utf16le and the like need no row).
struct EncodingName {
  const char* name;
  TextEncoding encoding;
};
inline constexpr EncodingName kEncodingNames[] = {
    {"cp932", TextEncoding::kCodePage932},
    {"utf-8", TextEncoding::kUtf8},
    {"utf-16le", TextEncoding::kUtf16Le},
    {"utf-16be", TextEncoding::kUtf16Be},
    {"auto", TextEncoding::kAuto},
    {"windows-31j", TextEncoding::kCodePage932},
    {"ms932", TextEncoding::kCodePage932},
    {"sjis", TextEncoding::kCodePage932},
    {"shift_jis", TextEncoding::kCodePage932},
};

// The encoding `name` stands for, if any.
std::optional<TextEncoding> EncodingNamed(std::string_view name);

// Parses `args` (without the program name) into `command`. False, with what
// is wrong in one line in `why` (in `language`), for a usage error.
bool ParseCommand(const std::vector<std::string>& args, Command& command, std::string& why, Language language);

}  // namespace quillbrook::cli
