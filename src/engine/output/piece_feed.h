// The producer/consumer contract between a replace's scan and the writer of
// its output: the writer asks for the next pieces, in order, until the feed
// says the output is complete or the scan failed.
#pragma once

#include <cstdint>
#include <span>

#include "engine/output/output.h"

namespace quillbrook::output {

enum class FeedStep {
  kPieces,  // more of the output
  kEnd,     // the scan completed: the output is whole
  kFailed,  // the scan failed (too many occurrences, none, or a shrunk source): commit nothing
};

struct FeedNext {
  FeedStep step = FeedStep::kEnd;
  std::span<const Piece> pieces;  // with kPieces: valid until the next call
};

class PieceFeed {
 public:
  virtual ~PieceFeed() = default;
  // The next pieces, waiting until the scan has passed them.
  virtual FeedNext Next() = 0;
  // Starts the pieces again from the output's first byte.
  virtual void Rewind() = 0;
  // Waits for the scan's end. True, with the output's exact size, when the
  // scan completed and its output is to be committed.
  virtual bool Finish(std::uint64_t& size) = 0;
  // True, with the output's exact size, when it is known before a piece is
  // written.
  virtual bool SizeAhead(std::uint64_t& size) {
    (void)size;
    return false;
  }
};

// The pieces of an output whose size is known before it is written.
class FixedFeed final : public PieceFeed {
 public:
  FixedFeed(std::span<const Piece> pieces, std::uint64_t size) : m_pieces(pieces), m_size(size) {}
  FeedNext Next() override {
    if (m_given) return {FeedStep::kEnd, {}};
    m_given = true;
    return {FeedStep::kPieces, m_pieces};
  }
  void Rewind() override { m_given = false; }
  bool Finish(std::uint64_t& size) override {
    size = m_size;
    return true;
  }
  bool SizeAhead(std::uint64_t& size) override { return Finish(size); }

 private:
  std::span<const Piece> m_pieces;
  std::uint64_t m_size;
  bool m_given = false;
};

}  // namespace quillbrook::output
