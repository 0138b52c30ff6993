// The hint a count adds when code page 932 finds nothing in a file that holds
// the text as UTF-8: one more line on standard error, never under -q, the
// result line and the exit status those of the code page 932 count. Each row
// runs in process and as the real executable.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_hint.h"
#include "cli_test.h"
#include "engine/result_codes.h"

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
      // UTF-16 holds it, UTF-8 does not: the hint is about UTF-8 only.
      {"Utf16File", "\xFF\xFE\x3E\x54\x29\x8F", {"count", "{src}", kWagahai}, "0\n", notFound, cli::kExitNotFound},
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

// Whether a count asks for the UTF-8 count at all: not once an encoding
// was chosen, nor for a text that is the same bytes in both.
TEST(Utf8Hint, IsAskedForOnlyForADefaultCountOfANonAsciiText) {
  EXPECT_TRUE(cli::Utf8HintMayApply(kWagahai, false));
  EXPECT_FALSE(cli::Utf8HintMayApply(kWagahai, true));
  EXPECT_FALSE(cli::Utf8HintMayApply("needle", false));
}

// The line itself: only for a miss whose UTF-8 count found something, in
// the user's language.
TEST(Utf8Hint, OnlyForAMissThatUtf8Finds) {
  struct Row {
    std::int64_t result;
    std::int64_t asUtf8;
    bool hint;
  };
  for (const Row row : {Row{kNotFound, 2, true}, Row{kNotFound, 0, false}, Row{kNotFound, -1, false},
                        Row{2, 2, false}, Row{kCannotOpen, -1, false}, Row{kTextOutsideCodePage, -1, false}}) {
    EXPECT_EQ(cli::Utf8Hint("-", row.result, row.asUtf8, cli::Language::kEnglish),
              row.hint ? Fill(Hint(2), {{"src", "-"}}) : "")
        << row.result << " / " << row.asUtf8;
  }
  EXPECT_EQ(cli::Utf8Hint("-", kNotFound, 2, cli::Language::kJapanese),
            "quillbrook-cli: -: コードページ 932 としては見つかりません。UTF-8 としては 2 個見つかりました "
            "(--encoding utf-8 を試してください)\n");
}

}  // namespace
}  // namespace quillbrook::cli_test
