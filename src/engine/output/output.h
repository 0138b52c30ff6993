// An output's pieces and how writing them ended, and the gather call that
// writes them: the vocabulary the replace pipeline shares.
#pragma once

#include <cstdint>
#include <span>

#include "platform/file.h"

namespace quillbrook::output {

// One piece of an output: `size` bytes from `data`, or `size` zero bytes
// when `data` is nullptr.
struct Piece {
  const char* data = nullptr;
  std::uint64_t size = 0;
};

// How an output's commit ended. kSourceChanged: nothing was written, because
// the source changed (another file under its name, another size or change
// time, or a piece could no longer be read). kIncomplete: the copy into an
// output rewritten in place failed after its first byte; the output may hold
// part of the bytes. kNotDurable: the output is in place but its folder's
// flush failed.
enum class WriteStatus { kWritten, kIsSource, kCannotWrite, kSourceChanged, kIncomplete, kNotDurable };

// One gather call: writes a leading part of `pieces` to `file` at its current
// position, at most a cache-sized block of it. Returns the bytes written, which
// may be fewer than the pieces hold, or -1 with errno set (EINTR: nothing
// written, try again; EFAULT: a piece's memory cannot be read, as when the
// file it is mapped from was shortened).
std::int64_t GatherWrite(os::FileHandle file, std::span<const Piece> pieces);

// A gather call: GatherWrite, or what a test puts in its place
// (base/seams.h, gatherWrite) to make it return short counts and EINTR.
using GatherWriteFunction = std::int64_t (*)(os::FileHandle file, std::span<const Piece> pieces);

}  // namespace quillbrook::output
