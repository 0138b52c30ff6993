#include "app/cli_hint.h"

#include <new>
#include <optional>

#include "app/terminal_text.h"
#include "app/words.h"
#include "codepage/codepage.h"
#include "engine/ClsMemFile.h"

namespace quillbrook::cli {

std::string Utf8Hint(const std::string& shown, const std::string& path, const std::string* bytes,
                     const std::string& text, std::int64_t result, bool encodingChosen, Language language) {
  if (result != kNotFound || encodingChosen) return {};
  try {
    const std::optional<std::string> ansi = codepage::ToAnsi(text);
    if (ansi && *ansi == text) return {};
    ClsMemFile engine;
    engine.SetTextEncoding(TextEncoding::kUtf8);
    const std::int64_t asUtf8 = bytes ? engine.GetHitCountOf(*bytes, text) : engine.GetHitCount(path, text);
    if (asUtf8 <= 0) return {};
    return "quillbrook-cli: " +
           Fill(Tr(language, "%1: not found as code page 932; found %2 times as UTF-8 (try --encoding utf-8)"),
                {QuotedName(shown), std::to_string(asUtf8)}) +
           "\n";
  } catch (const std::bad_alloc&) {
    return {};  // a hint, not a result: the count's report stands without it
  }
}

}  // namespace quillbrook::cli
