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
#include <utility>

namespace quillbrook::search {

// How a text's characters lie in its bytes, for where an occurrence may
// begin and where the text ends. The functions without a layout take code
// page 932, as described above.
//   kUtf8   the text ends at its first zero byte; an occurrence begins at a
//           byte that is no continuation byte (0x80-0xBF). For a well-formed
//           pattern that is where its bytes match: a malformed sequence in
//           the text ends at the first byte that cannot continue it, so every
//           other byte begins a character, and a byte search is exact.
//   kUtf16  16-bit units in either byte order: the text ends at its first
//           zero unit at an even offset of the view (a zero byte alone is
//           text); an occurrence begins at an even offset, never an odd one.
//           A lone last byte of an odd-sized view is text, though no
//           occurrence can take it.
enum class Layout { kCodePage932, kUtf8, kUtf16 };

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

// The same in `layout`. A pattern that cannot occur in it (a UTF-8 pattern
// beginning with a continuation byte, a UTF-16 one of an odd size or with a
// zero unit) finds nothing. A UTF-16 scan from an odd `from` starts at the
// next even offset.
Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;

// Number of non-overlapping occurrences of `pattern` in `layout` in the text
// of `view` that begin at or after `from` (behind a byte-order mark, say);
// the text's end is searched for from `from` on too.
std::uint64_t CountHits(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;

// A count and where the text it was made in ends: the offset of the first
// zero byte (in UTF-16 the first zero unit), or the view's size.
struct Tally {
  std::uint64_t hits;
  std::size_t textEnd;
};

// CountHits in `layout`, with the text's end found by the same pass.
Tally CountHitsToEnd(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;

// The last character start at or before `at`: `at` itself, or `at` - 1 when
// a two-byte character starts there. A character starts at `from` (<= `at`),
// and no zero byte lies in [from, at).
std::size_t CharacterStartAtOrBefore(std::string_view view, std::size_t from, std::size_t at) noexcept;
// The same in `layout`: `at` in UTF-8 (every position may begin a scan),
// the even offset at or before it in UTF-16.
std::size_t CharacterStartAtOrBefore(std::string_view view, std::size_t from, std::size_t at, Layout layout) noexcept;

// Finds what FindNextOrEnd finds one call after another from `from` (the
// text's start, or behind a byte-order mark), a window of about `window`
// bytes at a time, so that a caller can use the part of the view already
// scanned while the rest is scanned. Calls onMatch(offset) for each
// occurrence in order; a false return stops the scan there. Calls
// onClear(position) whenever every occurrence that starts before `position`
// has been passed to onMatch; positions only grow. Returns the text's end, or
// the occurrence whose onMatch stopped the scan.
template <typename OnMatch, typename OnClear>
Stop ScanInWindows(std::string_view view, std::size_t from, std::string_view pattern, Layout layout,
                   std::size_t window, OnMatch&& onMatch, OnClear&& onClear) noexcept {
  // Wider than the pattern, so that every window moves the scan forward.
  const std::size_t step = window > 2 * pattern.size() ? window : 2 * pattern.size();
  for (;;) {
    const std::size_t limit = view.size() - from > step ? from + step : view.size();
    // An occurrence found in the window's part of the view is one in the whole
    // view: the characters before it and its bytes are the same. So is the
    // text's end found there.
    const Stop stop = FindNextOrEnd(view.substr(0, limit), from, pattern, layout);
    if (stop.isMatch) {
      if (!onMatch(stop.offset)) return stop;
      from = stop.offset + pattern.size();
      onClear(from);
      continue;
    }
    if (stop.offset < limit || limit == view.size()) return stop;  // the text's end
    // No occurrence starts a character in [from, limit - pattern size]; one
    // may start behind that and run past the window's end (and a UTF-16 zero
    // unit may straddle it).
    from = CharacterStartAtOrBefore(view, from, limit - pattern.size() + 1, layout);
    onClear(from);
  }
}

// The same over a code page 932 text from its start.
template <typename OnMatch, typename OnClear>
Stop ScanInWindows(std::string_view view, std::string_view pattern, std::size_t window, OnMatch&& onMatch,
                   OnClear&& onClear) noexcept {
  return ScanInWindows(view, 0, pattern, Layout::kCodePage932, window, std::forward<OnMatch>(onMatch),
                       std::forward<OnClear>(onClear));
}

}  // namespace quillbrook::search
