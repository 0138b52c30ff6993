// The POSIX folder listing of support/text.h: names are bytes, taken as they
// are. No GoogleTest here: the fuzz target links this file as well.
#include "support/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quillbrook::testing {

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillbrook::testing
