// The command line's own words in the user's language: English as the code
// writes them, or Japanese from the catalog the build compiles in
// (po/ja.po, gettext's format). The result messages are the window's
// Japanese texts in every language; they are never looked up here.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace quillbrook::cli {

enum class Language { kEnglish, kJapanese };

// The language of a POSIX locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty; Japanese when it starts with "ja". Null for an
// unset variable.
Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The user's language as the platform tells it: the locale's variables on
// POSIX, the user interface language on Windows (language_*.cpp).
Language UserLanguage();

// `english` in `language`: its translation from the catalog, else itself.
std::string_view Tr(Language language, std::string_view english);

// `pattern` with %1, %2, ... replaced by the values in turn; "%%" is "%".
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

using Catalog = std::map<std::string, std::string, std::less<>>;
// A catalog in gettext's .po format: each msgid with a msgstr that is not
// empty, the header and fuzzy entries left out.
Catalog ParseCatalog(std::string_view po);
// The Japanese catalog compiled in.
const Catalog& JapaneseCatalog();

}  // namespace quillbrook::cli
