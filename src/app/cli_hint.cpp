#include "app/cli_hint.h"

#include <new>
#include <optional>

#include "app/terminal_text.h"
#include "app/words.h"
#include "codepage/codepage.h"
#include "engine/result_codes.h"

namespace quillbrook::cli {

bool Utf8HintMayApply(const std::string& text, bool encodingChosen) {
  if (encodingChosen) return false;
  try {
    const std::optional<std::string> ansi = codepage::ToAnsi(text);
    return !ansi || *ansi != text;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string Utf8Hint(const std::string& shown, std::int64_t result, std::int64_t asUtf8, Language language) {
  if (result != kNotFound || asUtf8 <= 0) return {};
  try {
    return "quillbrook-cli: " +
           Fill(Tr(language, "%1: not found as code page 932; found %2 times as UTF-8 (try --encoding utf-8)"),
                {QuotedName(shown), std::to_string(asUtf8)}) +
           "\n";
  } catch (const std::bad_alloc&) {
    return {};  // a hint, not a result: the count's report stands without it
  }
}

}  // namespace quillbrook::cli
