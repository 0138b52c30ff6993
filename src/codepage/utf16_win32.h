// UTF-8 (the program's text in memory) to UTF-16 and back, for the wide
// Win32 calls. Bytes that are not UTF-8 become U+FFFD, as the system makes them.
#pragma once

#include <string>

namespace quillbrook::codepage {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

}  // namespace quillbrook::codepage
