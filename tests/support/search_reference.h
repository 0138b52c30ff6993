// The search rule in plain byte loops, slow and obviously right: every faster
// path of the search is tested against it, and the reference model of the
// three operations (reference_model.h) is built on it. The text ends at its
// first zero byte; a code page 932 lead byte and the byte after it are one
// character; occurrences begin only where a character begins, and the scan
// resumes behind each occurrence as at a character's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/search.h"

namespace quillbrook::search::reference {

// Number of bytes before the first zero byte, or view.size().
inline std::size_t TextLength(std::string_view view) noexcept {
  std::size_t i = 0;
  while (i < view.size() && view[i] != '\0') ++i;
  return i;
}

// Whether a code page 932 lead byte: it and the byte after it are one character.
inline bool IsLeadByte(char byte) noexcept {
  const auto b = static_cast<unsigned char>(byte);
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The length of the character at `at` of a text `end` bytes long: a lead
// byte that is the text's last byte is a character by itself.
inline std::size_t CharacterLength(std::string_view view, std::size_t at, std::size_t end) noexcept {
  return IsLeadByte(view[at]) && at + 1 < end ? 2 : 1;
}

inline bool MatchesAt(std::string_view view, std::size_t at, std::string_view pattern) noexcept {
  std::size_t k = 0;
  while (k < pattern.size() && view[at + k] == pattern[k]) ++k;
  return k == pattern.size();
}

// The first occurrence starting at a character in [from, end - m], or `end`;
// `from` starts a character, and the scan steps one character at a time.
// `end` is the text's end, computed once by the caller so that counting stays
// linear.
inline std::size_t FindBefore(std::string_view view, std::size_t from, std::size_t end,
                              std::string_view pattern) noexcept {
  for (std::size_t i = from; i + pattern.size() <= end; i += CharacterLength(view, i, end)) {
    if (MatchesAt(view, i, pattern)) return i;
  }
  return end;
}

inline Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  const std::size_t end = TextLength(view);
  if (pattern.empty() || from >= end) return {end, false};
  const std::size_t at = FindBefore(view, from, end, pattern);
  return {at, at != end};
}

inline std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept {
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
