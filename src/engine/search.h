// The byte search at the heart of the engine: pure functions over a view.
//
// A view's text ends at its first zero byte, or at the end of the view when
// it holds none (a file whose size is a whole multiple of the page size has no
// zero byte behind it). The text is code page 932 and the scan steps through
// it a character at a time: a lead byte (0x81-0x9F, 0xE0-0xFC) and the byte
// after it are one character, any other byte is one by itself, and a lead byte
// that is the text's last byte is one byte. An occurrence begins only where a
// character begins; where a scan starts counts as a character's start.
// Matching is case-sensitive, byte by byte, left to right and non-overlapping:
// the scan resumes just behind each occurrence. Nothing here reads outside
// `view`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillbrook::search {

// What the scan met first at or after a position.
struct Stop {
  std::size_t offset;  // where the occurrence starts, or where the text ends
  bool isMatch;        // false: no further occurrence, `offset` is the text's end
};

// The first occurrence of `pattern` that starts a character at or after
// `from` and lies wholly inside the text; when there is none, the text's end.
// `from` lies at or before the text's end; `pattern` is non-empty and holds
// no zero byte.
Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept;

// Number of non-overlapping occurrences of `pattern` in the text of `view`.
// An empty pattern counts 0.
std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept;

}  // namespace quillbrook::search
