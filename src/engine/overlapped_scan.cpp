#include "engine/overlapped_scan.h"

#include "engine/result_codes.h"
#include "engine/search.h"

namespace quillbrook {
namespace {

// The scan looks at this much of the view per search call and wakes the
// writer when at least this much more of the output can be written: large
// enough that calls and wake-ups cost nothing measurable, small enough that
// the writer starts early.
constexpr std::size_t kScanWindow = std::size_t{1} << 20;

}  // namespace

OverlappedScan::OverlappedScan(std::string_view view, std::string_view pattern, std::string_view replacement)
    : m_view(view),
      m_pattern(pattern),
      m_offsets(new std::uint64_t[static_cast<std::size_t>(kMaxReplaceHits)]),
      m_output(view, pattern.size(), replacement) {
  m_pieces.reserve(64);
  m_worker = os::StartWorker([this] { Scan(); });
}

OverlappedScan::~OverlappedScan() { Join(); }

void OverlappedScan::Join() {
  if (m_worker.joinable()) m_worker.join();
}

void OverlappedScan::Publish(std::uint64_t clear, bool found) {
  m_clear.store(clear, std::memory_order_release);
  // The writer waits for the first occurrence; until then it sleeps on.
  if (found && clear - m_lastWake >= kScanWindow) {
    m_lastWake = clear;
    m_progress.fetch_add(1, std::memory_order_release);
    m_progress.notify_all();
  }
}

void OverlappedScan::Scan() {
  int state = kShrank;
  // Runs under the guard: nothing here owns a destructor, and the writer's
  // shared state is only stored to.
  os::Guarded(m_view.data(), m_view.size(), [&] {
    std::size_t found = 0;
    const search::Stop stop = search::ScanInWindows(
        m_view, m_pattern, kScanWindow,
        [&](std::size_t offset) {
          if (found == static_cast<std::size_t>(kMaxReplaceHits)) return false;
          m_offsets[found++] = offset;
          m_found.store(found, std::memory_order_release);
          return true;
        },
        [&](std::size_t clear) { Publish(clear, found > 0); });
    m_textEnd = stop.offset;
    state = stop.isMatch ? kTooMany : kComplete;
  });
  m_state.store(state, std::memory_order_release);
  m_progress.fetch_add(1, std::memory_order_release);
  m_progress.notify_all();
}

std::span<const os::OutputPiece> OverlappedScan::Next() {
  m_pieces.clear();
  if (m_ended) return {};
  for (;;) {
    // Read in the order the scan writes them: what the state or the clear
    // position says has been found is then in m_found.
    const std::uint32_t seen = m_progress.load(std::memory_order_acquire);
    const int state = m_state.load(std::memory_order_acquire);
    const std::uint64_t clear = m_clear.load(std::memory_order_acquire);
    const std::size_t found = m_found.load(std::memory_order_acquire);
    if (state == kTooMany || state == kShrank || (state == kComplete && found == 0)) {
      m_ended = true;  // nothing of it is committed
      m_pieces.clear();
      return {};
    }
    for (; m_taken < found; ++m_taken) m_output.AddOccurrence(m_offsets[m_taken], m_pieces);
    if (state == kComplete) {
      m_output.AddEnd(m_textEnd, m_pieces);
      m_ended = true;
      return m_pieces;
    }
    // Nothing is written before the first occurrence is found: a file with
    // none costs no write at all.
    if (found > 0) m_output.AddRunTo(clear, m_pieces);
    if (!m_pieces.empty()) return m_pieces;
    m_progress.wait(seen, std::memory_order_acquire);
  }
}

void OverlappedScan::Rewind() {
  m_pieces.clear();
  m_taken = 0;
  m_output.Restart();
  m_ended = false;
}

bool OverlappedScan::Finish(std::uint64_t& size) {
  Join();
  if (m_state.load(std::memory_order_acquire) != kComplete) return false;
  const std::uint64_t hits = m_found.load(std::memory_order_acquire);
  return hits > 0 && m_output.Size(hits, size);
}

std::int64_t OverlappedScan::Result() {
  Join();
  switch (m_state.load(std::memory_order_acquire)) {
    case kComplete:
      return static_cast<std::int64_t>(m_found.load(std::memory_order_acquire));
    case kTooMany:
      return kTooManyHits;
    default:
      return kCannotOpen;
  }
}

}  // namespace quillbrook
