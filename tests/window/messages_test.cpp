// Every message text, byte for byte: the window and the command line show
// these words, and a changed blank, quote or line break is a visible fault.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "window/messages.h"

namespace {

using namespace std::string_literals;
namespace messages = quillbrook::messages;

// One row of a byte-for-byte table: `actual` is built by the message function when the table is
// constructed, `expected` is the literal it must equal, and `name` labels the row in failure
// output.
struct MessageCase {
  std::string name;
  std::string actual;
  std::string expected;
};

// Each message uses "\r\n" line breaks, and a blank line is "\r\n\r\n". The texts passed in
// (paths, search and replacement strings) are copied in as given, with no escaping of quotes and
// no digit grouping of counts. For example, 1234567 shows as "1234567個", and the search text ` "あ"
// ` ends up inside a second pair of quotes.
TEST(Messages, EveryMessageHasItsExactBytes) {
  // An ASCII path, used where only the surrounding text is under test.
  const std::string path = "/home/user/Test.txt";
  // A path with multibyte UTF-8 characters, to show that non-ASCII bytes of a path reach the
  // message unchanged.
  const std::string japanesePath = "/tmp/日本語/テスト.txt";
  // For TextOutsideCodePage, the third argument is {byte offset, byte length, code point} of the
  // refused character within the UTF-8 text. In "a\U0001F600", the emoji starts at byte 1 and is 4
  // bytes long. The code point prints as "U+" with at least four uppercase hex digits: 0xE9 gives
  // U+00E9 and 0x20BB7 gives U+20BB7. When the third field is 0xFFFFFFFF, the text shows "(バイト
  // 0xFF)", naming the raw byte instead of a code point. The last case's read-back uses the `s`
  // suffix so its embedded NULs stay in the string, and each NUL appears as "#" in 文字列②.
  const std::vector<MessageCase> cases = {
      {"OpenFailure", messages::OpenFailure(path),
       "ファイル /home/user/Test.txt を開くことが出来ませんでした。\r\n"
       "ファイルが存在しなかったり、ファイルが開かれている可能性があります。"},
      {"OpenFailureJapanesePath", messages::OpenFailure(japanesePath),
       "ファイル /tmp/日本語/テスト.txt を開くことが出来ませんでした。\r\n"
       "ファイルが存在しなかったり、ファイルが開かれている可能性があります。"},
      {"NotFound", messages::NotFound(path, "za"),
       "ファイル /home/user/Test.txt に\r\n"
       "検索文字列 \"za\" は存在しません。"},
      {"NotFoundTextAsTyped", messages::NotFound(path, " \"あ\" "),
       "ファイル /home/user/Test.txt に\r\n"
       "検索文字列 \" \"あ\" \" は存在しません。"},
      {"Found", messages::Found(path, "ab", 21),
       "ファイル /home/user/Test.txt に\r\n"
       "検索文字列 \"ab\" を21個、発見しました。"},
      {"FoundNoGrouping", messages::Found(japanesePath, "あい", 1234567),
       "ファイル /tmp/日本語/テスト.txt に\r\n"
       "検索文字列 \"あい\" を1234567個、発見しました。"},
      {"ReplaceSuccess", messages::ReplaceSuccess(path, "ab", "XYZ", 21, "/home/user/Test.out.txt"),
       "ファイル /home/user/Test.txt より\r\n"
       "文字列 \"ab\" を \"XYZ\" に、21個置換しました!!\r\n"
       "\r\n"
       "結果を /home/user/Test.out.txt に出力しました。"},
      {"ReplaceSuccessEmptyReplacement", messages::ReplaceSuccess(path, "ab", "", 11600, japanesePath),
       "ファイル /home/user/Test.txt より\r\n"
       "文字列 \"ab\" を \"\" に、11600個置換しました!!\r\n"
       "\r\n"
       "結果を /tmp/日本語/テスト.txt に出力しました。"},
      {"ReplaceSuccessJapaneseReplacement", messages::ReplaceSuccess(path, "ab", "①", 2, "/home/user/Test.out.txt"),
       "ファイル /home/user/Test.txt より\r\n"
       "文字列 \"ab\" を \"①\" に、2個置換しました!!\r\n"
       "\r\n"
       "結果を /home/user/Test.out.txt に出力しました。"},
      {"NotFoundJapanese", messages::NotFound(path, "かき"),
       "ファイル /home/user/Test.txt に\r\n"
       "検索文字列 \"かき\" は存在しません。"},
      {"TooManyHits", messages::TooManyHits(path, "a", 11600),
       "ファイル /home/user/Test.txt には\r\n"
       "検索文字列 \"a\" が 11600 個を超えて存在するため、置換しませんでした。\r\n"
       "\r\n"
       "一度に置換できるのは 11600 個までです。出力ファイルは作成も変更もしていません。"},
      {"CannotWrite", messages::CannotWrite("/home/user/Test.out.txt"),
       "結果をファイル /home/user/Test.out.txt に書き込むことが出来ませんでした。\r\n"
       "フォルダが存在しなかったり、書き込みが禁止されていたり、ファイルが開かれていたり、\r\n"
       "元のファイルと同じファイルである可能性があります。"},
      {"SourceChanged", messages::SourceChanged(path),
       "ファイル /home/user/Test.txt が置換の途中で変更されたため、置換しませんでした。\r\n"
       "出力ファイルは作成も変更もしていません。"},
      {"SourceChangedJapanesePath", messages::SourceChanged(japanesePath),
       "ファイル /tmp/日本語/テスト.txt が置換の途中で変更されたため、置換しませんでした。\r\n"
       "出力ファイルは作成も変更もしていません。"},
      {"OutputIncomplete", messages::OutputIncomplete("/home/user/Test.out.txt"),
       "結果をファイル /home/user/Test.out.txt に書き込む途中で失敗しました。\r\n"
       "出力ファイルの内容は不完全になっている可能性があります。"},
      {"NotSaved", messages::NotSaved("/home/user/Practice.txt"),
       "ファイル /home/user/Practice.txt を保存することが出来ませんでした。\r\n"
       "ディスクの空きが無かったり、ディスクに異常がある可能性があります。"},
      {"CountSearchOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kCountSearch, "a\U0001F600", {1, 4, 0x1F600}),
       "検索文字列 \"a\U0001F600\" の文字 \"\U0001F600\" (U+1F600) は\r\n"
       "コードページ 932 で表せないため、検索しませんでした。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      {"ReplaceSearchOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kReplaceSearch, "\u20AC", {0, 3, 0x20AC}),
       "検索文字列 \"\u20AC\" の文字 \"\u20AC\" (U+20AC) は\r\n"
       "コードページ 932 で表せないため、置換しませんでした。出力ファイルは作成も変更もしていません。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      {"ReplacementOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kReplacement, "caf\u00E9", {3, 2, 0xE9}),
       "置換文字列 \"caf\u00E9\" の文字 \"\u00E9\" (U+00E9) は\r\n"
       "コードページ 932 で表せないため、置換しませんでした。出力ファイルは作成も変更もしていません。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      {"PracticeHeadOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kPracticeHead, "\U00020BB7", {0, 4, 0x20BB7}),
       "書き込む文字列 \"\U00020BB7\" の文字 \"\U00020BB7\" (U+20BB7) は\r\n"
       "コードページ 932 で表せないため、書き込みませんでした。ファイルは変更していません。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      // A lone surrogate and a byte that is no UTF-8 show as the replacement
      // character, with the code point or the byte.
      {"LoneSurrogateOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kCountSearch, "a\xed\xa0\x80", {1, 3, 0xD800}),
       "検索文字列 \"a\xed\xa0\x80\" の文字 \"\uFFFD\" (U+D800) は\r\n"
       "コードページ 932 で表せないため、検索しませんでした。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      {"MalformedByteOutsideCodePage",
       messages::TextOutsideCodePage(messages::RefusedText::kCountSearch, "\xff", {0, 1, 0xFFFFFFFF}),
       "検索文字列 \"\xff\" の文字 \"\uFFFD\" (バイト 0xFF) は\r\n"
       "コードページ 932 で表せないため、検索しませんでした。\r\n"
       "\r\n"
       "ファイルの内容はコードページ 932 の文字として扱われます。"},
      {"NoConverter", messages::NoConverter(),
       "コードページ 932 の文字コード変換を読み込むことが出来ませんでした。\r\n"
       "開いているファイルが多すぎたり、システムの変換モジュールが無い可能性があります。"},
      {"ReadBackFailure", messages::ReadBackFailure("/home/user/Practice.txt"),
       "メモリマップドファイルとしての文字列出力は成功しましたが、\r\n"
       "ファイル /home/user/Practice.txt を開くことが出来ませんでした。\r\n"
       "\r\n"
       "不思議です。"},
      {"PracticeReportWorkedExample",
       messages::PracticeReport("/home/user/Practice.txt", messages::kPracticeText,
                                "012\0EfghijkLMN@@@@\0TUVWXYZ"s),
       "ファイル /home/user/Practice.txt に\r\n"
       "文字列①を出力し､そして文字列②に置換しました。\r\n"
       "\r\n"
       "文字列①：ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
       "文字列②：012#EfghijkLMN@@@@#TUVWXYZ\r\n"
       "\r\n"
       "[置換内容]\r\n"
       "(1)先頭１バイト目から３バイト目までを CopyMemory API関数で \"012\" に置換\r\n"
       "(2)\"FGHIJK\"を lStrStr API関数で検索し、FillMemory API関数で小文字に置換\r\n"
       "(3)14バイト目から18バイト目までを lstrncpy API関数で \"@\" に置換\r\n"
       "\r\n"
       "[備考]文字列② の # は NULL 文字です。\r\n"
       "        (1)と(3)のAPI関数を使用すると、置換文字列終端のNULLも含まれてしまいます。"},
  };
  // Every row is checked even after one fails, because EXPECT_EQ does not stop the test.
  for (const MessageCase& c : cases) {
    // SCOPED_TRACE attaches the row's name to any failure inside this iteration, so a mismatch
    // points to its row and not just to this line.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The report's line (1) counts the head's bytes in the file's code page: the
// count given beside the head must be what the conversion makes of it.
TEST(Messages, ThePracticeHeadsByteCountIsItsCodePageLength) {
  // The head text is converted to the file's code page. ToAnsi gives an empty optional when the
  // conversion fails.
  const std::optional<std::string> ansi = quillbrook::codepage::ToAnsi(messages::kPracticeHead.text);
  // ASSERT ends the test on failure, so the dereference below never reads an empty optional.
  ASSERT_TRUE(ansi.has_value());
  // The `bytes` field is what line (1) prints as its last byte. For the window head "012", the
  // conversion makes 3 bytes, which gives "３バイト目".
  EXPECT_EQ(messages::kPracticeHead.bytes, ansi->size());
}

// The practice report around its two texts, piece by piece; `line1` is the
// first line of the edits.
std::string ExpectedPracticeReport(
    const std::string& practiceText, const std::string& shown,
    const std::string& line1 = "(1)先頭１バイト目から３バイト目までを CopyMemory API関数で \"012\" に置換") {
  // Builds the expected report from pieces. Adjacent literals join at compile time, and the first
  // `+` with a std::string yields std::string. The path is fixed to match the parameterised tests.
  // The "､" after 出力し is the half-width form and must stay so.
  return "ファイル /p/Practice.txt に\r\n"
         "文字列①を出力し､そして文字列②に置換しました。\r\n\r\n"
         "文字列①：" +
         practiceText +
         "\r\n"
         "文字列②：" +
         shown +
         "\r\n\r\n"
         "[置換内容]\r\n" +
         line1 +
         "\r\n"
         "(2)\"FGHIJK\"を lStrStr API関数で検索し、FillMemory API関数で小文字に置換\r\n"
         "(3)14バイト目から18バイト目までを lstrncpy API関数で \"@\" に置換\r\n\r\n"
         "[備考]文字列② の # は NULL 文字です。\r\n"
         "        (1)と(3)のAPI関数を使用すると、置換文字列終端のNULLも含まれてしまいます。";
}

// Every zero character of the text read back shows as "#", and so does one
// of the text before the edits (the command line practises on any file);
// nothing else changes.
struct ZeroCase {
  // Used as the test's suffix in its name; it must be unique within the table.
  std::string name;
  // The text before the edits, passed as the report's 文字列①.
  std::string practiceText;
  // The text read back after the edits. Literals with NULs need the `s` suffix, or they would end
  // at the first NUL.
  std::string readBack;
  // The expected 文字列②: `readBack` with each NUL replaced by "#".
  std::string shown;
  // Set it only when `practiceText` itself holds NULs, e.g. "AB\0C" becomes "AB#C". Otherwise the
  // expected report repeats `practiceText` as is.
  std::string practiceShown = {};  // empty: the practice text as it is
};

// A plain parameterised fixture with no setup. Each ZeroCase becomes its own test.
class PracticeReportTest : public ::testing::TestWithParam<ZeroCase> {};

// The path, head and edit lines stay fixed here, so only the two texts can make a difference.
TEST_P(PracticeReportTest, ShowsZeroCharactersAsHash) {
  const ZeroCase& c = GetParam();
  // An empty `practiceShown` falls back to `practiceText`, matching the rule of the field's
  // default.
  EXPECT_EQ(messages::PracticeReport("/p/Practice.txt", c.practiceText, c.readBack),
            ExpectedPracticeReport(c.practiceShown.empty() ? c.practiceText : c.practiceShown, c.shown));
}

// "HashStaysHash" shows that an existing "#" is left alone, so a NUL and a "#" look the same in
// the report. "JapanesePracticeText" shows multibyte bytes pass through untouched. "EmptyReadBack"
// gives an empty 文字列② line. The name lambda uses each case's name, so gtest requires names made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PracticeReportTest,
    ::testing::Values(ZeroCase{"NoZero", "ABC", "ABC", "ABC"},
                      ZeroCase{"EmptyReadBack", "ABC", "", ""},
                      ZeroCase{"ZeroAtStartAndEnd", "ABC", "\0a\0"s, "#a#"},
                      ZeroCase{"ConsecutiveZeros", "ABC", "a\0\0\0b"s, "a###b"},
                      ZeroCase{"OnlyZeros", "ABC", "\0\0"s, "##"},
                      ZeroCase{"HashStaysHash", "ABC", "#\0#"s, "###"},
                      ZeroCase{"JapaneseAroundZero", "ABC", "あ\0い"s, "あ#い"},
                      ZeroCase{"WithLineBreaks", "ABC", "012\0E\r\nx\0"s, "012#E\r\nx#"},
                      ZeroCase{"PracticeTextShowsItsZerosToo", "AB\0C"s, "AB\0C"s, "AB#C", "AB#C"},
                      ZeroCase{"JapanesePracticeText", "あいうえおFGHIJKLMNOPQRSTU", "012\0うえおfghi@@@@\0OPQRSTU"s,
                               "012#うえおfghi@@@@#OPQRSTU"}),
    [](const auto& info) { return info.param.name; });

// Line (1) quotes the head that was written and the bytes it covers in the
// file's code page, in full-width digits; the window's head is the default.
struct HeadCase {
  // Used as the test's suffix in its name.
  std::string name;
  // The head text and its stated byte count. The report prints the count as given and does not
  // compute it, e.g. {"あい", 4} gives "４バイト目".
  messages::PracticeHead head;
  // The whole expected line (1). Each digit of the count is full-width, so 12 gives "１２".
  std::string line1;
};

// A plain parameterised fixture. Each HeadCase becomes its own test.
class PracticeHeadTest : public ::testing::TestWithParam<HeadCase> {};

// Only the head varies: the texts "ABC" and "012" are the same for every case, so just line (1)
// differs from the default report.
TEST_P(PracticeHeadTest, LineOneQuotesTheHeadAndItsBytes) {
  const HeadCase& c = GetParam();
  // "QuoteInHead" expects the head's quote unescaped inside the quotes.
  EXPECT_EQ(messages::PracticeReport("/p/Practice.txt", "ABC", "012", c.head),
            ExpectedPracticeReport("ABC", "012", c.line1));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PracticeHeadTest,
    ::testing::Values(
        HeadCase{"WindowHead", messages::kPracticeHead,
                 "(1)先頭１バイト目から３バイト目までを CopyMemory API関数で \"012\" に置換"},
        HeadCase{"SevenBytes", {"0123456", 7},
                 "(1)先頭１バイト目から７バイト目までを CopyMemory API関数で \"0123456\" に置換"},
        HeadCase{"JapaneseHead", {"あい", 4},
                 "(1)先頭１バイト目から４バイト目までを CopyMemory API関数で \"あい\" に置換"},
        HeadCase{"TwoDigits", {"abcdefghijkl", 12},
                 "(1)先頭１バイト目から１２バイト目までを CopyMemory API関数で \"abcdefghijkl\" に置換"},
        HeadCase{"QuoteInHead", {"a\"b", 3},
                 "(1)先頭１バイト目から３バイト目までを CopyMemory API関数で \"a\"b\" に置換"}),
    [](const auto& info) { return info.param.name; });

// A quote from a longer file's head ends in a mark with the bytes left out.
TEST(Messages, QuotedHeadMarksTheCutWithTheBytesLeftOut) {
  // When QuotedHead's second argument is 0, the head comes back whole. Otherwise "…（以下 N バイト省略）"
  // is appended, with N printed without grouping. An empty head yields only the mark, and the
  // head's own characters are never shortened.
  const std::vector<MessageCase> cases = {
      {"WholeFile", messages::QuotedHead("ABC", 0), "ABC"},
      {"Cut", messages::QuotedHead("ABC", 67107840), "ABC…（以下 67107840 バイト省略）"},
      {"OneByteLeft", messages::QuotedHead("あ", 1), "あ…（以下 1 バイト省略）"},
      {"EmptyHead", messages::QuotedHead("", 5), "…（以下 5 バイト省略）"},
  };
  // Same row-by-row check as the first test, with each row named in the trace.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// ---------------------------------------------------------------------------
// Every result of every command turned into its message, its kind (the
// window's icon) and its outcome (the command line's exit status). The texts
// themselves are pinned byte for byte above.

using quillbrook::FailureReason;
using messages::Kind;
using messages::Outcome;

// One command result: `actual` is what the command's outcome function returns, compared field by
// field against the expected text, kind and outcome.
struct OutcomeCase {
  std::string name;
  messages::Message actual;
  std::string text;
  Kind kind;
  Outcome outcome;
};

// gtest prints a parameter through PrintTo when a parameterised test fails. Printing the name
// keeps the output short, instead of a byte dump of the whole struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// The three fields are checked separately, so a wrong icon or exit status is reported even when
// the text matches.
TEST_P(OutcomeTest, GivesTheMessageItsKindAndOutcome) {
  const OutcomeCase& c = GetParam();
  EXPECT_EQ(c.actual.text, c.text);
  EXPECT_EQ(c.actual.kind, c.kind);
  EXPECT_EQ(c.actual.outcome, c.outcome);
}

// Namespace-scope values are defined above the instantiation that reads them. Within one file they
// are initialised in order, so they are ready when the values are built.
const std::string kSource = "/home/user/Test.txt";
const std::string kOutput = "/home/user/Test.out.txt";
// Built by the same function under test, so the "PracticeDone" row checks only that
// PracticeOutcome routes to the report with these texts; the report's bytes are pinned by the
// earlier tests.
const std::string kReport = messages::PracticeReport(kSource, "ABC", "012");
// The practice text and read-back for a successful practice run. They match the "ABC" and "012"
// passed to kReport.
const messages::PracticeReadBack kReadBack{"ABC", "012"};

INSTANTIATE_TEST_SUITE_P(
    EveryResultOfEveryCommand, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"CountCannotOpen", messages::CountOutcome(kSource, "ab", quillbrook::kCannotOpen),
                    messages::OpenFailure(kSource), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"CountNotFound", messages::CountOutcome(kSource, "ab", quillbrook::kNotFound),
                    messages::NotFound(kSource, "ab"), Kind::kWarning, Outcome::kNotFound},
        OutcomeCase{"CountFound", messages::CountOutcome(kSource, "ab", 21), messages::Found(kSource, "ab", 21),
                    Kind::kWarning, Outcome::kDone},
        OutcomeCase{"CountFoundBeyond32Bits", messages::CountOutcome(kSource, "ab", 5000000000),
                    messages::Found(kSource, "ab", 5000000000), Kind::kWarning, Outcome::kDone},
        OutcomeCase{"ReplaceDone",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", 21, FailureReason::kNone),
                    messages::ReplaceSuccess(kSource, "ab", "XYZ", 21, kOutput), Kind::kInformation,
                    Outcome::kDone},
        OutcomeCase{"ReplaceNotFound",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kNotFound,
                                             FailureReason::kNone),
                    messages::NotFound(kSource, "ab"), Kind::kWarning, Outcome::kNotFound},
        OutcomeCase{"ReplaceCannotOpen",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kCannotOpen,
                                             FailureReason::kNone),
                    messages::OpenFailure(kSource), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplaceSourceChanged",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kCannotOpen,
                                             FailureReason::kSourceChanged),
                    messages::SourceChanged(kSource), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplaceTooManyHits",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kTooManyHits,
                                             FailureReason::kNone),
                    messages::TooManyHits(kSource, "ab", 11600), Kind::kWarning, Outcome::kRefused},
        OutcomeCase{"ReplaceCannotWrite",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kCannotWrite,
                                             FailureReason::kNone),
                    messages::CannotWrite(kOutput), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplaceOutputIncomplete",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kCannotWrite,
                                             FailureReason::kOutputIncomplete),
                    messages::OutputIncomplete(kOutput), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"PracticeDone",
                    messages::PracticeOutcome(kSource, quillbrook::kPracticeDone, FailureReason::kNone, &kReadBack),
                    kReport, Kind::kWarning, Outcome::kDone},
        OutcomeCase{"PracticeReadBackFailed",
                    messages::PracticeOutcome(kSource, quillbrook::kPracticeDone, FailureReason::kNone, nullptr),
                    messages::ReadBackFailure(kSource), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"PracticeCannotOpen",
                    messages::PracticeOutcome(kSource, quillbrook::kCannotOpen, FailureReason::kNone, &kReadBack),
                    messages::OpenFailure(kSource), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"PracticeNotSaved",
                    messages::PracticeOutcome(kSource, quillbrook::kCannotOpen, FailureReason::kNotSaved, nullptr),
                    messages::NotSaved(kSource), Kind::kWarning, Outcome::kTrouble},
        // A text refused before any file was opened: the message names the
        // first text the code page cannot hold and its first such character.
        OutcomeCase{"CountTextOutsideCodePage",
                    messages::CountOutcome(kSource, "\u3042\U0001F600", quillbrook::kTextOutsideCodePage),
                    messages::TextOutsideCodePage(messages::RefusedText::kCountSearch, "\u3042\U0001F600",
                                                  {3, 4, 0x1F600}),
                    Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplaceSearchOutsideCodePage",
                    messages::ReplaceOutcome(kSource, kOutput, "\u20AC", "\u00E9", quillbrook::kTextOutsideCodePage,
                                             FailureReason::kNone),
                    messages::TextOutsideCodePage(messages::RefusedText::kReplaceSearch, "\u20AC", {0, 3, 0x20AC}),
                    Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplacementOutsideCodePage",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "x\u00E9", quillbrook::kTextOutsideCodePage,
                                             FailureReason::kNone),
                    messages::TextOutsideCodePage(messages::RefusedText::kReplacement, "x\u00E9", {1, 2, 0xE9}),
                    Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"PracticeHeadOutsideCodePage",
                    messages::PracticeOutcome(kSource, quillbrook::kTextOutsideCodePage, FailureReason::kNone,
                                              nullptr, {"\U0001F600", 1}),
                    messages::TextOutsideCodePage(messages::RefusedText::kPracticeHead, "\U0001F600",
                                                  {0, 4, 0x1F600}),
                    Kind::kWarning, Outcome::kTrouble},
        // No converter: its own message, for every command.
        OutcomeCase{"CountNoConverter",
                    messages::CountOutcome(kSource, "ab", quillbrook::kCannotOpen, FailureReason::kNoConverter),
                    messages::NoConverter(), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"ReplaceNoConverter",
                    messages::ReplaceOutcome(kSource, kOutput, "ab", "XYZ", quillbrook::kCannotOpen,
                                             FailureReason::kNoConverter),
                    messages::NoConverter(), Kind::kWarning, Outcome::kTrouble},
        OutcomeCase{"PracticeNoConverter",
                    messages::PracticeOutcome(kSource, quillbrook::kCannotOpen, FailureReason::kNoConverter, nullptr),
                    messages::NoConverter(), Kind::kWarning, Outcome::kTrouble}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

}  // namespace
