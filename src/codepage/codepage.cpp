#include "codepage/codepage.h"

#include <cerrno>
#include <cstddef>

namespace quillbrook::codepage {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte,
// so that a character that cannot be converted is skipped as one unit.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Runs iconv over the whole input. On a character it cannot convert it writes
// "?" and skips `skip(rest)` input bytes, so conversion never stops early.
template <typename SkipFn>
std::string Convert(iconv_t cd, std::string_view input, SkipFn skip) {
  std::string out;
  if (cd == kNoConverter) {
    // No iconv module: ASCII is the same in every direction we convert.
    out.reserve(input.size());
    for (unsigned char c : input) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* dst = out.data() + used;
    std::size_t dstLeft = out.size() - used;
    std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: one unconvertible or truncated character.
    if (used == out.size()) out.resize(out.size() * 2);
    out[used++] = '?';
    const std::size_t n = skip(std::string_view(in, inLeft));
    in += n;
    inLeft -= n;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

}  // namespace

AnsiCodePage::AnsiCodePage()
    : m_toAnsi(iconv_open(kAnsiCodePage, "UTF-8")), m_fromAnsi(iconv_open("UTF-8", kAnsiCodePage)) {}

AnsiCodePage::~AnsiCodePage() {
  if (m_toAnsi != kNoConverter) iconv_close(m_toAnsi);
  if (m_fromAnsi != kNoConverter) iconv_close(m_fromAnsi);
}

std::string AnsiCodePage::ToAnsi(std::string_view utf8) {
  // A malformed sequence is skipped one byte at a time; a well-formed
  // character that CP932 lacks is skipped as a whole.
  return Convert(m_toAnsi, utf8, [](std::string_view rest) {
    const std::size_t n = Utf8SequenceLength(static_cast<unsigned char>(rest[0]));
    return n <= rest.size() && IsValidUtf8(rest.substr(0, n)) ? n : std::size_t{1};
  });
}

std::string AnsiCodePage::FromAnsi(std::string_view ansi) {
  return Convert(m_fromAnsi, ansi, [](std::string_view) { return std::size_t{1}; });
}

std::string ToAnsi(std::string_view utf8) { return AnsiCodePage().ToAnsi(utf8); }
std::string FromAnsi(std::string_view ansi) { return AnsiCodePage().FromAnsi(ansi); }

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  auto isCont = [&](std::size_t k) { return k < n && (byte(k) & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!isCont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!isCont(i + 1) || !isCont(i + 2)) return false;
      const unsigned char c1 = byte(i + 1);
      if (c == 0xE0 && c1 < 0xA0) return false;  // overlong
      if (c == 0xED && c1 > 0x9F) return false;  // surrogate
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!isCont(i + 1) || !isCont(i + 2) || !isCont(i + 3)) return false;
      const unsigned char c1 = byte(i + 1);
      if (c == 0xF0 && c1 < 0x90) return false;  // overlong
      if (c == 0xF4 && c1 > 0x8F) return false;  // beyond U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace quillbrook::codepage
