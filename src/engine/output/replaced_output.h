// How a replace's output is laid out from the mapped source: the run of the
// source before each occurrence, the replacement for it, and at the end the
// rest of the text and zeros for the bytes behind it (or those bytes as they
// are, where the output is the user's own file or a pipe). Both ways of replacing
// (scan first, or write behind the scan) build their pieces here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/output/output.h"

namespace quillbrook::output {

class ReplacedOutput {
 public:
  // `keepBytesBehindText`: the bytes from the text's end on are copied from
  // the source instead of written as zeros.
  ReplacedOutput(std::string_view view, std::size_t patternSize, std::string_view replacement,
                 bool keepBytesBehindText = false)
      : m_view(view), m_patternSize(patternSize), m_replacement(replacement), m_keepBehind(keepBytesBehindText) {}

  // The source up to `end`, where it lies ahead of what the pieces reach.
  void AddRunTo(std::uint64_t end, std::vector<Piece>& pieces);
  // The source up to the occurrence at `at`, then its replacement.
  void AddOccurrence(std::uint64_t at, std::vector<Piece>& pieces);
  // The rest of the text, which ends at `textEnd`, then zeros to the view's
  // end (or the source's own bytes, where they are kept).
  void AddEnd(std::uint64_t textEnd, std::vector<Piece>& pieces);
  // Starts again from the output's first byte.
  void Restart() { m_from = 0; }
  // How far into the source the pieces reach.
  std::uint64_t Reach() const { return m_from; }

  // The output's size with `hits` occurrences: the mapped length, less the
  // occurrences, plus their replacements. False when it overflows.
  bool Size(std::uint64_t hits, std::uint64_t& size) const;

 private:
  std::string_view m_view;
  std::uint64_t m_patternSize;
  std::string_view m_replacement;
  bool m_keepBehind;
  std::uint64_t m_from = 0;  // how far into the source the pieces reach
};

}  // namespace quillbrook::output
