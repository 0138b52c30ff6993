// Conversion between Unicode text (UTF-8 in memory) and the ANSI code page of
// file contents, code page 932 (Japanese). No Qt: the engine and the command
// line use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillbrook::codepage {

// The code page every file content, search text and replacement text uses:
// its iconv name and its Windows number.
inline constexpr const char* kAnsiCodePage = "CP932";
inline constexpr unsigned kAnsiCodePageNumber = 932;

// One converter for both directions, one implementation per platform
// (codepage_posix.cpp: glibc iconv; codepage_win32.cpp: the Win32 code page
// functions), giving the same bytes for every input. A character that code
// page 932 lacks, and a malformed UTF-8 sequence, become "?" as the
// platform's default conversion renders them; a byte sequence that does not
// decode becomes "?".
// Zero characters and zero bytes pass through unchanged.
class AnsiCodePage {
 public:
  AnsiCodePage();
  ~AnsiCodePage();
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

  std::string ToAnsi(std::string_view utf8);
  std::string FromAnsi(std::string_view ansi);

  struct State;  // the platform's conversion state

 private:
  std::unique_ptr<State> m_state;
};

// Convenience wrappers that make a converter for one call.
std::string ToAnsi(std::string_view utf8);
std::string FromAnsi(std::string_view ansi);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

// Length of the UTF-8 sequence that a byte starts, 1 for a byte that starts
// none, so that a character that cannot be converted is skipped as one unit.
std::size_t Utf8SequenceLength(unsigned char lead);

// Appends the UTF-8 form of a code point; a lone surrogate gets its
// three-byte form, which is not UTF-8 and so is refused wherever text is
// checked.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// How many input bytes a failed ToAnsi step skips: the whole character when
// `rest` starts with a well-formed one, else one byte.
std::size_t Utf8SkipLength(std::string_view rest);

}  // namespace quillbrook::codepage
