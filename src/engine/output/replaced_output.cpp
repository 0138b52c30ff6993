/*
 * Lays a replace's output out as pieces over the mapped source, with m_from marking how far the
 * pieces reach, so each source byte is handed out at most once.
 */
#include "engine/output/replaced_output.h"

namespace quillbrook::output {

void ReplacedOutput::AddRunTo(std::uint64_t end, std::vector<Piece>& pieces) {
  if (end <= m_from) return;
  pieces.push_back({m_view.data() + m_from, end - m_from});
  m_from = end;
}

void ReplacedOutput::AddOccurrence(std::uint64_t at, std::vector<Piece>& pieces) {
  AddRunTo(at, pieces);
  if (!m_replacement.empty()) pieces.push_back({m_replacement.data(), m_replacement.size()});
  m_from = at + m_patternSize;
}

void ReplacedOutput::AddEnd(std::uint64_t textEnd, std::vector<Piece>& pieces) {
  if (m_keepBehind) {
    AddRunTo(m_view.size(), pieces);
    return;
  }
  AddRunTo(textEnd, pieces);
  // A piece with no data stands for zeros up to the view's end.
  if (m_view.size() > textEnd) pieces.push_back({nullptr, m_view.size() - textEnd});
  m_from = m_view.size();
}

bool ReplacedOutput::Size(std::uint64_t hits, std::uint64_t& size) const {
  std::uint64_t added = 0;
  if (__builtin_mul_overflow(hits, static_cast<std::uint64_t>(m_replacement.size()), &added)) return false;
  // Example: a view of 100 bytes, 3 hits, pattern 4 and replacement 6 gives 100 - 12 + 18 = 106.
  size = m_view.size() - hits * m_patternSize;  // the occurrences lie inside the view
  return !__builtin_add_overflow(size, added, &size);
}

}  // namespace quillbrook::output
