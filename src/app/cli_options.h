// The command line's grammar: a command, its options, then its operands.
// Options follow the command name and come before its operands; "--" ends
// them, so that a file or text may begin with "-". -q may also stand before
// the command.
#pragma once

#include <string>
#include <vector>

#include "app/words.h"
#include "engine/text_encoding.h"

namespace quillbrook::cli {

enum class CommandKind { kHelp, kVersion, kCount, kReplace, kPractice };

struct Options {
  bool quiet = false;       // -q: the result lines alone, no message
  bool recursive = false;   // -r: folders given as FILE are walked
  bool inPlace = false;     // --in-place: each file's replaced content over itself
  unsigned jobs = 0;        // -j N: files worked on at once; 0 for one per core
  TextEncoding encoding = TextEncoding::kCodePage932;  // -E NAME
  bool encodingChosen = false;                         // -E was given, even as cp932
  Language language = Language::kEnglish;              // the command line's own words
};

struct Command {
  CommandKind kind = CommandKind::kHelp;
  Options options;
  std::vector<std::string> operands;
};

// The names -E takes, in the order the help lists them.
inline constexpr const char* kEncodingNames[] = {"cp932", "utf-8", "utf-16le", "utf-16be", "auto"};

// Parses `args` (without the program name) into `command`. False, with what
// is wrong in one line in `why` (in `language`), for a usage error.
bool ParseCommand(const std::vector<std::string>& args, Command& command, std::string& why, Language language);

}  // namespace quillbrook::cli
