// A replace's scan on a second thread, with the output's pieces handed to the
// writer as the scan passes them: the writer follows behind the scan instead
// of waiting for its end, so a replace costs about as much as the longer of
// the two.
//
// The hand-off: the scan publishes one snapshot (occurrences found, clear
// position, state, text end) under a mutex and wakes the writer through a
// condition variable when WakeWriter says so, and always when it ends. The
// writer takes the snapshot under the same mutex and sleeps only while the
// snapshot gives it nothing to write, so no wake-up can be missed. The
// occurrences' offsets are written before the snapshot that counts them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/output/piece_feed.h"
#include "engine/output/replaced_output.h"
#include "engine/result_codes.h"
#include "search/search.h"

namespace quillbrook::output {

class ScanAheadFeed final : public PieceFeed {
 public:
  // Starts scanning `view` from `from` (behind a byte-order mark) for
  // `pattern` (non-empty) in `layout`. Each occurrence becomes `replacement`
  // in the output; the bytes behind the text become zeros, or stay as they
  // are with `keepBytesBehindText`. More than `hitLimit` occurrences fail
  // the replace. Throws std::system_error when no thread can be had.
  ScanAheadFeed(std::string_view view, std::string_view pattern, std::string_view replacement,
                std::size_t from = 0, search::Layout layout = search::Layout::kCodePage932,
                std::uint64_t hitLimit = kMaxReplaceHits, bool keepBytesBehindText = false);
  // Waits for the scan: the view must outlive it.
  ~ScanAheadFeed() override;
  ScanAheadFeed(const ScanAheadFeed&) = delete;
  ScanAheadFeed& operator=(const ScanAheadFeed&) = delete;

  FeedNext Next() override;
  void Rewind() override;
  // True once the scan found at least one occurrence and no more than the
  // limit, with the size of the output they make.
  bool Finish(std::uint64_t& size) override;

  // Waits for the scan: the number of occurrences, kNotFound, kTooManyHits
  // (more than the limit), kCannotWrite when memory could not hold their
  // offsets (nothing is written), or kCannotOpen when the file shrank under
  // the view.
  std::int64_t Result();
  // Where the text ends, once Result() is not negative.
  std::uint64_t TextEnd();

 private:
  enum class State { kScanning, kComplete, kTooMany, kShrank, kNoMemory };
  struct Snapshot {
    std::size_t found = 0;     // m_offsets[0, found) are written
    std::uint64_t clear = 0;   // every occurrence that starts before it is found
    State state = State::kScanning;
    std::uint64_t textEnd = 0;  // once the state is kComplete
  };

  void Scan();
  void Publish(const Snapshot& snapshot, bool wake);
  void Join();

  const std::string_view m_view;
  const std::string_view m_pattern;
  const std::size_t m_from;
  const search::Layout m_layout;

  // The occurrences' offsets in blocks that never move once made, so that
  // the writer reads entries while the scan appends behind them. Written by
  // the scan; an entry (and its block) is read only after a snapshot counts it.
  class Offsets {
   public:
    explicit Offsets(std::uint64_t most);
    // False when no block could be had for entry `i`.
    bool Set(std::size_t i, std::uint64_t offset) noexcept;
    std::uint64_t operator[](std::size_t i) const { return m_blocks[i / kBlock][i % kBlock]; }

   private:
    static constexpr std::size_t kBlock = std::size_t{1} << 14;
    std::vector<std::unique_ptr<std::uint64_t[]>> m_blocks;  // sized up front, made as needed
  };
  const std::uint64_t m_hitLimit;
  Offsets m_offsets;

  std::mutex m_mutex;
  std::condition_variable m_progress;
  Snapshot m_shared;  // under m_mutex

  // The writer's side: the pieces handed out last, how many occurrences they
  // have taken.
  std::vector<Piece> m_pieces;
  std::size_t m_taken = 0;
  ReplacedOutput m_output;
  bool m_ended = false;
  bool m_failed = false;

  std::thread m_worker;
};

// Whether the scan wakes the writer for a snapshot: never before the first
// occurrence (a file with none costs no write at all), then once about a
// window more of the output can be written than when it was last woken.
bool WakeWriter(std::size_t found, std::uint64_t clear, std::uint64_t lastWake, std::uint64_t window);

}  // namespace quillbrook::output
