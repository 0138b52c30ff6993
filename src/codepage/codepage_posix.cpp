// The converter on POSIX: glibc iconv with its "CP932" module.
#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "codepage/codepage.h"

namespace quillbrook::codepage {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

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

struct AnsiCodePage::State {
  iconv_t toAnsi = iconv_open(kAnsiCodePage, "UTF-8");
  iconv_t fromAnsi = iconv_open("UTF-8", kAnsiCodePage);
  ~State() {
    if (toAnsi != kNoConverter) iconv_close(toAnsi);
    if (fromAnsi != kNoConverter) iconv_close(fromAnsi);
  }
};

AnsiCodePage::AnsiCodePage() : m_state(std::make_unique<State>()) {}
AnsiCodePage::~AnsiCodePage() = default;

std::string AnsiCodePage::ToAnsi(std::string_view utf8) { return Convert(m_state->toAnsi, utf8, Utf8SkipLength); }

std::string AnsiCodePage::FromAnsi(std::string_view ansi) {
  return Convert(m_state->fromAnsi, ansi, [](std::string_view) { return std::size_t{1}; });
}

}  // namespace quillbrook::codepage
