// Writing an output from its pieces: the batching of pieces into gather
// calls and the copy of a call's pieces into a small block that stays in the
// cache. The platform writes the block (os::WriteBlock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/output/output.h"
#include "engine/output/piece_feed.h"

namespace quillbrook::output {

// Writes `pieces` (exactly `size` bytes in all) to `file` by calls to
// `gather`. Short counts and EINTR continue where they stopped; EFAULT (a
// piece's memory cannot be read) is kSourceChanged; a call that moves nothing
// fails. A failed call's error goes to `error`.
WriteStatus WriteAll(os::FileHandle file, std::span<const Piece> pieces, std::uint64_t size,
                     GatherWriteFunction gather, os::Error& error);

// Writes the feed's pieces, from the output's first byte on, to `file` at its
// current position, by the gather call in use. A failed scan is kCannotWrite:
// nothing of it may be committed.
WriteStatus WriteFeed(os::FileHandle file, PieceFeed& feed, os::Error& error);

// The sum of the pieces' sizes, false when it overflows.
bool TotalSize(std::span<const Piece> pieces, std::uint64_t& size);

// Makes this thread's block now, so that no allocation is left for later
// (throws std::bad_alloc).
void PrepareBlock();

// Copies the leading part of `pieces` that fits into this thread's block,
// with the view's faults caught. Points `block` at it and returns the bytes
// copied, or -1 with errno EFAULT when a piece could not be read (the file it
// is mapped from was shortened).
std::int64_t FillBlock(std::span<const Piece> pieces, const char*& block);

}  // namespace quillbrook::output
