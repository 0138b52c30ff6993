// The texts of a count or a replace as bytes in the file's encoding, and the
// file's encoding read from its head. The window and the practice never come
// here: they are code page 932 throughout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/result_codes.h"
#include "engine/text_encoding.h"
#include "search/search.h"

namespace quillbrook {

// Where a file's text lies and how: its encoding (never kAuto) and the bytes
// of a byte-order mark before it, which is no part of the text and is kept in
// a replaced copy as any byte before the first occurrence is.
struct TextForm {
  TextEncoding encoding = TextEncoding::kCodePage932;
  std::size_t start = 0;
};

// The encoding a byte-order mark at the start of `bytes` names (EF BB BF
// UTF-8, FF FE UTF-16LE, FE FF UTF-16BE), if there is one. Reads at most the
// first three bytes.
std::optional<TextEncoding> EncodingOfMark(std::string_view bytes);

// The form of a file whose view is `bytes`. kAuto takes what a byte-order
// mark says; without one, UTF-8 when the text (the bytes up to the first
// zero byte) is well-formed UTF-8 with a character beyond ASCII, else code
// page 932: ASCII alone reads the same either way, and anything that is not
// UTF-8 throughout is what the window would read. A chosen UTF encoding
// passes its own mark too; code page 932 has none. Reads at most the first
// three bytes, except kAuto without a mark, which reads the text through.
TextForm FormOf(std::string_view bytes, TextEncoding chosen);

// How the search meets a text in `encoding` (not kAuto).
search::Layout LayoutOf(TextEncoding encoding);

// One text (UTF-8) in the encodings a call may meet its file in: the chosen
// one, or with kAuto each that a byte-order mark may choose. Converted before
// the file is opened, so that a text the chosen encoding cannot hold is
// refused without opening anything; with kAuto a text that only code page 932
// cannot hold is refused once a file without a mark is met.
class FileText {
 public:
  // 0, kTextOutsideCodePage when no encoding in question can hold the text
  // (not well-formed UTF-8, or the chosen encoding is code page 932 and lacks
  // a character), or kCannotOpen with `failure` set to kNoConverter when the
  // code page converter cannot be loaded. Another call with another encoding
  // adds that form to those already made.
  std::int32_t Convert(const std::string& utf8, TextEncoding chosen, FailureReason& failure);

  // Whether the text has a form in `encoding` (not kAuto).
  bool HeldIn(TextEncoding encoding) const { return m_bytes[Index(encoding)].has_value(); }
  // Its bytes in `encoding` up to its first zero character (a zero byte, or a
  // zero unit in UTF-16), as a search text ends. Requires HeldIn.
  std::string_view Pattern(TextEncoding encoding) const;
  // All its bytes in `encoding`, those from the first zero character on
  // turned to zeros, as a replacement is written. Requires HeldIn.
  std::string_view Replacement(TextEncoding encoding) const;

 private:
  static std::size_t Index(TextEncoding encoding);
  std::array<std::optional<std::string>, 4> m_bytes;  // by Index
  std::array<std::size_t, 4> m_patternSize{};
};

}  // namespace quillbrook
