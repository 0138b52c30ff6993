// What the command line hands a terminal. Names and texts come from other
// people (a folder's file names, a file's bytes): a control character, a
// bidirectional override or a malformed byte among them could retitle or
// clear the terminal, or forge a line of its own. They are shown escaped, as
// coreutils quotes names: \x1b for a C0 control, DEL or a byte that is not
// UTF-8, \u202e for a C1 control or a bidirectional control. Result lines
// and replaced content sent to standard output are data and stay raw.
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::cli {

// A name or a text on a line of its own: every control character escaped,
// line feeds and tabs included.
std::string QuotedName(std::string_view name);

// A text before it goes into a message whose other checks still need its
// characters (the -4 refusal names the character the code page lacks): only
// C0 controls and DEL escaped, the rest left for ShownMessage.
std::string QuotedControls(std::string_view text);

// A composed message as the terminal gets it: its CR LF line breaks as line
// feeds, line feeds and tabs kept (a practice report quotes a file's lines),
// everything else QuotedName escapes escaped.
std::string ShownMessage(std::string_view message);

}  // namespace quillbrook::cli
