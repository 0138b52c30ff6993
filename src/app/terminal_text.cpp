#include "app/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace quillbrook::cli {
namespace {

// One character of UTF-8 at `at`: its code point and length, or length 0
// for a byte that starts no well-formed character.
struct Decoded {
  std::uint32_t codePoint = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  std::uint32_t codePoint = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {};
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and what lies beyond Unicode are no UTF-8.
  if (codePoint < least || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) return {};
  return {codePoint, length};
}

bool IsBidiControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

enum class Keep { kNothing, kLineBreaks, kAllButC0 };

std::string Escaped(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded decoded = DecodeAt(text, at);
    if (decoded.length == 0) {
      if (keep == Keep::kAllButC0) {
        out += text[at];
      } else {
        AppendEscape(out, "\\x%02x", static_cast<unsigned char>(text[at]));
      }
      ++at;
      continue;
    }
    const std::uint32_t c = decoded.codePoint;
    const std::string_view character = text.substr(at, decoded.length);
    at += decoded.length;
    if (keep == Keep::kLineBreaks) {
      if (c == '\r' && at < text.size() && text[at] == '\n') continue;  // CR LF: one line break
      if (c == '\n' || c == '\t') {
        out += character;
        continue;
      }
    }
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, "\\x%02x", c);
    } else if (keep != Keep::kAllButC0 && ((c >= 0x80 && c <= 0x9F) || IsBidiControl(c))) {
      AppendEscape(out, "\\u%04x", c);
    } else {
      out += character;
    }
  }
  return out;
}

}  // namespace

std::string QuotedName(std::string_view name) { return Escaped(name, Keep::kNothing); }

std::string QuotedControls(std::string_view text) { return Escaped(text, Keep::kAllButC0); }

std::string ShownMessage(std::string_view message) { return Escaped(message, Keep::kLineBreaks); }

}  // namespace quillbrook::cli
