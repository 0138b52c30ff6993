// Conversion between Unicode text (UTF-8 in memory) and the ANSI code page of
// file contents, code page 932 (Japanese). No Qt: the engine and the command
// line use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace quillbrook::codepage {

// The code page every file content, search text and replacement text uses:
// its iconv name and its Windows number.
inline constexpr const char* kAnsiCodePage = "CP932";
inline constexpr unsigned kAnsiCodePageNumber = 932;

// The code point given for bytes that are no character (malformed UTF-8).
inline constexpr std::uint32_t kNoCodePoint = 0xFFFFFFFF;

// The first character of a text that code page 932 cannot hold.
struct Unheld {
  std::size_t offset = 0;                 // where it starts in the UTF-8 text, in bytes
  std::size_t length = 0;                 // how many bytes of the text it takes
  std::uint32_t codePoint = kNoCodePoint; // a lone surrogate's three-byte form gives its code point
};

// One converter for both directions, one implementation per platform
// (codepage_posix.cpp: glibc iconv; codepage_win32.cpp: the Win32 code page
// functions), giving the same bytes for every input.
//
// The JIS forms that input methods on Linux type convert to the codes
// Windows writes for their full-width twins (U+301C and U+FF5E both give
// 81 60, and so on): that is no loss. A character the code page lacks is one:
// it comes out as "?", and ToAnsi says which character was the first. A
// look-alike (e for é) is never substituted. Malformed UTF-8 is lost the same
// way, one "?" per byte that does not decode. FromAnsi turns a byte sequence
// that does not decode into "?".
// Zero characters and zero bytes pass through unchanged.
//
// A converter that cannot be loaded (glibc loads its module from a file, so a
// process out of descriptors cannot) converts nothing: Error() says why, and
// both directions give nullopt. There is no fallback.
class AnsiCodePage {
 public:
  AnsiCodePage();
  ~AnsiCodePage();
  AnsiCodePage(const AnsiCodePage&) = delete;
  AnsiCodePage& operator=(const AnsiCodePage&) = delete;

  // Why the converter could not be loaded; no error when it was.
  std::error_code Error() const { return m_error; }

  // The text in the code page, or nullopt without a converter. `unheld`, when
  // given, receives the first character the code page cannot hold, or nullopt
  // when it holds them all.
  std::optional<std::string> ToAnsi(std::string_view utf8, std::optional<Unheld>* unheld = nullptr);
  std::optional<std::string> FromAnsi(std::string_view ansi);

  struct State;  // the platform's conversion state

 private:
  std::unique_ptr<State> m_state;
  std::error_code m_error;
};

// Convenience wrappers that make a converter for one call.
std::optional<std::string> ToAnsi(std::string_view utf8);
std::optional<std::string> FromAnsi(std::string_view ansi);

// A test may make every converter made from now on fail to load
// (base/seams.h, codePageLoadFailure).

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view text);

// What the bytes before the first zero byte (all of them when there is
// none) are as UTF-8: ASCII alone, well-formed UTF-8 with at least one
// character beyond ASCII, or not UTF-8. A sequence the zero byte cuts short
// is not UTF-8. Made to read a whole file's text: 32 bytes at a time where
// the processor has AVX2, else a byte at a time with runs of ASCII skipped
// in words (utf8_text.h); it stops at the first byte that is not UTF-8.
enum class Utf8Text { kAsciiOnly, kUtf8, kNotUtf8 };
Utf8Text ClassifyText(std::string_view bytes);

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

// The character a failed ToAnsi step skipped, as Unheld reports it: the code
// point of a well-formed character or of a lone surrogate's three-byte form,
// else kNoCodePoint for one byte.
Unheld DescribeUnheld(std::string_view text, std::size_t offset);

}  // namespace quillbrook::codepage
