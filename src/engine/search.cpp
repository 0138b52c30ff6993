// The public search functions and the choice of code path. Finding and
// counting go through the packed-pair scan (search_packed_pair.h) with the
// widest kernel this processor runs; the text's end alone is memchr's job,
// which the C library already tunes per processor.
#include <cstring>

#include "engine/search.h"
#include "engine/search_detail.h"
#include "engine/search_packed_pair.h"

namespace quillbrook::search {
namespace detail {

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

namespace {

// The kernels of a path this processor runs; Fastest() and Supported() have
// already made sure of that, so the per-hit calls check nothing.
Stop Find(Path path, std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  switch (path) {
#if QUILLBROOK_SEARCH_X86
    case Path::Avx2:
      return FindAvx2(view, from, pattern);
    case Path::Sse2:
      return FindSse2(view, from, pattern);
#endif
    default:
      return FindPortable(view, from, pattern);
  }
}

std::uint64_t Count(Path path, std::string_view view, std::string_view pattern) noexcept {
  switch (path) {
#if QUILLBROOK_SEARCH_X86
    case Path::Avx2:
      return CountAvx2(view, pattern);
    case Path::Sse2:
      return CountSse2(view, pattern);
#endif
    default:
      return CountPortable(view, pattern);
  }
}

// A path the processor lacks runs the portable kernel instead.
Path Runnable(Path path) noexcept { return Supported(path) ? path : Path::Portable; }

}  // namespace

Stop FindNextOrEnd(Path path, std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return Find(Runnable(path), view, from, pattern);
}

std::uint64_t CountHits(Path path, std::string_view view, std::string_view pattern) noexcept {
  return Count(Runnable(path), view, pattern);
}

}  // namespace detail

std::size_t TextLength(std::string_view view) noexcept {
  return detail::packed_pair::ZeroOrEnd(view.data(), 0, view.size());
}

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return detail::Find(detail::Fastest(), view, from, pattern);
}

std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept {
  return detail::Count(detail::Fastest(), view, pattern);
}

}  // namespace quillbrook::search
