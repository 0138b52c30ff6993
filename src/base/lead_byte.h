// Code page 932 (Shift_JIS as Windows writes it) steps through text a
// character at a time: a lead byte and the byte after it are one character.
#pragma once

namespace quillbrook::base {

inline constexpr bool IsLeadByte932(unsigned char b) noexcept {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

}  // namespace quillbrook::base
