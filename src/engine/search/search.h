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

// The last character start at or before `at`: `at` itself, or `at` - 1 when
// a two-byte character starts there. A character starts at `from` (<= `at`),
// and no zero byte lies in [from, at).
std::size_t CharacterStartAtOrBefore(std::string_view view, std::size_t from, std::size_t at) noexcept;

// Finds what FindNextOrEnd finds one call after another from the text's start,
// a window of about `window` bytes at a time, so that a caller can use the
// part of the view already scanned while the rest is scanned. Calls
// onMatch(offset) for each occurrence in order; a false return stops the scan
// there. Calls onClear(position) whenever every occurrence that starts before
// `position` has been passed to onMatch; positions only grow. Returns the
// text's end, or the occurrence whose onMatch stopped the scan.
template <typename OnMatch, typename OnClear>
Stop ScanInWindows(std::string_view view, std::string_view pattern, std::size_t window, OnMatch&& onMatch,
                   OnClear&& onClear) noexcept {
  // Wider than the pattern, so that every window moves the scan forward.
  const std::size_t step = window > 2 * pattern.size() ? window : 2 * pattern.size();
  std::size_t from = 0;
  for (;;) {
    const std::size_t limit = view.size() - from > step ? from + step : view.size();
    // An occurrence found in the window's part of the view is one in the whole
    // view: the characters before it and its bytes are the same.
    const Stop stop = FindNextOrEnd(view.substr(0, limit), from, pattern);
    if (stop.isMatch) {
      if (!onMatch(stop.offset)) return stop;
      from = stop.offset + pattern.size();
      onClear(from);
      continue;
    }
    if (stop.offset < limit || limit == view.size()) return stop;  // the text's end
    // No occurrence starts a character in [from, limit - pattern size]; one
    // may start behind that and run past the window's end.
    from = CharacterStartAtOrBefore(view, from, limit - pattern.size() + 1);
    onClear(from);
  }
}

}  // namespace quillbrook::search
