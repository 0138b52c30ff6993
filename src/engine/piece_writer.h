// The platform-free half of writing an output from its pieces: the batching
// of pieces into gather calls, and the copy of a call's pieces into a small
// block. Each platform's file layer adds only the call that writes the block.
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

// Copies the leading part of `pieces` that fits into this thread's block,
// with the view's faults caught. Points `block` at it and returns the bytes
// copied, or -1 with errno EFAULT when a piece could not be read (the file it
// is mapped from was shortened).
std::int64_t FillBlock(std::span<const OutputPiece> pieces, const char*& block);

}  // namespace quillbrook::os::writer
