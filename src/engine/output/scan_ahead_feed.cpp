#include "engine/output/scan_ahead_feed.h"

#include <algorithm>
#include <new>

#include "engine/result_codes.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "search/search.h"

namespace quillbrook::output {
namespace {

// The scan looks at this much of the view per search call and wakes the
// writer when at least this much more of the output can be written: large
// enough that calls and wake-ups cost nothing measurable, small enough that
// the writer starts early.
constexpr std::size_t kScanWindow = std::size_t{1} << 20;

// The most occurrences the offsets must hold: the limit, or one per
// pattern's length of the view where that is fewer.
std::uint64_t MostOccurrences(std::string_view view, std::size_t from, std::size_t patternSize,
                              std::uint64_t hitLimit) {
  const std::uint64_t room = view.size() > from ? (view.size() - from) / patternSize + 1 : 1;
  return std::min(room, hitLimit);
}

}  // namespace

bool WakeWriter(std::size_t found, std::uint64_t clear, std::uint64_t lastWake, std::uint64_t window) {
  return found > 0 && clear - lastWake >= window;
}

ScanAheadFeed::Offsets::Offsets(std::uint64_t most)
    : m_blocks(static_cast<std::size_t>(std::max<std::uint64_t>((most + kBlock - 1) / kBlock, 1))) {
  // The first block on the caller's thread, where a failed allocation throws
  // as any of the call's own does; the window's limit fits in it.
  m_blocks[0].reset(new std::uint64_t[kBlock]);
}

bool ScanAheadFeed::Offsets::Set(std::size_t i, std::uint64_t offset) noexcept {
  if (i / kBlock >= m_blocks.size()) return false;
  std::unique_ptr<std::uint64_t[]>& block = m_blocks[i / kBlock];
  if (!block) {
    block.reset(new (std::nothrow) std::uint64_t[kBlock]);
    if (!block) return false;
  }
  block[i % kBlock] = offset;
  return true;
}

ScanAheadFeed::ScanAheadFeed(std::string_view view, std::string_view pattern, std::string_view replacement,
                             std::size_t from, search::Layout layout, std::uint64_t hitLimit,
                             bool keepBytesBehindText)
    : m_view(view),
      m_pattern(pattern),
      m_from(from),
      m_layout(layout),
      m_hitLimit(hitLimit),
      m_offsets(MostOccurrences(view, from, pattern.size(), hitLimit)),
      m_output(view, pattern.size(), replacement, keepBytesBehindText) {
  m_pieces.reserve(64);
  m_worker = os::StartWorker([this] { Scan(); });
}

ScanAheadFeed::~ScanAheadFeed() { Join(); }

void ScanAheadFeed::Join() {
  if (m_worker.joinable()) m_worker.join();
}

void ScanAheadFeed::Publish(const Snapshot& snapshot, bool wake) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shared = snapshot;
  }
  if (wake) m_progress.notify_one();
}

void ScanAheadFeed::Scan() {
  Snapshot last;
  last.state = State::kShrank;
  std::uint64_t lastWake = 0;
  std::size_t found = 0;
  bool noMemory = false;
  // Runs under the guard: nothing here owns a destructor; a fault can come
  // only from the search's reads of the view, never while the lock is held.
  os::Guarded(m_view.data(), m_view.size(), [&] {
    const search::Stop stop = search::ScanInWindows(
        m_view, m_from, m_pattern, m_layout, kScanWindow,
        [&](std::size_t offset) {
          if (found == m_hitLimit) return false;
          if (!m_offsets.Set(found, offset)) {
            noMemory = true;  // no block for more offsets: no output
            return false;
          }
          ++found;
          return true;
        },
        [&](std::size_t clear) {
          const bool wake = WakeWriter(found, clear, lastWake, kScanWindow);
          if (wake) lastWake = clear;
          Publish({found, clear, State::kScanning, 0}, wake);
        });
    last.textEnd = stop.offset;
    last.state = noMemory ? State::kNoMemory : stop.isMatch ? State::kTooMany : State::kComplete;
  });
  last.found = found;
  last.clear = m_view.size();
  Publish(last, true);
}

FeedNext ScanAheadFeed::Next() {
  m_pieces.clear();
  if (m_failed) return {FeedStep::kFailed, {}};
  if (m_ended) return {FeedStep::kEnd, {}};
  for (;;) {
    Snapshot now;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Asleep only while the snapshot gives nothing to write.
      m_progress.wait(lock, [&] {
        return m_shared.state != State::kScanning || m_shared.found > m_taken ||
               (m_shared.found > 0 && m_shared.clear > m_output.Reach());
      });
      now = m_shared;
    }
    if (now.state == State::kTooMany || now.state == State::kShrank || now.state == State::kNoMemory ||
        (now.state == State::kComplete && now.found == 0)) {
      m_failed = true;  // nothing of it is committed
      return {FeedStep::kFailed, {}};
    }
    for (; m_taken < now.found; ++m_taken) m_output.AddOccurrence(m_offsets[m_taken], m_pieces);
    if (now.state == State::kComplete) {
      m_output.AddEnd(now.textEnd, m_pieces);
      m_ended = true;
      return {FeedStep::kPieces, m_pieces};
    }
    // Nothing is written before the first occurrence is found.
    if (now.found > 0) m_output.AddRunTo(now.clear, m_pieces);
    if (!m_pieces.empty()) return {FeedStep::kPieces, m_pieces};
  }
}

void ScanAheadFeed::Rewind() {
  m_pieces.clear();
  m_taken = 0;
  m_output.Restart();
  m_ended = false;
  m_failed = false;
}

bool ScanAheadFeed::Finish(std::uint64_t& size) {
  Join();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_shared.state != State::kComplete) return false;
  return m_shared.found > 0 && m_output.Size(m_shared.found, size);
}

std::uint64_t ScanAheadFeed::TextEnd() {
  Join();
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shared.textEnd;
}

std::int64_t ScanAheadFeed::Result() {
  Join();
  std::lock_guard<std::mutex> lock(m_mutex);
  switch (m_shared.state) {
    case State::kComplete:
      return static_cast<std::int64_t>(m_shared.found);
    case State::kTooMany:
      return kTooManyHits;
    case State::kNoMemory:
      return kCannotWrite;
    default:
      return kCannotOpen;
  }
}

}  // namespace quillbrook::output
