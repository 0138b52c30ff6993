// The search's code paths, named so that tests and benchmarks can run each
// one on any machine that has it. The public functions in search.h use the
// fastest path this processor supports.
#pragma once

#include <cstdint>
#include <string_view>

#include "search/search.h"

namespace quillbrook::search::detail {

enum class Path {
  Portable,  // 64-bit words, any processor
  Sse2,      // 16-byte vectors, every x86-64 processor
  Avx2,      // 32-byte vectors, chosen at run time
};

// A path's entry points, with the public functions' contract.
struct Kernels {
  Stop (*find)(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
  std::uint64_t (*count)(std::string_view view, std::string_view pattern) noexcept;
  Stop (*findIn)(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
  Tally (*countIn)(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
};

// Whether this build and this processor can run `path`.
bool Supported(Path path) noexcept;

// The path the public functions take, chosen once.
Path Fastest() noexcept;

// The entry points of `path`. A path this processor lacks gets the portable
// ones rather than fault on an unknown instruction; check Supported() first.
const Kernels& KernelsOf(Path path) noexcept;

}  // namespace quillbrook::search::detail
