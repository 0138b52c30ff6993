// UTF-8 (the program's text in memory) to UTF-16 and back, for the wide
// Win32 calls. Two forms: the lenient one, where bytes that are not UTF-8
// become U+FFFD as the system makes them (for texts shown or composed), and
// the strict one, which refuses them (for paths handed to the system: no
// file has such a name, and a near one must never be opened instead).
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::base {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// False, with `wide` empty, for bytes that are not UTF-8.
bool ToWideStrict(std::string_view utf8, std::wstring& wide);
// False, with `utf8` empty, for UTF-16 that is not well formed (a lone
// surrogate): a name that no UTF-8 path can name again.
bool ToUtf8Strict(std::wstring_view wide, std::string& utf8);

}  // namespace quillbrook::base
