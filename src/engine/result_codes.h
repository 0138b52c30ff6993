// The engine's result codes. messages::CountOutcome, ReplaceOutcome and
// PracticeOutcome turn them into the one message the window and the command
// line both show.
#pragma once

#include <cstdint>

namespace quillbrook {

using ResultCode = std::int32_t;

// The file cannot be opened or mapped, or it shrank or changed under the
// call; practice: also its edits could not be flushed; and no call converts
// its texts without the code page converter (FailureReason says which).
inline constexpr ResultCode kCannotOpen = -1;
inline constexpr ResultCode kNotFound = 0;       // the text does not occur
inline constexpr ResultCode kPracticeDone = 0;   // the practice edits were made
inline constexpr ResultCode kTooManyHits = -2;   // replace refused: more than kMaxReplaceHits
// The replace output cannot be written, or an in-place rewrite of it failed
// after its first byte (FailureReason::kOutputIncomplete).
inline constexpr ResultCode kCannotWrite = -3;
// A search, replacement or head text holds a character that code page 932
// cannot hold: refused before any file is opened, so nothing is searched for
// or written as "?". In a count or replace in another encoding: a text that
// is not well-formed UTF-8; with kAuto, a text code page 932 cannot hold met
// in a file without a byte-order mark (known only once it is open).
inline constexpr ResultCode kTextOutsideCodePage = -4;

// What a failure meant beyond its result code, for a more exact message.
enum class FailureReason {
  kNone,              // the result code says it all
  kSourceChanged,     // kCannotOpen: the source was changed (or opened for writing) while it was being
                      // counted or replaced; no output was written
  kOutputIncomplete,  // kCannotWrite: rewriting the output in place failed after its first byte
  kNotSaved,          // kCannotOpen: the practice edits could not be written to the file
  kSourceInUse,       // kCannotOpen: another program has the source open for writing
  kNotDurable,        // a replace's count: the new output is in place, but its folder could not be flushed
  kNoConverter,       // kCannotOpen: the code page converter could not be loaded; no file was opened
};

// Replace refuses a source with more occurrences than this.
inline constexpr std::int64_t kMaxReplaceHits = 11600;

}  // namespace quillbrook
