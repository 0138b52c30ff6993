// UTF-8 (the program's texts) to the bytes of UTF-16 in either byte order,
// for file contents in UTF-16. Strict: text that is not well-formed UTF-8 has
// no UTF-16 form, and nothing is replaced or guessed. Every platform; the
// wide strings of the Win32 calls are utf16_win32.h's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillbrook::codepage {

enum class ByteOrder { kLittleEndian, kBigEndian };

// The UTF-16 bytes of `utf8` (a code point above U+FFFF as a surrogate pair),
// two per unit in `order`; nullopt when `utf8` is not well-formed UTF-8
// (IsValidUtf8). A zero character gives a zero unit.
std::optional<std::string> ToUtf16Bytes(std::string_view utf8, ByteOrder order);

}  // namespace quillbrook::codepage
