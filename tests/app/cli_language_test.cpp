// The command line's own words in one language per user: Japanese under a
// Japanese locale, English under any other; the result messages are the
// window's Japanese texts in every language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/words.h"
#include "cli_test.h"

namespace quillbrook::cli_test {
namespace {

using cli::Language;

// ---- The catalog's reader ----------------------------------------------------

struct CatalogCase {
  // The row's label; with no name generator in the instantiation, it shows up only through
  // PrintTo.
  const char* name;
  // Catalog text in the gettext .po layout, handed whole to cli::ParseCatalog.
  const char* po;
  // The pairs the reader must return, English key to translation, compared with the whole result,
  // so anything extra or missing fails.
  cli::Catalog expected;
};

// gtest calls this overload to print a parameter, so a failing row is reported by its name instead
// of by the struct's bytes.
void PrintTo(const CatalogCase& c, std::ostream* os) { *os << c.name; }

class ParseCatalog : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(ParseCatalog, ReadsWhatGettextWould) { EXPECT_EQ(cli::ParseCatalog(GetParam().po), GetParam().expected); }

// In StringsContinued the quoted lines after an empty msgid join, so "one " and "two\n" give the
// key "one two\n"; in StrayTextIgnored the string and msgstr before any msgid leave no entry; a
// fuzzy flag drops only the entry it stands on, while c-format keeps its entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCatalog,
    ::testing::Values(
        CatalogCase{"OneEntry", "msgid \"cat\"\nmsgstr \"猫\"\n", {{"cat", "猫"}}},
        CatalogCase{"HeaderLeftOut", "msgid \"\"\nmsgstr \"Language: ja\\n\"\n\nmsgid \"a\"\nmsgstr \"あ\"\n",
                    {{"a", "あ"}}},
        CatalogCase{"StringsContinued",
                    "msgid \"\"\n\"one \"\n\"two\\n\"\nmsgstr \"\"\n\"一\"\n\"二\\n\"\n",
                    {{"one two\n", "一二\n"}}},
        CatalogCase{"EscapesUndone", "msgid \"say \\\"hi\\\"\\t\\\\\"\nmsgstr \"「hi」\"\n",
                    {{"say \"hi\"\t\\", "「hi」"}}},
        CatalogCase{"EmptyTranslationLeftOut", "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"b\"\nmsgstr \"び\"\n", {{"b", "び"}}},
        CatalogCase{"FuzzyLeftOut", "#, fuzzy\nmsgid \"a\"\nmsgstr \"あ\"\n\nmsgid \"b\"\nmsgstr \"び\"\n",
                    {{"b", "び"}}},
        CatalogCase{"FormatFlagKept", "#, c-format\nmsgid \"a\"\nmsgstr \"あ\"\n", {{"a", "あ"}}},
        CatalogCase{"CrLfLines", "# note\r\nmsgid \"a\"\r\nmsgstr \"あ\"\r\n", {{"a", "あ"}}},
        CatalogCase{"NoFinalLineFeed", "msgid \"a\"\nmsgstr \"あ\"", {{"a", "あ"}}},
        CatalogCase{"StrayTextIgnored", "\"lost\"\nmsgstr \"x\"\nmsgid \"a\"\nmsgstr \"あ\"\n", {{"a", "あ"}}}));

// ---- Which language ----------------------------------------------------------------

struct LocaleCase {
  // Values of LC_ALL, LC_MESSAGES and LANG in the order they are consulted; nullptr means the
  // variable is not set.
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  Language expected;
};

TEST(LanguageOfLocale, TheFirstVariableSetDecides) {
  // In {nullptr, "C", "ja_JP.UTF-8"}, LC_MESSAGES is the first set variable, so "C" gives English
  // even though LANG is Japanese; "jv_ID" shows that the language part must be "ja", not merely
  // start with "j".
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, Language::kEnglish},
      {nullptr, nullptr, "ja_JP.UTF-8", Language::kJapanese},
      {nullptr, nullptr, "ja", Language::kJapanese},
      {nullptr, nullptr, "ja_JP.eucJP", Language::kJapanese},
      {nullptr, nullptr, "C.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "en_US.UTF-8", Language::kEnglish},
      {nullptr, nullptr, "jv_ID", Language::kEnglish},  // Javanese: not "ja"
      {"", "", "ja_JP.UTF-8", Language::kJapanese},      // empty is unset
      {nullptr, "C", "ja_JP.UTF-8", Language::kEnglish},
      {nullptr, "ja_JP.UTF-8", "C.UTF-8", Language::kJapanese},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", Language::kEnglish},
      {"ja_JP.UTF-8", "C", "C", Language::kJapanese},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
                                      << (c.lang ? c.lang : "-"));
    EXPECT_EQ(cli::LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected);
  }
}

TEST(Fill, PutsTheValuesInTheirPlaces) {
  // %N takes the Nth value, counting from one, in any order, so "%2 は %1" with a and b gives "b は
  // a"; %% gives one percent sign.
  EXPECT_EQ(cli::Fill("%1: %2", {"a", "b"}), "a: b");
  EXPECT_EQ(cli::Fill("%2 は %1", {"a", "b"}), "b は a");
  EXPECT_EQ(cli::Fill("100%% %1", {"x"}), "100% x");
  EXPECT_EQ(cli::Fill("%1%1", {"ab"}), "abab");
  // A placeholder past the last value, and a lone trailing %, are copied as they stand.
  EXPECT_EQ(cli::Fill("%3 stays", {"a"}), "%3 stays");  // no third value
  EXPECT_EQ(cli::Fill("ends in %", {}), "ends in %");
  // Values are inserted once and never scanned again, so a value of "%2" stays literal.
  EXPECT_EQ(cli::Fill("%1", {"%2"}), "%2");  // a value is never read again
}

// ---- The Japanese catalog ----------------------------------------------------------

std::multiset<std::string> Placeholders(const std::string& text) {
  // A multiset, so repeats count: "%1 and %1" holds %1 twice and differs from a text that holds it
  // once.
  std::multiset<std::string> found;
  const std::regex placeholder("%[1-9]");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

TEST(JapaneseCatalog, EveryEntryKeepsItsPlaceholdersAndLineBreaks) {
  const cli::Catalog& catalog = cli::JapaneseCatalog();
  // More than twenty entries, so an empty or barely loaded catalog cannot pass the loop below by
  // leaving it nothing to check.
  ASSERT_GT(catalog.size(), 20u);
  for (const auto& [english, japanese] : catalog) {
    SCOPED_TRACE(english);
    EXPECT_EQ(Placeholders(japanese), Placeholders(english));
    EXPECT_NE(japanese, english);
    // A trailing line feed must match, or a message would run into the next line or gain a blank
    // one.
    EXPECT_EQ(english.back() == '\n', japanese.back() == '\n');
  }
}

// What the command line prints of its own in Japanese holds no English
// word: only the program's name, its commands and options, and the names
// of code pages, encodings and character sets and of those who made them
// stay in Latin letters.
void ExpectNoEnglish(const std::string& text) {
  // The Latin words allowed to stay: command, option and encoding names and the like, plus DIR,
  // which replaces the temporary directory's path in the checked text.
  static const std::set<std::string> kept = {"quillbrook", "cli",   "count",    "replace", "practice", "help",
                                             "version",    "quiet", "UTF",      "utf",     "auto",     "recursive",
                                             "jobs",       "place", "encoding", "frob",    "none",     "txt",
                                             "DIR",        "ASCII", "Shift",    "JIS",     "shift",    "jis",
                                             "sjis",       "windows", "Windows", "NEC",    "IBM",      "files",
                                             "with",       "matches", "total",    "include", "exclude",  "dir"};
  // Only runs of three or more letters count, so option letters such as -q or -E and codes like
  // "ja" are never flagged.
  const std::regex word("[A-Za-z]{3,}");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(kept.count(it->str())) << "English word \"" << it->str() << "\" in:\n" << text;
  }
}

// Runs cli::Run in this process with the language forced, so the output does not depend on the
// test's own locale variables.
Outcome RunIn(Language language, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Outcome outcome;
  outcome.status = cli::Run(args, out, err, language);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

TEST(JapaneseWords, HelpUsageErrorsAndCauseLinesAreWhollyJapanese) {
  qbt::TempDir dir;
  // The hints (UTF-16 behind a mark; UTF-8 where auto read code page 932)
  // and the line that says why auto read a file as code page 932.
  qbt::WriteBytes(dir / "u16.txt", "\xFF\xFE\x2B\x73");  // 猫
  // Valid UTF-8 for 猫 followed by 0xFF, so auto falls back to code page 932 and prints its cause
  // line and the UTF-8 hint.
  qbt::WriteBytes(dir / "u8.txt", "\xE7\x8C\xAB\xFF");  // 猫, then a byte no UTF-8 has
  qbt::WriteBytes(dir / "a7.txt", "plain");
  struct Case {
    std::vector<std::string> args;
    bool ownWordsOnly;  // nothing reaches the engine: every line is the command line's own
  };
  // Rows marked false reach the engine, whose result message is the window's Japanese text under
  // either language, so for them only lines that start with "quillbrook-cli: " are checked.
  const Case cases[] = {
      {{"--help"}, true},
      {{}, true},
      {{"frob"}, true},
      {{"count", "x"}, true},
      {{"count", dir / "x.txt", ""}, true},
      {{"count", dir / "x.txt", "\xff"}, true},
      {{"replace", "x"}, true},
      {{"practice"}, true},
      {{"count", "--include"}, true},
      {{"replace", "--total", "a", "b", "c", "d"}, true},
      {{"count", dir / "none.txt", "ab"}, false},
      {{"count", dir / "u16.txt", "猫"}, false},
      {{"count", "-E", "auto", dir / "u8.txt", "猫"}, false},
      {{"count", "-E", "auto", dir / "a7.txt", "\U0001F600"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0] + " with " + std::to_string(c.args.size()));
    const Outcome japanese = RunIn(Language::kJapanese, c.args);
    const Outcome english = RunIn(Language::kEnglish, c.args);
    // The language changes only the words: the status must match, and the combined output must
    // differ, which shows that each row prints something the language governs.
    EXPECT_EQ(japanese.status, english.status);
    EXPECT_NE(japanese.out + japanese.err, english.out + english.err);
    std::string own;
    std::istringstream lines(japanese.out + japanese.err);
    for (std::string line; std::getline(lines, line);) {
      if (c.ownWordsOnly || line.rfind("quillbrook-cli: ", 0) == 0) own += line + "\n";
    }
    // Each occurrence of the temporary path becomes DIR, since the path may hold letters that
    // would count as English words.
    for (std::size_t at = own.find(dir.path()); at != std::string::npos; at = own.find(dir.path()))
      own.replace(at, dir.path().size(), "DIR");
    ExpectNoEnglish(own);
  }
}

// ---- The real executable under each locale -------------------------------------------

struct LocaleRun {
  const char* lang;
  Language language;
};

void PrintTo(const LocaleRun& r, std::ostream* os) { *os << r.lang; }

class UnderLocale : public ::testing::TestWithParam<LocaleRun> {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    // LANG decides: the variables before it are unset.
    qbt::ScopedVariable lcAll("LC_ALL", std::nullopt), lcMessages("LC_MESSAGES", std::nullopt);
    qbt::ScopedVariable lang("LANG", std::string(GetParam().lang));
    return RunExecutable(args, streams.path());
  }
  qbt::TempDir dir;
  qbt::TempDir streams;
};

TEST_P(UnderLocale, TheHelpIsInTheLocalesLanguage) {
  const Outcome run = Run({"--help"});
  EXPECT_EQ(run.status, cli::kExitDone);
  // The help must equal the in-process help for the expected language, so the locale alone chooses
  // it.
  EXPECT_EQ(run.out, RunIn(GetParam().language, {"--help"}).out);
  EXPECT_EQ(run.err, "");
}

TEST_P(UnderLocale, AUsageErrorIsInTheLocalesLanguage) {
  const Outcome run = Run({"frob"});
  EXPECT_EQ(run.status, cli::kExitTrouble);
  EXPECT_EQ(run.out, "");
  // Takes everything up to and including the first line feed; with none, find gives npos, adding
  // one wraps to zero, first is empty and the check fails.
  const std::string first = run.err.substr(0, run.err.find('\n') + 1);
  EXPECT_EQ(first, GetParam().language == Language::kJapanese ? "quillbrook-cli: コマンド 'frob' はありません\n"
                                                              : "quillbrook-cli: unknown command 'frob'\n");
  EXPECT_EQ(run.err, RunIn(GetParam().language, {"frob"}).err);
}

TEST_P(UnderLocale, TheCauseLineIsInTheLocalesLanguageAndTheMessageIsTheWindows) {
  const std::string missing = dir / "none.txt";
  const Outcome run = Run({"count", missing, "ab"});
  EXPECT_EQ(run.status, cli::kExitTrouble);
  EXPECT_EQ(run.out, "-1\n");
  const std::string reason = GetParam().language == Language::kJapanese ? "ファイルがありません" : "no such file";
  // kOpenFailure filled with the path is the window's message and is the same in every locale;
  // only the cause line after it is localized.
  EXPECT_EQ(run.err, Fill(kOpenFailure, {{"src", missing}}) + "quillbrook-cli: " + missing + ": " + reason + "\n");
}

TEST_P(UnderLocale, TheResultMessagesAreTheSameInEveryLanguage) {
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "xabyab");
  const Outcome run = Run({"count", file, "ab"});
  EXPECT_EQ(run.status, cli::kExitDone);
  EXPECT_EQ(run.out, "2\n");
  // Compared with an English in-process run: under the Japanese locale too, the result message
  // must be the window's text.
  EXPECT_EQ(run.err, RunIn(Language::kEnglish, {"count", file, "ab"}).err);
}

TEST_P(UnderLocale, TheHintIsInTheLocalesLanguage) {
  const std::string file = dir / "utf8.txt";
  qbt::WriteBytes(file, "\xE7\x8C\xAB\n");  // 猫 as UTF-8
  const Outcome run = Run({"count", file, "猫"});
  EXPECT_EQ(run.status, cli::kExitNotFound);
  EXPECT_EQ(run.out, "0\n");
  const std::string hint =
      GetParam().language == Language::kJapanese
          ? "quillbrook-cli: " + file +
                ": コードページ 932 としては見つかりません。UTF-8 としては 1 個見つかりました (--encoding utf-8 "
                "を試してください)\n"
          : "quillbrook-cli: " + file + ": not found as code page 932; found 1 times as UTF-8 (try --encoding utf-8)\n";
  // Guards the substr calls below, which would throw if the error were shorter than the hint.
  ASSERT_GE(run.err.size(), hint.size());
  EXPECT_EQ(run.err.substr(run.err.size() - hint.size()), hint);
  // The window's message before it is the same in every language.
  EXPECT_EQ(run.err.substr(0, run.err.size() - hint.size()),
            RunIn(Language::kJapanese, {"count", file, "猫"}).err.substr(0, run.err.size() - hint.size()));
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderLocale,
                         ::testing::Values(LocaleRun{"ja_JP.UTF-8", Language::kJapanese},
                                           LocaleRun{"C.UTF-8", Language::kEnglish},
                                           LocaleRun{"en_US.UTF-8", Language::kEnglish}),
                         [](const auto& info) {
                           // gtest test names may hold only letters, digits and underscores, so
                           // "ja_JP.UTF-8" becomes "ja_JP_UTF_8".
                           std::string name = info.param.lang;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace quillbrook::cli_test
