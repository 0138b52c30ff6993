/*
 * Picks the user's language from locale variables, parses the compiled-in Japanese .po text into a
 * map once, looks English strings up in it and fills numbered placeholders. ParseCatalog reads
 * line by line, gathering a msgid, its msgstr and their continuation lines, and stores the pair
 * when the entry ends; Tr falls back to the English text for anything not found.
 */
#include "app/words.h"

#include <cstddef>
#include <vector>

namespace quillbrook::cli {

extern const std::string_view kJapanesePo;  // catalog_ja.cpp, made by the build from po/ja.po

namespace {

bool Set(const char* value) { return value != nullptr && value[0] != '\0'; }

// The text of one quoted .po string, its escapes undone; false when `line`
// is not one.
bool Unquote(std::string_view line, std::string& text) {
  // The text runs from the first to the last quote on the line, so quotes in between count as
  // text; a line with a single quote is refused.
  const std::size_t open = line.find('"');
  const std::size_t close = line.rfind('"');
  if (open == std::string_view::npos || close == open) return false;
  for (std::size_t i = open + 1; i < close; ++i) {
    char c = line[i];
    // A backslash just before the closing quote has nothing to escape and is kept as a backslash.
    if (c == '\\' && i + 1 < close) {
      switch (line[++i]) {
        case 'n': c = '\n'; break;
        case 't': c = '\t'; break;
        case 'r': c = '\r'; break;
        default: c = line[i]; break;  // \" and \\ stand for themselves
      }
    }
    text += c;
  }
  return true;
}

}  // namespace

Language LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    // Only the first set variable decides: LC_ALL=C with LANG=ja_JP gives English.
    if (Set(value)) return std::string_view(value).substr(0, 2) == "ja" ? Language::kJapanese : Language::kEnglish;
  }
  return Language::kEnglish;
}

Catalog ParseCatalog(std::string_view po) {
  Catalog catalog;
  enum class Part { kNone, kId, kText } part = Part::kNone;
  std::string id, text;
  bool fuzzy = false;          // the entry being read is marked fuzzy
  bool nextIsFuzzy = false;    // a "#, fuzzy" line before the next msgid
  auto finish = [&] {
    // The header entry has an empty msgid and is dropped here, as is an untranslated entry with an
    // empty msgstr.
    if (part == Part::kText && !id.empty() && !text.empty() && !fuzzy) catalog.emplace(id, text);
    part = Part::kNone;
    id.clear();
    text.clear();
  };
  while (!po.empty()) {
    const std::size_t end = po.find('\n');
    std::string_view line = po.substr(0, end);
    po.remove_prefix(end == std::string_view::npos ? po.size() : end + 1);
    // A CR before the line feed is dropped, so a file with CR LF lines parses the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("msgid ", 0) == 0) {
      finish();
      fuzzy = nextIsFuzzy;
      nextIsFuzzy = false;
      part = Part::kId;
      Unquote(line, id);
    } else if (line.rfind("msgstr ", 0) == 0 && part == Part::kId) {
      part = Part::kText;
      Unquote(line, text);
    } else if (!line.empty() && line.front() == '"' && part != Part::kNone) {
      Unquote(line, part == Part::kId ? id : text);
    } else {
      // A comment or a blank line ends the entry before it.
      finish();
      // The fuzzy mark waits in nextIsFuzzy until the next msgid line moves it into fuzzy.
      if (line.rfind("#,", 0) == 0 && line.find("fuzzy") != std::string_view::npos) nextIsFuzzy = true;
    }
  }
  finish();
  return catalog;
}

const Catalog& JapaneseCatalog() {
  // Parsed on first use; C++ initializes a function's static once, even when several threads call
  // at once.
  static const Catalog catalog = ParseCatalog(kJapanesePo);
  return catalog;
}

std::string_view Tr(Language language, std::string_view english) {
  if (language != Language::kJapanese) return english;
  const Catalog& catalog = JapaneseCatalog();
  const auto found = catalog.find(english);
  // The view points into the static catalog, so it stays valid for the rest of the program's run.
  return found == catalog.end() ? english : std::string_view(found->second);
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  const std::vector<std::string_view> list(values);
  std::string filled;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A trailing '%', or one before anything but '%' or a number with a value, is copied as it
    // stands: Fill("%1 of %3", {"a", "b"}) gives "a of %3".
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char next = pattern[i + 1];
      if (next == '%') {
        filled += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < list.size()) {
        filled += list[static_cast<std::size_t>(next - '1')];
        ++i;
        continue;
      }
    }
    filled += pattern[i];
  }
  return filled;
}

}  // namespace quillbrook::cli
