// The search's code paths, named so that tests and benchmarks can run each
// one on any machine that has it. The public functions in search.h use the
// fastest path this processor supports.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/search.h"

namespace quillbrook::search::detail {

enum class Path {
  Portable,  // 64-bit words, any processor
  Sse2,      // 16-byte vectors, every x86-64 processor
  Avx2,      // 32-byte vectors, chosen at run time
};

// Whether this build and this processor can run `path`.
bool Supported(Path path) noexcept;

// The path the public functions take.
Path Fastest() noexcept;

// The public contract, on a given path. An unsupported path runs the portable
// one rather than fault on an unknown instruction; check Supported() first.
Stop FindNextOrEnd(Path path, std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountHits(Path path, std::string_view view, std::string_view pattern) noexcept;

}  // namespace quillbrook::search::detail
