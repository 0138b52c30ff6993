// The contract in plain byte loops, slow and obviously right: every faster
// path is tested against it.
#include "support/search_reference.h"

namespace quillbrook::search::reference {
namespace {

bool MatchesAt(std::string_view view, std::size_t at, std::string_view pattern) {
  std::size_t k = 0;
  while (k < pattern.size() && view[at + k] == pattern[k]) ++k;
  return k == pattern.size();
}

// The first occurrence starting at a character in [from, end - m], or `end`;
// `from` starts a character, and the scan steps one character at a time.
// `end` is the text's end, computed once by the caller so that counting stays
// linear.
std::size_t FindBefore(std::string_view view, std::size_t from, std::size_t end, std::string_view pattern) {
  for (std::size_t i = from; i + pattern.size() <= end; i += IsLeadByte(view[i]) && i + 1 < end ? 2 : 1) {
    if (MatchesAt(view, i, pattern)) return i;
  }
  return end;
}

}  // namespace

std::size_t TextLength(std::string_view view) noexcept {
  std::size_t i = 0;
  while (i < view.size() && view[i] != '\0') ++i;
  return i;
}

bool IsLeadByte(char byte) noexcept {
  const auto b = static_cast<unsigned char>(byte);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  const std::size_t end = TextLength(view);
  if (pattern.empty() || from >= end) return {end, false};
  const std::size_t at = FindBefore(view, from, end, pattern);
  return {at, at != end};
}

// The scan resumes behind each occurrence, as at a character's start.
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
