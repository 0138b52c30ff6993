// One UTF-8 decoder for every room that looks at characters: a well-formed
// sequence (no overlong form, no surrogate, nothing beyond U+10FFFF) and
// its code point, or nothing for a byte that starts none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillbrook::base {

struct Utf8Char {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;  // 0: no well-formed character starts at the byte
};

constexpr Utf8Char DecodeUtf8At(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t least = 0;  // the smallest code point its length may hold
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07u, least = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return {};
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3Fu);
  }
  if (codePoint < least || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return {};
  return {codePoint, length};
}

}  // namespace quillbrook::base
