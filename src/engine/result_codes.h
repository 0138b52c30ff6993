// The engine's result codes. The window and the command line translate them,
// each in one place.
#pragma once

#include <cstdint>

namespace quillbrook {

using ResultCode = std::int32_t;

inline constexpr ResultCode kCannotOpen = -1;    // the file cannot be opened or mapped
inline constexpr ResultCode kNotFound = 0;       // the text does not occur
inline constexpr ResultCode kPracticeDone = 0;   // the practice edits were made
inline constexpr ResultCode kTooManyHits = -2;   // replace refused: more than kMaxReplaceHits
inline constexpr ResultCode kCannotWrite = -3;   // the replace output cannot be written

// What a failure meant beyond its result code, for a more exact message.
enum class FailureReason {
  kNone,              // the result code says it all
  kSourceChanged,     // kCannotOpen: the source changed while it was being replaced; no output was written
  kOutputIncomplete,  // kCannotWrite: rewriting the output in place failed after its first byte
  kNotSaved,          // kCannotOpen: the practice edits could not be written to the file
};

// Replace refuses a source with more occurrences than this.
inline constexpr std::int64_t kMaxReplaceHits = 11600;

}  // namespace quillbrook
