/*
 * Converts well-formed UTF-8 into UTF-16 bytes in the chosen byte order. It checks the whole text
 * first, then decodes one sequence at a time and emits each code point as one or two 16-bit units
 * of two bytes each.
 */
#include "codepage/utf16.h"

#include <cstdint>

#include "codepage/codepage.h"

namespace quillbrook::codepage {

std::optional<std::string> ToUtf16Bytes(std::string_view utf8, ByteOrder order) {
  if (!IsValidUtf8(utf8)) return std::nullopt;
  std::string bytes;
  bytes.reserve(2 * utf8.size());
  const auto unit = [&](std::uint32_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    if (order == ByteOrder::kLittleEndian) {
      bytes += low;
      bytes += high;
    } else {
      bytes += high;
      bytes += low;
    }
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Well-formed: the lead byte gives the length, the rest are continuations.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = Utf8SequenceLength(lead);
    // This keeps the lead byte's payload bits: for a three-byte lead, 0x7F >> 3 is 0x0F, so E2
    // leaves 2.
    std::uint32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    i += length;
    if (cp < 0x10000) {
      unit(cp);
    } else {
      // U+1F600 becomes 0xF600, which gives the high unit 0xD83D and the low unit 0xDE00.
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    }
  }
  return bytes;
}

}  // namespace quillbrook::codepage
