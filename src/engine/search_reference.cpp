// The contract in plain byte loops, slow and obviously right: every faster
// path is tested against it.
#include "engine/search.h"

namespace quillbrook::search::reference {
namespace {

// The first occurrence starting in [from, end - m], or `end`; `end` is the
// text's end, computed once by the caller so that counting stays linear.
std::size_t FindBefore(std::string_view view, std::size_t from, std::size_t end, std::string_view pattern) {
  for (std::size_t i = from; i + pattern.size() <= end; ++i) {
    std::size_t k = 0;
    while (k < pattern.size() && view[i + k] == pattern[k]) ++k;
    if (k == pattern.size()) return i;
  }
  return end;
}

}  // namespace

std::size_t TextLength(std::string_view view) noexcept {
  std::size_t i = 0;
  while (i < view.size() && view[i] != '\0') ++i;
  return i;
}

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  const std::size_t end = TextLength(view);
  if (pattern.empty() || from >= end) return {end, false};
  const std::size_t at = FindBefore(view, from, end, pattern);
  return {at, at != end};
}

std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept {
  if (pattern.empty()) return 0;
  const std::size_t end = TextLength(view);
  std::uint64_t hits = 0;
  for (std::size_t at = FindBefore(view, 0, end, pattern); at != end;
       at = FindBefore(view, at + pattern.size(), end, pattern)) {
    ++hits;
  }
  return hits;
}

}  // namespace quillbrook::search::reference
