// The hint a count adds when code page 932 finds nothing in a file that holds
// the text as UTF-8, or as UTF-16 behind a byte-order mark: one more line on
// standard error, never under -q, the result line and the exit status those
// of the code page 932 count. Under -E auto, for a file auto read as code
// page 932 that holds the text as UTF-8. Each row runs in process and as the
// real executable.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_hint.h"
#include "cli_test.h"
#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "engine/text_encoding.h"

namespace quillbrook::cli_test {
namespace {

namespace cli = quillbrook::cli;
using qbt::AsCliMessage;
using qbt::TempDir;

// 吾輩は猫である。吾輩 in UTF-8 and in code page 932, and 猫 alone.
const std::string kUtf8Text = "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x81\xA7\xE3\x81\x82\xE3\x82\x8B"
                              "\xE3\x80\x82\xE5\x90\xBE\xE8\xBC\xA9";
const std::string kCp932Text = "\x8C\xE1\x94\x79\x82\xCD\x94\x4C\x82\xC5\x82\xA0\x82\xE9\x81\x42\x8C\xE1\x94\x79";
const std::string kWagahai = "\xE5\x90\xBE\xE8\xBC\xA9";  // 吾輩
const std::string kUtf8Mark = "\xEF\xBB\xBF";

std::string Hint(int times) {
  return "quillbrook-cli: {src}: not found as code page 932; found " + std::to_string(times) +
         " times as UTF-8 (try --encoding utf-8)\n";
}

std::string AutoHint(int times) {
  return "quillbrook-cli: {src}: not found as code page 932 (auto: not UTF-8 throughout); found " +
         std::to_string(times) + " times as UTF-8 (try --encoding utf-8)\n";
}

std::string Utf16Hint(int times, const std::string& encoding) {
  return "quillbrook-cli: {src}: not found as code page 932; found " + std::to_string(times) + " times as " +
         encoding + " behind its byte-order mark (try --encoding auto)\n";
}

// 吾輩は吾輩 behind each UTF-16 mark, and "cat cat" behind the UTF-16LE one.
const std::string kUtf16Le = "\xFF\xFE\x3E\x54\x29\x8F\x6F\x30\x3E\x54\x29\x8F";
const std::string kUtf16Be = "\xFE\xFF\x54\x3E\x8F\x29\x30\x6F\x54\x3E\x8F\x29";
const std::string kCatUtf16Le = std::string("\xFF\xFE" "c\0a\0t\0 \0c\0a\0t\0", 16);

struct HintCase {
  const char* name;
  std::string source;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

std::vector<HintCase> HintCases() {
  const std::string notFound = AsCliMessage(messages::NotFound("{src}", kWagahai));
  return {
      {"Utf8File", kUtf8Text, {"count", "{src}", kWagahai}, "0\n", notFound + Hint(2), cli::kExitNotFound},
      // The mark is no part of the text: the same two.
      {"Utf8FileWithMark", kUtf8Mark + kUtf8Text, {"count", "{src}", kWagahai}, "0\n", notFound + Hint(2),
       cli::kExitNotFound},
      {"QuietUtf8File", kUtf8Text, {"-q", "count", "{src}", kWagahai}, "0\n", "", cli::kExitNotFound},
      {"FoundAsCodePage932", kCp932Text, {"count", "{src}", kWagahai}, "2\n",
       AsCliMessage(messages::Found("{src}", kWagahai, 2)), cli::kExitDone},
      {"NotThereAtAll", "plain text\n", {"count", "{src}", kWagahai}, "0\n", notFound, cli::kExitNotFound},
      {"Utf16LeMark", kUtf16Le, {"count", "{src}", kWagahai}, "0\n", notFound + Utf16Hint(2, "UTF-16LE"),
       cli::kExitNotFound},
      {"Utf16BeMark", kUtf16Be, {"count", "{src}", kWagahai}, "0\n", notFound + Utf16Hint(2, "UTF-16BE"),
       cli::kExitNotFound},
      // An ASCII text too: code page 932 reads the file's text only up to
      // the zero byte behind "c".
      {"AsciiTextBehindUtf16Mark", kCatUtf16Le, {"count", "{src}", "cat"}, "0\n",
       AsCliMessage(messages::NotFound("{src}", "cat")) +
           "quillbrook-cli: {src}: the text ends at a zero byte at offset 3; the 13 bytes from there on were not "
           "searched\n" +
           Utf16Hint(2, "UTF-16LE"),
       cli::kExitNotFound},
      {"QuietUtf16LeMark", kUtf16Le, {"-q", "count", "{src}", kWagahai}, "0\n", "", cli::kExitNotFound},
      {"QuietUtf16BeMark", kUtf16Be, {"--quiet", "count", "{src}", kWagahai}, "0\n", "", cli::kExitNotFound},
      // A mark that is not there is no sign: UTF-16 without one gets no hint.
      {"Utf16WithoutMark", kUtf16Le.substr(2), {"count", "{src}", kWagahai}, "0\n", notFound, cli::kExitNotFound},
      // Auto read it as code page 932, since FF breaks the UTF-8.
      {"AutoReadCodePage932", kUtf8Text + "\xFF", {"count", "-E", "auto", "{src}", kWagahai}, "0\n",
       notFound + AutoHint(2), cli::kExitNotFound},
      {"QuietAutoReadCodePage932", kUtf8Text + "\xFF", {"-q", "count", "-E", "auto", "{src}", kWagahai}, "0\n", "",
       cli::kExitNotFound},
      // Auto read it as the mark says: nothing to hint at.
      {"AutoReadTheMark", kUtf16Le, {"count", "-E", "auto", "{src}", "x"}, "0\n",
       AsCliMessage(messages::NotFound("{src}", "x")), cli::kExitNotFound},
      // replace --in-place that leaves a file unchanged for want of an
      // occurrence says the same, and still writes nothing.
      {"InPlaceUtf8File", kUtf8Text, {"replace", "--in-place", "{src}", kWagahai, "X"}, "0\n", notFound + Hint(2),
       cli::kExitNotFound},
      {"InPlaceUtf16LeMark", kUtf16Le, {"replace", "--in-place", "{src}", kWagahai, "X"}, "0\n",
       notFound + Utf16Hint(2, "UTF-16LE"), cli::kExitNotFound},
      {"QuietInPlaceUtf8File", kUtf8Text, {"-q", "replace", "--in-place", "{src}", kWagahai, "X"}, "0\n", "",
       cli::kExitNotFound},
      {"InPlaceNotThereAtAll", "plain text\n", {"replace", "--in-place", "{src}", kWagahai, "X"}, "0\n", notFound,
       cli::kExitNotFound},
      // ASCII is the same bytes in both: "A" only as the second byte of ア
      // (83 41) is inside a code page 932 character, no sign of UTF-8.
      {"AsciiText", "\x83\x41\x83\x41", {"count", "{src}", "A"}, "0\n",
       AsCliMessage(messages::NotFound("{src}", "A")), cli::kExitNotFound},
  };
}

class HintTest : public ::testing::TestWithParam<HintCase> {
 protected:
  TempDir dir;
};

TEST_P(HintTest, OneMoreLineWhereUtf8HoldsTheText) {
  const HintCase& c = GetParam();
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, c.source);
  const std::vector<std::pair<std::string, std::string>> values = {{"src", source}};
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, values));
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir fresh;
    const Outcome outcome = executable ? RunExecutable(args, fresh.path()) : RunInProcess(args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, Fill(c.err, values));
    EXPECT_EQ(outcome.status, c.status);
  }
  EXPECT_EQ(qbt::ReadBytes(source), c.source);
}

INSTANTIATE_TEST_SUITE_P(Hint, HintTest, ::testing::ValuesIn(HintCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether a count asks for a second count at all: with the default code
// page 932 and with auto, not once the user named an encoding.
TEST(EncodingHint, IsAskedForUnlessAnEncodingWasNamed) {
  struct Row {
    TextEncoding encoding;
    bool chosen;
    bool asked;
  };
  for (const Row row : {Row{TextEncoding::kCodePage932, false, true}, Row{TextEncoding::kAuto, true, true},
                        Row{TextEncoding::kCodePage932, true, false}, Row{TextEncoding::kUtf8, true, false},
                        Row{TextEncoding::kUtf16Le, true, false}}) {
    EXPECT_EQ(cli::HintMayApply(row.encoding, row.chosen), row.asked)
        << static_cast<int>(row.encoding) << " / " << row.chosen;
  }
}

// The second count: where a byte-order mark names an encoding, that one;
// else UTF-8, but not for an ASCII text, the same bytes in both.
TEST(EncodingHint, CountsAgainAsTheMarkSaysElseAsUtf8) {
  const ClsMemFile::CountIfNone nonAscii = cli::HintCount(kWagahai);
  EXPECT_EQ(nonAscii.encoding, TextEncoding::kUtf8);
  EXPECT_TRUE(nonAscii.markChooses);
  const ClsMemFile::CountIfNone ascii = cli::HintCount("needle");
  EXPECT_EQ(ascii.encoding, std::nullopt);
  EXPECT_TRUE(ascii.markChooses);
}

// The line itself: only for a miss whose second count found something, in
// the user's language.
TEST(EncodingHint, OnlyForAMissThatTheSecondCountFinds) {
  const std::string utf8 = Fill(Hint(2), {{"src", "-"}});
  const std::string autoUtf8 = Fill(AutoHint(2), {{"src", "-"}});
  const std::string utf16be = Fill(Utf16Hint(2, "UTF-16BE"), {{"src", "-"}});
  struct Row {
    std::int64_t result;
    std::int64_t hits;
    TextEncoding counted;
    TextEncoding encoding;  // as the user set it
    std::string line;
  };
  const Row rows[] = {
      {kNotFound, 2, TextEncoding::kUtf8, TextEncoding::kCodePage932, utf8},
      {kNotFound, 2, TextEncoding::kUtf8, TextEncoding::kAuto, autoUtf8},
      {kNotFound, 2, TextEncoding::kUtf16Be, TextEncoding::kCodePage932, utf16be},
      {kNotFound, 2, TextEncoding::kUtf16Le, TextEncoding::kCodePage932,
       Fill(Utf16Hint(2, "UTF-16LE"), {{"src", "-"}})},
      {kNotFound, 0, TextEncoding::kUtf8, TextEncoding::kCodePage932, ""},
      {kNotFound, -1, TextEncoding::kAuto, TextEncoding::kCodePage932, ""},
      {kNotFound, 0, TextEncoding::kUtf16Le, TextEncoding::kCodePage932, ""},
      {2, 2, TextEncoding::kUtf8, TextEncoding::kCodePage932, ""},
      {kCannotOpen, -1, TextEncoding::kAuto, TextEncoding::kCodePage932, ""},
      {kTextOutsideCodePage, -1, TextEncoding::kAuto, TextEncoding::kAuto, ""},
  };
  for (const Row& row : rows) {
    ClsMemFile::CountIfNone second;
    second.hits = row.hits;
    second.counted = row.counted;
    EXPECT_EQ(cli::EncodingHint("-", row.result, second, row.encoding, cli::Language::kEnglish), row.line)
        << row.result << " / " << row.hits << " / " << static_cast<int>(row.counted);
  }
  ClsMemFile::CountIfNone second;
  second.hits = 2;
  second.counted = TextEncoding::kUtf8;
  EXPECT_EQ(cli::EncodingHint("-", kNotFound, second, TextEncoding::kCodePage932, cli::Language::kJapanese),
            "quillbrook-cli: -: コードページ 932 としては見つかりません。UTF-8 としては 2 個見つかりました "
            "(--encoding utf-8 を試してください)\n");
  EXPECT_EQ(cli::EncodingHint("-", kNotFound, second, TextEncoding::kAuto, cli::Language::kJapanese),
            "quillbrook-cli: -: コードページ 932 としては見つかりません (auto: 全体が UTF-8 ではありません)。"
            "UTF-8 としては 2 個見つかりました (--encoding utf-8 を試してください)\n");
  second.counted = TextEncoding::kUtf16Be;
  EXPECT_EQ(cli::EncodingHint("-", kNotFound, second, TextEncoding::kCodePage932, cli::Language::kJapanese),
            "quillbrook-cli: -: コードページ 932 としては見つかりません。バイト順マークの後に UTF-16BE としては "
            "2 個見つかりました (--encoding auto を試してください)\n");
}

}  // namespace
}  // namespace quillbrook::cli_test
