// The converter on Windows: MultiByteToWideChar / WideCharToMultiByte with
// code page 932, one character at a time, so that every character and byte
// the code page lacks becomes "?" exactly as the POSIX converter renders it.
#include <windows.h>

#include <cstdint>

#include "base/lead_byte.h"
#include "codepage/codepage.h"
#include "codepage/codepage_platform.h"

namespace quillbrook::codepage {
namespace {

// The code point of a well-formed UTF-8 sequence of `n` bytes.
std::uint32_t DecodeUtf8(std::string_view s, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  if (n == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (n == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// Characters that glibc's CP932 writes one way only: the JIS forms of
// characters that code page 932 has in its own form (and the yen sign and
// overline on the ASCII codes). The Windows table reaches them only through
// its best fit, which would also turn é into e, so they are listed here.
struct OneWay {
  std::uint32_t cp;
  const char* bytes;
};
constexpr OneWay kOneWay[] = {
    {0x00A2, "\x81\x91"},  // CENT SIGN -> FULLWIDTH CENT SIGN
    {0x00A3, "\x81\x92"},  // POUND SIGN -> FULLWIDTH POUND SIGN
    {0x00A5, "\x5C"},      // YEN SIGN -> REVERSE SOLIDUS byte
    {0x00AC, "\x81\xCA"},  // NOT SIGN -> FULLWIDTH NOT SIGN
    {0x2014, "\x81\x5C"},  // EM DASH -> HORIZONTAL BAR
    {0x2016, "\x81\x61"},  // DOUBLE VERTICAL LINE -> PARALLEL TO
    {0x203E, "\x7E"},      // OVERLINE -> TILDE byte
    {0x2212, "\x81\x7C"},  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    {0x301C, "\x81\x60"},  // WAVE DASH -> FULLWIDTH TILDE
};

// The single bytes that are characters: ASCII and the half-width katakana.
// The Windows table also gives 0x80, 0xA0 and 0xFD-0xFF characters of their
// own; glibc's has none for them, and neither have we.
bool IsCharacterByte(unsigned char c) { return c < 0x80 || (c >= 0xA1 && c <= 0xDF); }

// Appends the code page 932 bytes of one character, or false.
bool AppendCharacter(std::string& out, std::uint32_t cp) {
  for (const OneWay& one : kOneWay) {
    if (one.cp == cp) {
      out += one.bytes;
      return true;
    }
  }
  if (cp > 0xFFFF) return false;  // no character beyond the BMP has a code here
  const wchar_t wide = static_cast<wchar_t>(cp);
  char bytes[4];
  BOOL usedDefault = FALSE;
  const int n = WideCharToMultiByte(kAnsiCodePageNumber, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr,
                                    &usedDefault);
  if (n <= 0 || usedDefault || (n == 1 && !IsCharacterByte(static_cast<unsigned char>(bytes[0])))) return false;
  // Only a code that reads back as the same character is the character's own.
  wchar_t back[2];
  const int m = MultiByteToWideChar(kAnsiCodePageNumber, MB_ERR_INVALID_CHARS, bytes, n, back, 2);
  if (m != 1 || back[0] != wide) return false;
  out.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// The character of one code page 932 code (one or two bytes), or 0 when the
// code page assigns it none.
std::uint32_t DecodeAnsi(const char* bytes, int n) {
  wchar_t wide[2];
  const int m = MultiByteToWideChar(kAnsiCodePageNumber, MB_ERR_INVALID_CHARS, bytes, n, wide, 2);
  return m == 1 ? wide[0] : 0;
}

}  // namespace

struct AnsiCodePage::State {};  // every call stands alone

AnsiCodePage::AnsiCodePage() : m_error(platform::InjectedLoadFailure()) {
  if (!m_error) m_error = platform::Load(m_state);
}
AnsiCodePage::~AnsiCodePage() = default;

namespace platform {

std::error_code Load(std::unique_ptr<AnsiCodePage::State>& state) {
  // The code page's tables come with the system; one that lacks them cannot convert.
  if (!IsValidCodePage(kAnsiCodePageNumber)) {
    return std::error_code(static_cast<int>(ERROR_INVALID_PARAMETER), std::system_category());
  }
  state = std::make_unique<AnsiCodePage::State>();
  return {};
}

std::string ToAnsi(AnsiCodePage::State&, std::string_view utf8, std::optional<Unheld>& unheld) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const std::string_view rest = utf8.substr(i);
    const std::size_t n = Utf8SkipLength(rest);
    if (n == 1 || !AppendCharacter(out, DecodeUtf8(rest, n))) {
      out.push_back('?');
      if (!unheld) unheld = DescribeUnheld(utf8, i);
    }
    i += n;
  }
  return out;
}

std::string FromAnsi(AnsiCodePage::State&, std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 3 / 2);
  std::size_t i = 0;
  while (i < ansi.size()) {
    const unsigned char c = static_cast<unsigned char>(ansi[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const int n = base::IsLeadByte932(c) && i + 1 < ansi.size() ? 2 : 1;
    const std::uint32_t cp = (n == 2 || IsCharacterByte(c)) ? DecodeAnsi(ansi.data() + i, n) : 0;
    if (cp == 0) {
      out.push_back('?');  // skip one byte: the next may start a character
      ++i;
    } else {
      AppendUtf8(out, cp);
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

}  // namespace platform
}  // namespace quillbrook::codepage
