#include "app/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace quillbrook::cli {
namespace {

bool IsBidiControl(std::uint32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(std::string& out, const char* format, unsigned value) {
  // Twelve bytes hold each escape written here, at most six characters, and the terminator.
  char escape[12];
  std::snprintf(escape, sizeof escape, format, value);
  out += escape;
}

enum class Keep { kNothing, kLineBreaks, kAllButC0 };

std::string Escaped(std::string_view text, Keep keep) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const base::Utf8Char decoded = base::DecodeUtf8At(text, at);
    if (decoded.length == 0) {
      // kAllButC0 copies a malformed byte raw, leaving it for a later ShownMessage to escape.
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
      // For CR LF the CR is dropped and the LF is copied in the next round; a lone CR is escaped
      // as \x0d.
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
