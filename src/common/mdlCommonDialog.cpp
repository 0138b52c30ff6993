/*
 * Splits the zero-separated Filter into description and pattern pairs, shows a modal chooser for
 * one existing file with the first pair selected, and returns the chosen full path, only its last
 * component when WantTitleOnly is non-zero, or "".
 */
#include "common/mdlCommonDialog.h"

#include <vector>

#include "common/mdlCommon_file.h"
#include "forms/forms.h"

namespace quillbrook::mdlCommonDialog {

std::string TrimAtNull(std::string Text) {
  const std::size_t zero = Text.find('\0');
  return zero == std::string::npos ? Text : Text.substr(0, zero);
}

std::string ShowOpenDialog(const forms::Form* Owner, int WantTitleOnly, std::string Filter, std::string InitialDir,
                           std::string Title) {
  std::vector<std::string> parts;
  // Splits at every zero, so "Text\0*.txt\0\0" gives "Text", "*.txt", "", "".
  for (std::size_t start = 0;;) {
    const std::size_t zero = Filter.find('\0', start);
    parts.push_back(Filter.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
    if (zero == std::string::npos) break;
    start = zero + 1;
  }
  std::vector<forms::FileFilter> filters;
  // i + 1 < size drops a lone trailing description that has no patterns.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;  // the empty pair that ends the list
    filters.push_back({parts[i], parts[i + 1]});
  }
  const std::string chosen = TrimAtNull(forms::ChooseExistingFile(Owner, Title, InitialDir, filters, 0));
  if (chosen.empty() || WantTitleOnly == 0) return chosen;
  // kSeparators may hold more than one separator; the last of any of them ends the folder part.
  const std::size_t separator = chosen.find_last_of(mdlCommon::file::kSeparators);
  return separator == std::string::npos ? chosen : chosen.substr(separator + 1);
}

}  // namespace quillbrook::mdlCommonDialog
