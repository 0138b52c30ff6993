// The user's language on Windows: LC_ALL, LC_MESSAGES or LANG when one is
// set, as programs of MSYS2 and Git for Windows read it; else the language
// of the user interface.
#include <windows.h>

#include <cstdlib>

#include "app/words.h"

namespace quillbrook::cli {

Language UserLanguage() {
  const char* lcAll = std::getenv("LC_ALL");
  const char* lcMessages = std::getenv("LC_MESSAGES");
  const char* lang = std::getenv("LANG");
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && value[0] != '\0') return LanguageOfLocale(lcAll, lcMessages, lang);
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese : Language::kEnglish;
}

}  // namespace quillbrook::cli
