/*
 * Turns a UTF-8 text into its byte forms in each encoding a call may meet, and reads a file's
 * encoding and text start from its head. FormOf settles kAuto by byte-order mark, then by UTF-8
 * classification, else code page 932, and LayoutOf gives the search its matching layout. Convert
 * fills one slot per encoding, chosen by Index, with the whole text zeroed from its first zero
 * character and the pattern length up to it. Pattern and Replacement read those slots back.
 */
#include "engine/file_text.h"

#include <algorithm>

#include "codepage/codepage.h"
#include "codepage/utf16.h"

namespace quillbrook {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// The order Convert tries encodings in; each has its own slot through Index.
constexpr TextEncoding kConcrete[] = {TextEncoding::kCodePage932, TextEncoding::kUtf8, TextEncoding::kUtf16Le,
                                      TextEncoding::kUtf16Be};

bool IsUtf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16Le || encoding == TextEncoding::kUtf16Be;
}

// Bytes before the first zero character: a zero byte, or in UTF-16 a zero unit.
std::size_t BeforeFirstZero(std::string_view bytes, TextEncoding encoding) {
  // find gives npos when there is no zero byte; min turns that into the whole size.
  if (!IsUtf16(encoding)) return std::min(bytes.find('\0'), bytes.size());
  // Steps by whole units from offset 0, so an odd trailing byte is never tested. For example, LE
  // bytes "A\0\0\0" miss at i=0 and return 2 at i=2.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
  }
  return bytes.size();
}

}  // namespace

std::optional<TextEncoding> EncodingOfMark(std::string_view bytes) {
  // substr clips to the bytes there, so a file shorter than a mark compares unequal instead of
  // reading past its end.
  const auto marked = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (marked(kUtf8Mark)) return TextEncoding::kUtf8;
  if (marked(kUtf16LeMark)) return TextEncoding::kUtf16Le;
  if (marked(kUtf16BeMark)) return TextEncoding::kUtf16Be;
  return std::nullopt;
}

TextForm FormOf(std::string_view bytes, TextEncoding chosen) {
  const auto marked = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  switch (chosen) {
    case TextEncoding::kAuto:
      // Recursing with the marked encoding makes the mark's length the text's start.
      if (const std::optional<TextEncoding> encoding = EncodingOfMark(bytes)) return FormOf(bytes, *encoding);
      if (codepage::ClassifyText(bytes) == codepage::Utf8Text::kUtf8) return {TextEncoding::kUtf8, 0};
      return {TextEncoding::kCodePage932, 0};
    case TextEncoding::kUtf8:
      // A chosen UTF-8 skips its mark only when one is there: a file opening EF BB BF starts at 3,
      // others at 0.
      return {chosen, marked(kUtf8Mark) ? kUtf8Mark.size() : 0};
    case TextEncoding::kUtf16Le:
      return {chosen, marked(kUtf16LeMark) ? kUtf16LeMark.size() : 0};
    case TextEncoding::kUtf16Be:
      return {chosen, marked(kUtf16BeMark) ? kUtf16BeMark.size() : 0};
    case TextEncoding::kCodePage932:
      break;
  }
  // Code page 932 has no mark, so its text always starts at 0.
  return {TextEncoding::kCodePage932, 0};
}

search::Layout LayoutOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return search::Layout::kUtf8;
    case TextEncoding::kUtf16Le:
    case TextEncoding::kUtf16Be:
      return search::Layout::kUtf16;
    case TextEncoding::kCodePage932:
    case TextEncoding::kAuto:
      break;
  }
  return search::Layout::kCodePage932;
}

std::size_t FileText::Index(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return 1;
    case TextEncoding::kUtf16Le:
      return 2;
    case TextEncoding::kUtf16Be:
      return 3;
    case TextEncoding::kCodePage932:
    case TextEncoding::kAuto:
      break;
  }
  // Code page 932 and kAuto share slot 0.
  return 0;
}

std::int32_t FileText::Convert(const std::string& utf8, TextEncoding chosen, FailureReason& failure) {
  for (const TextEncoding encoding : kConcrete) {
    // A chosen encoding converts only itself; kAuto tries all four.
    if (chosen != TextEncoding::kAuto && chosen != encoding) continue;
    std::optional<std::string> bytes;
    switch (encoding) {
      case TextEncoding::kCodePage932: {
        codepage::AnsiCodePage converter;
        std::optional<codepage::Unheld> unheld;
        bytes = converter.ToAnsi(utf8, &unheld);
        if (!bytes) {
          failure = FailureReason::kNoConverter;  // an error, never a fallback
          return kCannotOpen;
        }
        // A character the code page lacks leaves no form at all.
        if (unheld) bytes.reset();  // never searched for or written as "?"
        break;
      }
      case TextEncoding::kUtf8:
        if (codepage::IsValidUtf8(utf8)) bytes = utf8;
        break;
      case TextEncoding::kUtf16Le:
        bytes = codepage::ToUtf16Bytes(utf8, codepage::ByteOrder::kLittleEndian);
        break;
      case TextEncoding::kUtf16Be:
        bytes = codepage::ToUtf16Bytes(utf8, codepage::ByteOrder::kBigEndian);
        break;
      case TextEncoding::kAuto:
        break;
    }
    // An encoding without a form leaves its slot as an earlier call left it.
    if (!bytes) continue;
    const std::size_t index = Index(encoding);
    // For UTF-8 "ab\0c" the pattern size is 2 and the stored bytes become "ab\0\0", so the
    // replacement keeps its four bytes.
    m_patternSize[index] = BeforeFirstZero(*bytes, encoding);
    std::fill(bytes->begin() + static_cast<std::ptrdiff_t>(m_patternSize[index]), bytes->end(), '\0');
    m_bytes[index] = std::move(bytes);
  }
  // Refused now when no encoding in question holds it; with kAuto and a form
  // in some of them, the file's head decides.
  for (const TextEncoding encoding : kConcrete) {
    // HeldIn sees slots from earlier calls too, so a form made before also lets this call pass.
    if ((chosen == TextEncoding::kAuto || chosen == encoding) && HeldIn(encoding)) return 0;
  }
  return kTextOutsideCodePage;
}

std::string_view FileText::Pattern(TextEncoding encoding) const {
  const std::size_t index = Index(encoding);
  return std::string_view(*m_bytes[index]).substr(0, m_patternSize[index]);
}

// Unlike Pattern, this returns the full stored bytes, zeroed tail included.
std::string_view FileText::Replacement(TextEncoding encoding) const { return *m_bytes[Index(encoding)]; }

}  // namespace quillbrook
