// The byte search at the heart of the engine: pure functions over a view.
//
// A view's text ends at its first zero byte, or at the end of the view when
// it holds none (a file whose size is a whole multiple of the page size has no
// zero byte behind it). Matching is case-sensitive, byte by byte, left to
// right and non-overlapping: the scan resumes just behind each occurrence.
// Nothing here reads outside `view`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillbrook::search {

// Number of bytes before the first zero byte, or view.size().
std::size_t TextLength(std::string_view view) noexcept;

// What the scan met first at or after a position.
struct Stop {
  std::size_t offset;  // where the occurrence starts, or where the text ends
  bool isMatch;        // false: no further occurrence, `offset` is the text's end
};

// The first occurrence of `pattern` that starts at or after `from` and lies
// wholly inside the text; when there is none, the text's end. `from` lies at
// or before the text's end; `pattern` is non-empty and holds no zero byte.
Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept;

// Number of non-overlapping occurrences of `pattern` in the text of `view`.
// An empty pattern counts 0.
std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept;

// The same contract, implemented with plain byte loops: the reference every
// faster path is tested against.
namespace reference {
std::size_t TextLength(std::string_view view) noexcept;
Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept;
}  // namespace reference

}  // namespace quillbrook::search
