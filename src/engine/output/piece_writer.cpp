#include "engine/output/piece_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "base/seams.h"
#include "platform/guard.h"
#include "platform/output_steps.h"

namespace quillbrook::output {
namespace {

// Pieces handed to one gather call: as many as one POSIX gather call takes.
constexpr std::size_t kMaxPieces = 1024;

// A gather call copies its pieces into this block and writes the block. The
// kernel's copy out of a mapped source that is not in the CPU cache costs
// more than a user-space copy of it into a block that stays in the cache
// plus the kernel's copy from there (measured: 1.2-1.4 x the CPU time on
// tmpfs); the block is small enough to stay in a core's L2 cache.
constexpr std::size_t kBlockSize = std::size_t{256} << 10;

// This thread's block, made on its first gather call.
char* Block() {
  thread_local std::unique_ptr<char[]> block(new char[kBlockSize]);
  return block.get();
}

}  // namespace

bool TotalSize(std::span<const Piece> pieces, std::uint64_t& size) {
  size = 0;
  for (const Piece& piece : pieces) {
    if (piece.size > UINT64_MAX - size) return false;
    size += piece.size;
  }
  return true;
}

void PrepareBlock() { Block(); }

std::int64_t GatherWrite(os::FileHandle file, std::span<const Piece> pieces) {
  const char* block = nullptr;
  const std::int64_t used = FillBlock(pieces, block);
  if (used <= 0) return used;
  return os::WriteBlock(file, block, static_cast<std::size_t>(used));
}

WriteStatus WriteFeed(os::FileHandle file, PieceFeed& feed, os::Error& error) {
  // GatherWrite, or the tests' replacement from the seams' table.
  const GatherWriteFunction replaced = seams::Current().gatherWrite;
  const GatherWriteFunction gather = replaced ? replaced : GatherWrite;
  feed.Rewind();
  for (;;) {
    const FeedNext next = feed.Next();
    if (next.step == FeedStep::kEnd) return WriteStatus::kWritten;
    if (next.step == FeedStep::kFailed) return WriteStatus::kCannotWrite;
    const std::span<const Piece> pieces = next.pieces;
    std::uint64_t size = 0;
    if (!TotalSize(pieces, size)) return WriteStatus::kCannotWrite;
    if (const WriteStatus written = WriteAll(file, pieces, size, gather, error); written != WriteStatus::kWritten) {
      return written;
    }
  }
}

WriteStatus WriteAll(os::FileHandle file, std::span<const Piece> pieces, std::uint64_t size,
                     GatherWriteFunction gather, os::Error& error) {
  std::uint64_t total = 0;
  if (!TotalSize(pieces, total) || total != size) return WriteStatus::kCannotWrite;

  std::array<Piece, kMaxPieces> batch;
  std::size_t index = 0;     // the first piece not wholly written
  std::uint64_t within = 0;  // bytes of it already written
  std::uint64_t written = 0;
  while (written < size) {
    std::size_t count = 0;
    std::uint64_t asked = 0;
    for (std::size_t i = index; i < pieces.size() && count < batch.size(); ++i) {
      Piece piece = pieces[i];
      if (i == index) {
        if (piece.data) piece.data += within;
        piece.size -= within;
      }
      if (piece.size == 0) continue;
      batch[count++] = piece;
      asked += piece.size;
    }
    const std::int64_t n = gather(file, std::span<const Piece>(batch.data(), count));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EFAULT) return WriteStatus::kSourceChanged;
      error = os::WriteFailure();
      return WriteStatus::kCannotWrite;
    }
    if (n == 0 || static_cast<std::uint64_t>(n) > asked) return WriteStatus::kCannotWrite;
    written += static_cast<std::uint64_t>(n);
    for (std::uint64_t left = static_cast<std::uint64_t>(n); left > 0;) {
      const std::uint64_t rest = pieces[index].size - within;
      if (left < rest) {
        within += left;
        left = 0;
      } else {
        left -= rest;
        ++index;
        within = 0;
      }
    }
  }
  return WriteStatus::kWritten;
}

std::int64_t FillBlock(std::span<const Piece> pieces, const char*& block) {
  // The bytes the copy reads: a fault there means the mapped source shrank.
  const char* low = nullptr;
  const char* high = nullptr;
  for (const Piece& piece : pieces) {
    if (!piece.data || piece.size == 0) continue;
    const char* end = piece.data + std::min<std::uint64_t>(piece.size, kBlockSize);
    if (!low || piece.data < low) low = piece.data;
    if (!high || end > high) high = end;
  }
  char* const into = Block();
  std::size_t used = 0;
  const bool intact = os::Guarded(low, static_cast<std::uint64_t>(high - low), [&] {
    for (const Piece& piece : pieces) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size, kBlockSize - used));
      if (piece.data) {
        std::memcpy(into + used, piece.data, take);
      } else {
        std::memset(into + used, 0, take);
      }
      used += take;
      if (used == kBlockSize) break;
    }
  });
  if (!intact) {
    errno = EFAULT;
    return -1;
  }
  block = into;
  return static_cast<std::int64_t>(used);
}

}  // namespace quillbrook::output

