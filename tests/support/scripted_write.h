// The one write fake of the suites: a script for the engine's gather-write
// seam (base/seams.h, gatherWrite) that moves short counts, is
// interrupted, stalls or fails, all by the table row that holds it, and lets
// a test change the world before or after a call (shorten the source, lower
// a limit, send a signal) or at the exact byte it fails at (end the process).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "base/seams.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/process.h"

namespace quillbrook::testing {

// Where a call's count ends relative to the pieces it is handed.
enum class PieceCut { kAnywhere, kFirstPieceEnd, kInsideSecondPiece };

struct WriteScript {
  const char* name = "";
  std::size_t maxChunk = 0;               // 0: as much as asked; else cycles 1 .. maxChunk
  int interruptEvery = 0;                 // calls 1, 1 + n, 1 + 2n ... fail with EINTR; 0: never
  std::uint64_t failAfter = UINT64_MAX;   // bytes written before the failure; UINT64_MAX: never
  int failErrno = 0;                      // 0: the failing call returns 0
  bool completes = true;                  // what the row expects: the output committed
  PieceCut cut = PieceCut::kAnywhere;
  std::size_t chunk = 0;  // 0: no cap; else at most this many bytes a call
  void (*beforeCall)(std::uint64_t call) = nullptr;  // with the call's number, from 1
  void (*afterCall)() = nullptr;                     // after a call that wrote
  void (*atFailAfter)() = nullptr;  // when a call comes once failAfter bytes are written, before it fails
};

inline void PrintTo(const WriteScript& row, std::ostream* out) { *out << row.name; }

inline std::uint64_t TotalSize(std::span<const output::Piece> pieces) {
  std::uint64_t total = 0;
  for (const output::Piece& piece : pieces) total += piece.size;
  return total;
}

// The real gather call on at most `limit` bytes of `pieces`.
inline std::int64_t GatherAtMost(os::FileHandle file, std::span<const output::Piece> pieces, std::uint64_t limit) {
  std::vector<output::Piece> head;
  for (const output::Piece& piece : pieces) {
    if (limit == 0) break;
    head.push_back({piece.data, std::min(piece.size, limit)});
    limit -= head.back().size;
  }
  return output::GatherWrite(file, head);
}

// Puts `write` in place of the gather call until it goes.
class ScopedWriteFunction {
 public:
  explicit ScopedWriteFunction(output::GatherWriteFunction write) : m_seam(&seams::Table::gatherWrite, write) {}

 private:
  seams::ScopedSeam<output::GatherWriteFunction> m_seam;
};

// Runs the engine's writes by `script` until it goes, and counts them.
class ScriptedWrites {
 public:
  explicit ScriptedWrites(const WriteScript& script) : m_seam(Write) {
    s_script = &script;
    s_calls = 0;
    s_written = 0;
  }
  ~ScriptedWrites() { s_script = nullptr; }
  // Starts the count again, for a second replace under the same script.
  void Restart() {
    s_calls = 0;
    s_written = 0;
  }
  std::uint64_t calls() const { return s_calls; }

 private:
  static std::int64_t Write(os::FileHandle file, std::span<const output::Piece> pieces) {
    const WriteScript& script = *s_script;
    ++s_calls;
    if (script.beforeCall) script.beforeCall(s_calls);
    if (script.interruptEvery != 0 && (s_calls - 1) % script.interruptEvery == 0) {
      errno = EINTR;
      return -1;
    }
    if (s_written >= script.failAfter) {
      if (script.atFailAfter) script.atFailAfter();
      if (script.failErrno == 0) return 0;
      errno = script.failErrno;
      return -1;
    }
    std::uint64_t n = std::min<std::uint64_t>(TotalSize(pieces), script.failAfter - s_written);
    if (script.maxChunk != 0) n = std::min<std::uint64_t>(n, 1 + s_calls % script.maxChunk);
    if (script.chunk != 0) n = std::min<std::uint64_t>(n, script.chunk);
    if (script.cut == PieceCut::kFirstPieceEnd) n = std::min(n, pieces[0].size);
    if (script.cut == PieceCut::kInsideSecondPiece && pieces.size() > 1) {
      n = std::min(n, pieces[0].size + (pieces[1].size + 1) / 2);
    }
    const std::int64_t written = GatherAtMost(file, pieces, n);
    if (written > 0) s_written += static_cast<std::uint64_t>(written);
    if (script.afterCall) script.afterCall();
    return written;
  }

  ScopedWriteFunction m_seam;
  static inline const WriteScript* s_script = nullptr;
  static inline std::uint64_t s_calls = 0;
  static inline std::uint64_t s_written = 0;
};

}  // namespace quillbrook::testing
