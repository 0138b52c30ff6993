// The search contract of engine/search.h in plain byte loops, slow and
// obviously right: every faster path is tested against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "search/search.h"

namespace quillbrook::search::reference {

// Number of bytes before the first zero byte, or view.size().
std::size_t TextLength(std::string_view view) noexcept;

// Whether a code page 932 lead byte: it and the byte after it are one character.
bool IsLeadByte(char byte) noexcept;

Stop FindNextOrEnd(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountHits(std::string_view view, std::string_view pattern) noexcept;

}  // namespace quillbrook::search::reference
