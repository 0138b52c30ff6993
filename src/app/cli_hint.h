// The line a code page 932 count that found nothing adds when the file holds
// the text as UTF-8: most text files on Linux are UTF-8, and a bare "not
// found" would send the user looking for a typo instead of an encoding.
#pragma once

#include <cstdint>
#include <string>

#include "app/words.h"

namespace quillbrook::cli {

// Whether a count of `text` may earn the hint, so that the count also counts
// it as UTF-8 in the same view when it finds nothing
// (ClsMemFile::CountIfNone): not when the user chose the encoding, nor for a
// text that is the same bytes in both (ASCII: the counts differ only where
// an occurrence would begin inside a code page 932 character, which is no
// sign of UTF-8). A failed allocation says no.
bool Utf8HintMayApply(const std::string& text, bool encodingChosen);

// The line, with its line feed, for the file `shown` names, whose code page
// 932 count gave `result` and whose UTF-8 count gave `asUtf8` (-1: not
// made), in `language`:
//   quillbrook-cli: PATH: not found as code page 932; found N times as UTF-8 (try --encoding utf-8)
// Empty when no hint is due: the result is not kNotFound, or the UTF-8
// count found nothing or was not made. A failed allocation gives no hint
// rather than end the command.
std::string Utf8Hint(const std::string& shown, std::int64_t result, std::int64_t asUtf8, Language language);

}  // namespace quillbrook::cli
