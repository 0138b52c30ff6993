/*
 * Builds the extra line a count that found nothing can print when the text is present in another
 * encoding. HintMayApply says whether the user's encoding setting leaves room for the hint.
 * HintCount shapes the second count for a given text. EncodingHint turns that count's outcome into
 * one "quillbrook-cli: " line, or into nothing.
 */
#include "app/cli_hint.h"

#include <algorithm>
#include <new>

#include "app/terminal_text.h"
#include "app/words.h"
#include "engine/result_codes.h"

namespace quillbrook::cli {

bool HintMayApply(TextEncoding encoding, bool encodingChosen) {
  // True for the default code page 932 when no encoding was named, and for an explicit auto; any
  // other named encoding rules the hint out.
  return !encodingChosen || encoding == TextEncoding::kAuto;
}

ClsMemFile::CountIfNone HintCount(const std::string& text) {
  // The cast matters where char is signed: a byte such as 0x82 would read as negative and pass as
  // ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  ClsMemFile::CountIfNone second;
  // Clearing the encoding leaves the byte-order mark as the only way to choose one, so "abc" is
  // counted again only behind a mark.
  if (ascii) second.encoding.reset();
  second.markChooses = true;
  return second;
}

std::string EncodingHint(const std::string& shown, std::int64_t result, const ClsMemFile::CountIfNone& second,
                         TextEncoding encoding, Language language) {
  // A non-positive hit count covers both a second count that found nothing and one that was not
  // made.
  if (result != kNotFound || second.hits <= 0) return {};
  try {
    const std::string name = QuotedName(shown);
    const std::string times = std::to_string(second.hits);
    std::string line;
    // Auto gets its own wording because it chose code page 932 on its own, after finding the file
    // not UTF-8 throughout.
    if (second.counted == TextEncoding::kUtf8) {
      line = Fill(Tr(language, encoding == TextEncoding::kAuto
                                   ? "%1: not found as code page 932 (auto: not UTF-8 throughout); found %2 times as "
                                     "UTF-8 (try --encoding utf-8)"
                                   : "%1: not found as code page 932; found %2 times as UTF-8 (try --encoding utf-8)"),
                  {name, times});
    } else if (encoding != TextEncoding::kAuto && (second.counted == TextEncoding::kUtf16Le ||
                                                   second.counted == TextEncoding::kUtf16Be)) {
      // Only a mark chooses UTF-16 here, and auto follows the mark.
      line = Fill(Tr(language, "%1: not found as code page 932; found %2 times as %3 behind its byte-order mark (try "
                               "--encoding auto)"),
                  {name, times, second.counted == TextEncoding::kUtf16Le ? "UTF-16LE" : "UTF-16BE"});
    } else {
      // Auto already follows a byte-order mark, so UTF-16 found under auto gives no hint, and
      // neither does any other encoding.
      return {};
    }
    return "quillbrook-cli: " + line + "\n";
  } catch (const std::bad_alloc&) {
    return {};  // a hint, not a result: the count's report stands without it
  }
}

}  // namespace quillbrook::cli
