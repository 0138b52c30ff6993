// The public search functions and the choice of code path. Finding and
// counting go through the packed-pair scan (search_packed_pair.h) with the
// widest kernel this processor runs, looked up once in a table of entry points.
#include "search/search.h"

#include "search/search_detail.h"
#include "search/search_packed_pair.h"

namespace quillbrook::search {
namespace detail {
namespace {

constexpr Kernels kPortable{FindPortable, CountPortable, FindPortableIn, CountPortableIn};
#if QUILLBROOK_SEARCH_X86
constexpr Kernels kSse2{FindSse2, CountSse2, FindSse2In, CountSse2In};
constexpr Kernels kAvx2{FindAvx2, CountAvx2, FindAvx2In, CountAvx2In};
#endif

}  // namespace

bool Supported(Path path) noexcept {
  switch (path) {
    case Path::Portable:
      return true;
#if QUILLBROOK_SEARCH_X86
    case Path::Sse2:
      return true;
    case Path::Avx2:
      // Also checks that the system saves the YMM registers.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    case Path::Sse2:
    case Path::Avx2:
      return false;
#endif
  }
  return false;
}

Path Fastest() noexcept {
  static const Path fastest = [] {
#if QUILLBROOK_SEARCH_X86
    __builtin_cpu_init();
#endif
    for (const Path path : {Path::Avx2, Path::Sse2}) {
      if (Supported(path)) return path;
    }
    return Path::Portable;
  }();
  return fastest;
}

const Kernels& KernelsOf(Path path) noexcept {
  if (!Supported(path)) return kPortable;
  switch (path) {
#if QUILLBROOK_SEARCH_X86
    case Path::Avx2:
      return kAvx2;
    case Path::Sse2:
      return kSse2;
#endif
    default:
      return kPortable;
  }
}

namespace {

// The fastest path's entry points, looked up on the first search.
const Kernels& Chosen() noexcept {
  static const Kernels& chosen = KernelsOf(Fastest());
  return chosen;
}

}  // namespace
}  // namespace detail

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return detail::Chosen().find(view, from, pattern);
}

std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept {
  return detail::Chosen().count(view, pattern);
}

std::size_t CharacterStartAtOrBefore(std::string_view view, std::size_t from, std::size_t at) noexcept {
  detail::packed_pair::CharacterStarts starts(view.data(), from);
  return starts.At(at) ? at : at - 1;
}

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  return detail::Chosen().findIn(view, from, pattern, layout);
}

std::uint64_t CountHits(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  return detail::Chosen().countIn(view, from, pattern, layout).hits;
}

Tally CountHitsToEnd(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  return detail::Chosen().countIn(view, from, pattern, layout);
}

std::size_t CharacterStartAtOrBefore(std::string_view view, std::size_t from, std::size_t at, Layout layout) noexcept {
  switch (layout) {
    case Layout::kUtf8:
      return at;
    case Layout::kUtf16:
      return at - at % 2;
    case Layout::kCodePage932:
      break;
  }
  return CharacterStartAtOrBefore(view, from, at);
}

}  // namespace quillbrook::search
