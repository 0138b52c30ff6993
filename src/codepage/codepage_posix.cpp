// The converter on POSIX: glibc iconv with its "CP932" module.
#include <iconv.h>

#include <cerrno>
#include <cstddef>

#include "codepage/codepage.h"
#include "codepage/codepage_platform.h"

namespace quillbrook::codepage {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Runs iconv over the whole input. On a character it cannot convert it writes
// "?", reports where that character started to `lost`, and skips
// `skip(rest)` input bytes, so conversion never stops early.
template <typename SkipFn, typename LostFn>
std::string Convert(iconv_t cd, std::string_view input, SkipFn skip, LostFn lost) {
  std::string out;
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
    lost(static_cast<std::size_t>(in - input.data()));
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
  iconv_t toAnsi = kNoConverter;
  iconv_t fromAnsi = kNoConverter;
  ~State() {
    if (toAnsi != kNoConverter) iconv_close(toAnsi);
    if (fromAnsi != kNoConverter) iconv_close(fromAnsi);
  }
};

AnsiCodePage::AnsiCodePage() : m_error(platform::InjectedLoadFailure()) {
  if (!m_error) m_error = platform::Load(m_state);
}
AnsiCodePage::~AnsiCodePage() = default;

namespace platform {

std::error_code Load(std::unique_ptr<AnsiCodePage::State>& state) {
  state = std::make_unique<AnsiCodePage::State>();
  // glibc reads its module list and loads the module from files: without a
  // free descriptor the open fails, and iconv_open says only EINVAL then.
  errno = 0;
  state->toAnsi = iconv_open(kAnsiCodePage, "UTF-8");
  if (state->toAnsi != kNoConverter) state->fromAnsi = iconv_open("UTF-8", kAnsiCodePage);
  if (state->fromAnsi == kNoConverter) {
    const int error = errno != 0 ? errno : EINVAL;
    state.reset();
    return std::error_code(error, std::generic_category());
  }
  return {};
}

std::string ToAnsi(AnsiCodePage::State& state, std::string_view utf8, std::optional<Unheld>& unheld) {
  return Convert(state.toAnsi, utf8, Utf8SkipLength, [&](std::size_t at) {
    if (!unheld) unheld = DescribeUnheld(utf8, at);
  });
}

std::string FromAnsi(AnsiCodePage::State& state, std::string_view ansi) {
  return Convert(state.fromAnsi, ansi, [](std::string_view) { return std::size_t{1}; }, [](std::size_t) {});
}

}  // namespace platform
}  // namespace quillbrook::codepage
