// Conversion between Unicode text (UTF-8 in memory) and the ANSI code page of
// file contents, code page 932 (Japanese). No Qt: the engine and the command
// line use it too.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace quillbrook::codepage {

// The code page every file content, search text and replacement text uses.
inline constexpr const char* kAnsiCodePage = "CP932";

// One converter for both directions. A character that code page 932 lacks,
// and a malformed UTF-8 sequence, become "?" as the platform's default
// conversion renders them; a byte sequence that does not decode becomes "?".
// Zero characters and zero bytes pass through unchanged.
class AnsiCodePage {
 public:
  AnsiCodePage();
  ~AnsiCodePage();
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

  std::string ToAnsi(std::string_view utf8);
  std::string FromAnsi(std::string_view ansi);

 private:
  iconv_t m_toAnsi;
  iconv_t m_fromAnsi;
};

// Convenience wrappers that make a converter for one call.
std::string ToAnsi(std::string_view utf8);
std::string FromAnsi(std::string_view ansi);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace quillbrook::codepage
