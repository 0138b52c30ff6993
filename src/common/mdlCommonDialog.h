// The open-file dialog, driven by a filter list of zero-separated pairs.
#pragma once

#include <string>

namespace quillbrook::forms {
class Form;
}

namespace quillbrook::mdlCommonDialog {

// Shows a modal chooser for one existing file. Filter holds pairs of a
// description and its patterns, each followed by a zero character; the first
// pair is selected. Returns the chosen file's full path, or only its name when
// WantTitleOnly is non-zero, or "" when nothing was chosen.
std::string ShowOpenDialog(const forms::Form* Owner, int WantTitleOnly, std::string Filter, std::string InitialDir,
                           std::string Title);

// Text up to, not including, its first zero character.
std::string TrimAtNull(std::string Text);

}  // namespace quillbrook::mdlCommonDialog
