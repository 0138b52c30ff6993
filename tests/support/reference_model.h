// What count, replace and practice must do to a file's bytes, written as plain
// loops with nothing clever, so that a fast engine can be checked against it.
// Texts come in already converted to code page 932; a file is its whole bytes.
// Every search follows the one reference of the search rule
// (search_reference.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/result_codes.h"
#include "support/search_reference.h"

namespace quillbrook::model {

namespace reference = quillbrook::search::reference;

// The text ends at the first zero byte, as does a search or replacement text
// handed over zero-terminated.
inline std::string_view UpToZero(std::string_view bytes) { return bytes.substr(0, reference::TextLength(bytes)); }

// Non-overlapping, left to right; an empty file cannot be mapped.
inline std::int64_t Count(std::string_view file, std::string_view ansiPattern) {
  if (file.empty()) return kCannotOpen;
  return static_cast<std::int64_t>(reference::CountHits(file, UpToZero(ansiPattern)));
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
  std::size_t at = 0;
  for (std::size_t hit = reference::FindBefore(text, 0, text.size(), pattern); hit != text.size();
       hit = reference::FindBefore(text, at, text.size(), pattern)) {
    output += text.substr(at, hit - at);
    output += replacement;
    at = hit + pattern.size();
  }
  output += text.substr(at);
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
    const search::Stop found = reference::FindNextOrEnd(std::string_view(bytes).substr(behind), 0, "FGHIJK");
    if (found.isMatch) {
      const std::string_view lowered = "fghijk";
      for (std::size_t k = 0; k < lowered.size(); ++k) bytes[behind + found.offset + k] = lowered[k];
    }
  }
  const std::string_view mark{"@@@@\0", 5};
  for (std::size_t k = 0; k < mark.size() && 14 + k < bytes.size(); ++k) bytes[14 + k] = mark[k];
  return {kPracticeDone, bytes};
}

}  // namespace quillbrook::model
