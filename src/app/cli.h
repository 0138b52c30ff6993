// The command line over the engine: for scripts, benchmarks and machines
// without a display. Links no Qt.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "app/words.h"

namespace quillbrook::cli {

// Exit statuses, as grep has them.
inline constexpr int kExitDone = 0;       // found, replaced, practised
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitTrouble = 2;    // cannot open, map or write; a text refused; usage error
inline constexpr int kExitRefused = 3;    // more occurrences than replace takes

// Runs one command. `args` excludes the program name. The engine's result
// code goes to `out` as one line (PATH:RESULT per file with several files or
// -r; none when the replaced content itself goes to `out`); the message the
// window would show for it goes to `err`, with its line breaks as line feeds,
// and after the message of a failure to open (-1) or to write (-3) one line
// with the path concerned and the system's reason. -q or --quiet leaves the
// result lines alone. Standard input ("-") is the process's own. The command
// line's own words (help, usage errors, the cause line, warnings, hints) are
// in `language`; the messages are the window's.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        Language language = Language::kEnglish);

}  // namespace quillbrook::cli
