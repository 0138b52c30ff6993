// A replace's scan on a second thread, with the output's pieces handed to the
// writer as the scan passes them: the writer follows behind the scan instead
// of waiting for its end, so a replace costs about as much as the longer of
// the two.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/os_file.h"
#include "engine/replaced_output.h"

namespace quillbrook {

class OverlappedScan final : public os::PieceFeed {
 public:
  // Starts scanning `view` for `pattern` (non-empty). Each occurrence becomes
  // `replacement` in the output; the bytes behind the text become zeros.
  OverlappedScan(std::string_view view, std::string_view pattern, std::string_view replacement);
  // Waits for the scan: the view must outlive it.
  ~OverlappedScan() override;
  OverlappedScan(const OverlappedScan&) = delete;
  OverlappedScan& operator=(const OverlappedScan&) = delete;

  std::span<const os::OutputPiece> Next() override;
  void Rewind() override;
  // True once the scan found at least one occurrence and no more than
  // kMaxReplaceHits, with the size of the output they make.
  bool Finish(std::uint64_t& size) override;

  // Waits for the scan: the number of occurrences, kNotFound, kTooManyHits,
  // or kCannotOpen when the file shrank under the view.
  std::int64_t Result();

 private:
  enum State : int { kScanning, kComplete, kTooMany, kShrank };

  void Scan();
  // Stores the scan's clear position; wakes the writer when it has found
  // something and moved a window on since the last wake.
  void Publish(std::uint64_t clear, bool found);
  void Join();

  const std::string_view m_view;
  const std::string_view m_pattern;

  // Written by the scan; an entry is read only after `m_found` covers it.
  std::unique_ptr<std::uint64_t[]> m_offsets;
  std::atomic<std::size_t> m_found{0};
  // Every occurrence that starts before it is in m_offsets[0, m_found).
  std::atomic<std::uint64_t> m_clear{0};
  std::atomic<int> m_state{kScanning};
  std::uint64_t m_textEnd = 0;  // set before m_state leaves kScanning
  // Bumped whenever the writer has something new to take; it waits on it.
  std::atomic<std::uint32_t> m_progress{0};
  std::uint64_t m_lastWake = 0;

  // The writer's side: the pieces handed out last, how many occurrences they
  // have taken and how far into the source they reach.
  std::vector<os::OutputPiece> m_pieces;
  std::size_t m_taken = 0;
  ReplacedOutput m_output;
  bool m_ended = false;

  std::thread m_worker;
};

}  // namespace quillbrook
