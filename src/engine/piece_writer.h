// The platform-free half of writing an output from its pieces: the batching
// of pieces into gather calls, the copy of a call's pieces into a small block,
// and the feed of an output whose size is known ahead (the pieces form of
// WriteFileCommitted lives beside them). Each platform's file layer adds the
// call that writes the block and the commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/os_file.h"

namespace quillbrook::os::writer {

// Writes `pieces` (exactly `size` bytes in all) to `file` by calls to
// `gather`. Short counts and EINTR continue where they stopped; EFAULT (a
// piece's memory cannot be read) is kSourceChanged; a call that moves nothing
// fails.
WriteStatus WriteAll(FileHandle file, std::span<const OutputPiece> pieces, std::uint64_t size,
                     GatherWriteFunction gather);

// Writes the feed's pieces, from the output's first byte on, to `file` at its
// current position, by calls to `gather`.
WriteStatus WriteFeed(FileHandle file, PieceFeed& feed, GatherWriteFunction gather);

// The pieces of an output whose size is known before it is written.
class FixedFeed final : public PieceFeed {
 public:
  FixedFeed(std::span<const OutputPiece> pieces, std::uint64_t size) : m_pieces(pieces), m_size(size) {}
  std::span<const OutputPiece> Next() override {
    const std::span<const OutputPiece> left = m_left;
    m_left = {};
    return left;
  }
  void Rewind() override { m_left = m_pieces; }
  bool Finish(std::uint64_t& size) override {
    size = m_size;
    return true;
  }
  bool SizeAhead(std::uint64_t& size) override { return Finish(size); }

 private:
  std::span<const OutputPiece> m_pieces;
  std::span<const OutputPiece> m_left;
  std::uint64_t m_size;
};

// The sum of the pieces' sizes, false when it overflows.
bool SizeOf(std::span<const OutputPiece> pieces, std::uint64_t& size);

// Copies the leading part of `pieces` that fits into this thread's block,
// with the view's faults caught. Points `block` at it and returns the bytes
// copied, or -1 with errno EFAULT when a piece could not be read (the file it
// is mapped from was shortened).
std::int64_t FillBlock(std::span<const OutputPiece> pieces, const char*& block);

}  // namespace quillbrook::os::writer
