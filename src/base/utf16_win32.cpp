/*
 * Converts between UTF-8 and UTF-16 with the Win32 code page calls, each in two passes: one
 * measures the result and one fills it. The strict forms pass the flags that make an invalid
 * sequence fail, and they leave their output empty when that happens. The lenient forms give an
 * empty string only when conversion fails outright.
 */
#include "base/utf16_win32.h"

#include <windows.h>

namespace quillbrook::base {
namespace {

bool Convert(std::string_view utf8, DWORD flags, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int size = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  // Zero here means failure, since an empty input has already returned.
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  if (MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), n) != n) {
    wide.clear();
    return false;
  }
  return true;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  std::wstring wide;
  // The result is ignored because on failure Convert has left `wide` empty.
  Convert(utf8, 0, wide);
  return wide;
}

bool ToWideStrict(std::string_view utf8, std::wstring& wide) { return Convert(utf8, MB_ERR_INVALID_CHARS, wide); }

bool ToUtf8Strict(std::wstring_view wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  utf8.resize(static_cast<std::size_t>(n));
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), n, nullptr, nullptr) != n) {
    utf8.clear();
    return false;
  }
  return true;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace quillbrook::base
