// The line a code page 932 count that found nothing adds when the file holds
// the text in another encoding: as UTF-8 (most text files on Linux are), or
// as UTF-16 behind a byte-order mark. A bare "not found" would send the user
// looking for a typo instead of an encoding.
#pragma once

#include <cstdint>
#include <string>

#include "app/words.h"
#include "engine/ClsMemFile.h"
#include "engine/text_encoding.h"

namespace quillbrook::cli {

// Whether a count in `encoding` may earn the hint: the default code page
// 932, and auto, which may choose code page 932 for a file that is mostly
// UTF-8; not once the user named an encoding.
bool HintMayApply(TextEncoding encoding, bool encodingChosen);

// The second count (ClsMemFile::CountIfNone) a count of `text` asks for when
// it finds nothing: in the encoding a byte-order mark names, else as UTF-8;
// for an ASCII text only behind a mark, since ASCII is the same bytes in
// UTF-8 and code page 932 and the counts differ only where an occurrence
// would begin inside a code page 932 character, which is no sign of UTF-8.
ClsMemFile::CountIfNone HintCount(const std::string& text);

// The line, with its line feed, for the file `shown` names, whose count in
// `encoding` (as the user set it) gave `result` and whose second count was
// `second`, in `language`:
//   quillbrook-cli: PATH: not found as code page 932; found N times as UTF-8 (try --encoding utf-8)
//   quillbrook-cli: PATH: not found as code page 932 (auto: not UTF-8 throughout); found N times as UTF-8 (try --encoding utf-8)
//   quillbrook-cli: PATH: not found as code page 932; found N times as UTF-16LE behind its byte-order mark (try --encoding auto)
// Empty when no hint is due: the result is not kNotFound, or the second
// count found nothing or was not made. A failed allocation gives no hint
// rather than end the command.
std::string EncodingHint(const std::string& shown, std::int64_t result, const ClsMemFile::CountIfNone& second,
                         TextEncoding encoding, Language language);

}  // namespace quillbrook::cli
