// The platform-independent part of the converter: the UTF-8 rules both
// implementations share, and the one-call wrappers.
#include "codepage/codepage.h"

#include <cstring>

#include "base/seams.h"
#include "codepage/codepage_platform.h"
#include "codepage/utf8_text.h"

namespace quillbrook::codepage {

namespace platform {

std::error_code InjectedLoadFailure() { return seams::Current().codePageLoadFailure; }

}  // namespace platform

std::optional<std::string> AnsiCodePage::ToAnsi(std::string_view utf8, std::optional<Unheld>* unheld) {
  if (unheld) unheld->reset();
  if (!m_state) return std::nullopt;
  std::optional<Unheld> first;
  std::string ansi = platform::ToAnsi(*m_state, utf8, first);
  if (unheld) *unheld = first;
  return ansi;
}

std::optional<std::string> AnsiCodePage::FromAnsi(std::string_view ansi) {
  if (!m_state) return std::nullopt;
  return platform::FromAnsi(*m_state, ansi);
}

std::optional<std::string> ToAnsi(std::string_view utf8) { return AnsiCodePage().ToAnsi(utf8); }
std::optional<std::string> FromAnsi(std::string_view ansi) { return AnsiCodePage().FromAnsi(ansi); }

Unheld DescribeUnheld(std::string_view text, std::size_t offset) {
  const std::string_view rest = text.substr(offset);
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rest[k])); };
  const std::size_t n = Utf8SkipLength(rest);
  if (n == 2) return {offset, 2, ((b(0) & 0x1F) << 6) | (b(1) & 0x3F)};
  if (n == 3) return {offset, 3, ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)};
  if (n == 4) return {offset, 4, ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F)};
  // A lone surrogate in its three-byte form (a wide command line can carry
  // one): not UTF-8, but a code point all the same.
  if (rest.size() >= 3 && b(0) == 0xED && b(1) >= 0xA0 && b(1) <= 0xBF && (b(2) & 0xC0) == 0x80) {
    return {offset, 3, 0xD000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F)};
  }
  return {offset, 1, kNoCodePoint};
}

std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t Utf8SkipLength(std::string_view rest) {
  // A malformed sequence is skipped one byte at a time; a well-formed
  // character that CP932 lacks is skipped as a whole.
  const std::size_t n = Utf8SequenceLength(static_cast<unsigned char>(rest[0]));
  return n <= rest.size() && IsValidUtf8(rest.substr(0, n)) ? n : std::size_t{1};
}

namespace {

// The length of the well-formed sequence that starts at p[0], a byte from 80
// on, in the `left` bytes from there; 0 when there is none (a stray
// continuation byte, an overlong form, a surrogate, a code point beyond
// U+10FFFF, or a sequence cut short).
std::size_t SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  const auto continues = [&](std::size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  // Three bytes first: kana and kanji, what Japanese text is mostly made of.
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continues(1) || !continues(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xC2 && c <= 0xDF) return continues(1) ? 2 : 0;
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continues(1) || !continues(2) || !continues(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(p + i, n - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace detail {

Utf8Text ClassifyFrom(std::string_view bytes, std::size_t from, bool beyondAscii) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  // Eight bytes without a high bit and without a zero byte; the zero-byte
  // test (w - 01..01) & ~w & 80..80 is nonzero exactly when one is zero.
  const auto plainAscii = [&](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, p + at, sizeof word);
    return ((word | ((word - kOnes) & ~word)) & kHighBits) == 0;
  };
  std::size_t i = from;
  while (i < n) {
    // Most text is runs of ASCII: sixteen bytes a step, then eight.
    while (i + 16 <= n && plainAscii(i) && plainAscii(i + 8)) i += 16;
    while (i + 8 <= n && plainAscii(i)) i += 8;
    // Then a byte at a time. Characters beyond ASCII come in runs as well
    // (a line of Japanese), so the word steps resume only after an ASCII
    // byte, not after every such character.
    while (i < n) {
      const unsigned char c = p[i];
      if (c < 0x80) {
        if (c == 0) return beyondAscii ? Utf8Text::kUtf8 : Utf8Text::kAsciiOnly;  // the text ends here
        ++i;
        break;
      }
      beyondAscii = true;
      // Kana and most kanji: a lead byte E1-EC or EE-EF, whose second byte
      // may be any continuation byte, checked here without SequenceLength's
      // cases.
      if (i + 3 <= n && c >= 0xE1 && c != 0xED && c <= 0xEF && (p[i + 1] & 0xC0) == 0x80 &&
          (p[i + 2] & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
      const std::size_t length = SequenceLength(p + i, n - i);
      if (length == 0) return Utf8Text::kNotUtf8;
      i += length;
    }
  }
  return beyondAscii ? Utf8Text::kUtf8 : Utf8Text::kAsciiOnly;
}

}  // namespace detail

Utf8Text ClassifyText(std::string_view bytes) {
  // The choice is made once; a text shorter than a block gains nothing.
  static const bool avx2 = detail::Avx2Runs();
  if (avx2 && bytes.size() >= 64) return detail::ClassifyAvx2(bytes);
  return detail::ClassifyFrom(bytes, 0, false);
}

}  // namespace quillbrook::codepage
