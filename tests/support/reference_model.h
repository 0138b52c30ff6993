// What count, replace and practice must do to a file's bytes, written as plain
// loops with nothing clever, so that a fast engine can be checked against it.
// Texts come in already converted to code page 932; a file is its whole bytes.
// Every scan steps through the text a character at a time, so occurrences
// begin only where a character begins; the scan's start and the byte behind
// an occurrence count as a character's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/result_codes.h"

namespace quillbrook::model {

// The text ends at the first zero byte, as does a search or replacement text
// handed over zero-terminated.
inline std::string_view UpToZero(std::string_view bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != '\0') ++n;
  return bytes.substr(0, n);
}

// A lead byte and the byte after it are one character; any other byte, and a
// lead byte that is the text's last byte, is one by itself.
inline std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return lead && at + 1 < text.size() ? 2 : 1;
}

inline bool MatchesAt(std::string_view text, std::size_t at, std::string_view pattern) {
  if (at + pattern.size() > text.size()) return false;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (text[at + k] != pattern[k]) return false;
  }
  return true;
}

// Non-overlapping, left to right; an empty file cannot be mapped.
inline std::int64_t Count(std::string_view file, std::string_view ansiPattern) {
  if (file.empty()) return kCannotOpen;
  const std::string_view text = UpToZero(file);
  const std::string_view pattern = UpToZero(ansiPattern);
  if (pattern.empty()) return 0;
  std::int64_t hits = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (MatchesAt(text, i, pattern)) {
      ++hits;
      i += pattern.size();
    } else {
      i += CharacterLength(text, i);
    }
  }
  return hits;
}

struct ReplaceOutcome {
  ResultCode result;
  std::string output;  // meaningful when result > 0
};

// The output is as long as the whole file plus the growth of every hit; the
// bytes behind the replaced text stay zero. A replacement's bytes from its
// first zero on come out as zero.
inline ReplaceOutcome Replace(std::string_view file, std::string_view ansiFrom, std::string_view ansiTo) {
  const std::int64_t hits = Count(file, ansiFrom);
  if (hits <= 0) return {static_cast<ResultCode>(hits), {}};
  if (hits > kMaxReplaceHits) return {kTooManyHits, {}};
  const std::string_view text = UpToZero(file);
  const std::string_view pattern = UpToZero(ansiFrom);
  const std::int64_t size = static_cast<std::int64_t>(file.size()) +
                            hits * (static_cast<std::int64_t>(ansiTo.size()) - static_cast<std::int64_t>(pattern.size()));
  std::string replacement(ansiTo);
  for (std::size_t k = UpToZero(ansiTo).size(); k < replacement.size(); ++k) replacement[k] = '\0';
  std::string output;
  for (std::size_t i = 0; i < text.size();) {
    if (MatchesAt(text, i, pattern)) {
      output += replacement;
      i += pattern.size();
    } else {
      const std::size_t length = CharacterLength(text, i);
      output += text.substr(i, length);
      i += length;
    }
  }
  output.resize(static_cast<std::size_t>(size), '\0');
  return {static_cast<ResultCode>(hits), output};
}

struct PracticeOutcome {
  ResultCode result;
  std::string file;  // the file's bytes afterwards
};

// The head and its zero at the start; the first "FGHIJK" of the text behind
// the head lowered; "@@@@" and a zero at offset 14. Each edit clipped to the
// file; the file never grows.
inline PracticeOutcome Practice(std::string_view file, std::string_view ansiHead) {
  if (file.empty()) return {kCannotOpen, std::string(file)};
  std::string bytes(file);
  const std::string head = std::string(ansiHead) + '\0';
  for (std::size_t k = 0; k < head.size() && k < bytes.size(); ++k) bytes[k] = head[k];
  const std::size_t behind = head.size();
  if (behind < bytes.size()) {
    const std::string_view text = UpToZero(std::string_view(bytes).substr(behind));
    for (std::size_t i = 0; i < text.size(); i += CharacterLength(text, i)) {
      if (MatchesAt(text, i, "FGHIJK")) {
        const std::string_view lowered = "fghijk";
        for (std::size_t k = 0; k < lowered.size(); ++k) bytes[behind + i + k] = lowered[k];
        break;
      }
    }
  }
  const std::string_view mark{"@@@@\0", 5};
  for (std::size_t k = 0; k < mark.size() && 14 + k < bytes.size(); ++k) bytes[14 + k] = mark[k];
  return {kPracticeDone, bytes};
}

}  // namespace quillbrook::model
