// The line a code page 932 count that found nothing adds when the file holds
// the text as UTF-8: most text files on Linux are UTF-8, and a bare "not
// found" would send the user looking for a typo instead of an encoding.
#pragma once

#include <cstdint>
#include <string>

#include "app/words.h"

namespace quillbrook::cli {

// The line, with its line feed, for a count of `text` in code page 932 that
// gave `result`, for the file `shown` names (its bytes at `path`, or in
// `bytes` when standard input was read whole), in `language`:
//   quillbrook-cli: PATH: not found as code page 932; found N times as UTF-8 (try --encoding utf-8)
// Empty when no hint is due: the result is not kNotFound; the user chose the
// encoding; the text is the same bytes in both (ASCII: the counts differ only
// where an occurrence would begin inside a code page 932 character, which is
// no sign of UTF-8); or a UTF-8 count of the file finds nothing (or fails).
// Counts the file a second time, so only a miss pays for it. A failed
// allocation gives no hint rather than end the command.
std::string Utf8Hint(const std::string& shown, const std::string& path, const std::string* bytes,
                     const std::string& text, std::int64_t result, bool encodingChosen, Language language);

}  // namespace quillbrook::cli
