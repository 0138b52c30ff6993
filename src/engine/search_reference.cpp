#include "engine/search.h"

namespace quillbrook::search::reference {

std::size_t TextLength(std::string_view view) noexcept {
  std::size_t i = 0;
  while (i < view.size() && view[i] != '\0') ++i;
  return i;
}

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  const std::size_t end = TextLength(view);
  if (pattern.empty() || from >= end) return {end, false};
  for (std::size_t i = from; i + pattern.size() <= end; ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && view[i + k] == pattern[k]) ++k;
    if (k == pattern.size()) return {i, true};
  }
  return {end, false};
}

std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept {
  if (pattern.empty()) return 0;
  std::uint64_t hits = 0;
  for (Stop s = FindNextOrEnd(view, 0, pattern); s.isMatch;
       s = FindNextOrEnd(view, s.offset + pattern.size(), pattern)) {
    ++hits;
  }
  return hits;
}

}  // namespace quillbrook::search::reference
