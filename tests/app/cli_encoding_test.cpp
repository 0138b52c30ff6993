// Count and replace with -E NAME through the command line, in process and as
// the real executable: the chosen encoding reaches the engine, the replaced
// output keeps its byte-order mark, a named encoding (code page 932
// included) never brings the hint, auto decides per file and says why it
// read a file as code page 932 when that refuses a text, and every name of
// an encoding is matched without regard to case, "-" or "_". Files made by
// Python's codecs.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_options.h"
#include "engine/text_encoding.h"
#include "cli_test.h"

namespace quillbrook::cli_test {
namespace {

namespace cli = quillbrook::cli;
using qbt::AsCliMessage;
using qbt::TempDir;

const std::string kWagahai = "\xE5\x90\xBE\xE8\xBC\xA9";   // 吾輩
const std::string kWaga = "\xE6\x88\x91\xE3\x81\x8C\xE8\xBC\xA9";  // 我が輩
// 吾輩は猫。吾輩
const std::string kUtf8 = "\xE5\x90\xBE\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x80\x82\xE5\x90\xBE\xE8\xBC\xA9";
const std::string kUtf16LeMarked = "\xFF\xFE\x3E\x54\x29\x8F\x6F\x30\x2B\x73\x02\x30\x3E\x54\x29\x8F";
const std::string kUtf16BeMarked = "\xFE\xFF\x54\x3E\x8F\x29\x30\x6F\x73\x2B\x30\x02\x54\x3E\x8F\x29";
// 我が輩は猫。我が輩, mark kept
const std::string kUtf16BeReplaced =
    "\xFE\xFF\x62\x11\x30\x4C\x8F\x29\x30\x6F\x73\x2B\x30\x02\x62\x11\x30\x4C\x8F\x29";
const std::string kUtf8Mark = "\xEF\xBB\xBF";
// 我が輩は猫。我が輩
const std::string kUtf8Replaced = "\xE6\x88\x91\xE3\x81\x8C\xE8\xBC\xA9\xE3\x81\xAF\xE7\x8C\xAB\xE3\x80\x82"
                                  "\xE6\x88\x91\xE3\x81\x8C\xE8\xBC\xA9";
// 吾輩は猫。吾輩 in code page 932
const std::string kCp932 = "\x8C\xE1\x94\x79\x82\xCD\x94\x4C\x81\x42\x8C\xE1\x94\x79";
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, which code page 932 lacks
const std::string kAutoReadCp932 =
    "quillbrook-cli: {src}: read as code page 932: no byte-order mark, and not UTF-8 beyond ASCII\n";

struct EncodingCliCase {
  const char* name;
  std::string source;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::optional<std::string> output;  // the replaced file, when one is written
};

void PrintTo(const EncodingCliCase& c, std::ostream* os) { *os << c.name; }

std::vector<EncodingCliCase> EncodingCliCases() {
  const std::string notFound = AsCliMessage(messages::NotFound("{src}", kWagahai));
  const std::string found2 = AsCliMessage(messages::Found("{src}", kWagahai, 2));
  return {
      {"Utf8", kUtf8, {"count", "-E", "utf-8", "{src}", kWagahai}, "2\n", found2, cli::kExitDone, std::nullopt},
      {"Cp932ChosenNoHint", kUtf8, {"count", "-E", "cp932", "{src}", kWagahai}, "0\n", notFound, cli::kExitNotFound,
       std::nullopt},
      {"Utf16BeChosenNoHint", kUtf16LeMarked, {"count", "-E", "utf-16be", "{src}", kWagahai}, "0\n", notFound,
       cli::kExitNotFound, std::nullopt},
      // No mark, UTF-8 beyond ASCII: auto reads it as UTF-8.
      {"AutoUtf8WithoutMark", kUtf8, {"count", "-E", "auto", "{src}", kWagahai}, "2\n", found2, cli::kExitDone,
       std::nullopt},
      {"AutoCp932", kCp932, {"count", "-E", "auto", "{src}", kWagahai}, "2\n", found2, cli::kExitDone, std::nullopt},
      {"AutoUtf16LeMark", kUtf16LeMarked, {"count", "--encoding", "auto", "{src}", kWagahai}, "2\n", found2,
       cli::kExitDone, std::nullopt},
      {"AutoUtf8MarkReplaced", kUtf8Mark + kUtf8, {"replace", "-E", "auto", "{src}", "{out}", kWagahai, kWaga}, "2\n",
       AsCliMessage(messages::ReplaceSuccess("{src}", kWagahai, kWaga, 2, "{out}")), cli::kExitDone,
       kUtf8Mark + kUtf8Replaced},
      {"AutoUtf16BeMarkReplaced", kUtf16BeMarked, {"replace", "-E", "auto", "{src}", "{out}", kWagahai, kWaga}, "2\n",
       AsCliMessage(messages::ReplaceSuccess("{src}", kWagahai, kWaga, 2, "{out}")), cli::kExitDone,
       kUtf16BeReplaced},
      // Two code page 932 characters, E3 81 and あ (82 A0), whose first three
      // bytes are the UTF-8 of あ: not UTF-8 throughout, so code page 932.
      {"AutoCp932ThatBeginsAsUtf8", "\xE3\x81\x82\xA0", {"replace", "-E", "auto", "{src}", "{out}", "あ", "い"},
       "1\n", AsCliMessage(messages::ReplaceSuccess("{src}", "あ", "い", 1, "{out}")), cli::kExitDone,
       "\xE3\x81\x82\xA2"},
      // ASCII alone stays code page 932, which lacks the text: the refusal,
      // then what auto saw.
      {"AutoAsciiOnlyRefusesWhatCp932Lacks", "plain text\n", {"count", "-E", "auto", "{src}", kEmoji}, "-4\n",
       AsCliMessage(messages::TextOutsideCodePage(messages::RefusedText::kCountSearch, kEmoji, {0, 4, 0x1F600})) +
           kAutoReadCp932,
       cli::kExitTrouble, std::nullopt},
      {"AutoInPlaceRefusesWhatCp932Lacks", "\x94\x4C", {"replace", "--in-place", "-E", "auto", "{src}", "猫", kEmoji},
       "-4\n",
       AsCliMessage(messages::TextOutsideCodePage(messages::RefusedText::kReplacement, kEmoji, {0, 4, 0x1F600})) +
           kAutoReadCp932,
       cli::kExitTrouble, std::nullopt},
      // Under -q the result line alone.
      {"QuietAutoRefusal", "plain text\n", {"-q", "count", "-E", "auto", "{src}", kEmoji}, "-4\n", "",
       cli::kExitTrouble, std::nullopt},
      {"ReplaceUtf16BeKeepsTheMark", kUtf16BeMarked, {"replace", "-E", "utf-16be", "{src}", "{out}", kWagahai, kWaga},
       "2\n", AsCliMessage(messages::ReplaceSuccess("{src}", kWagahai, kWaga, 2, "{out}")), cli::kExitDone,
       kUtf16BeReplaced},
      // The UTF-16LE bytes of 吾輩 only at odd offsets: 3E 54 29 8F behind one byte.
      {"Utf16LeOddOffsetOnly", "\x41\x3E\x54\x29\x8F\x41", {"count", "-E", "utf-16le", "{src}", kWagahai}, "0\n",
       notFound, cli::kExitNotFound, std::nullopt},
  };
}

class EncodingCliTest : public ::testing::TestWithParam<EncodingCliCase> {
 protected:
  TempDir dir;
};

TEST_P(EncodingCliTest, ChosenEncodingReachesTheEngine) {
  const EncodingCliCase& c = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::vector<std::pair<std::string, std::string>> values = {{"src", source}, {"out", output}};
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, values));
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir fresh;
    qbt::WriteBytes(source, c.source);
    std::error_code ec;
    std::filesystem::remove(qbt::PathOf(output), ec);
    const Outcome outcome = executable ? RunExecutable(args, fresh.path()) : RunInProcess(args);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, Fill(c.err, values));
    EXPECT_EQ(outcome.status, c.status);
    if (c.output) {
      EXPECT_EQ(qbt::ReadBytes(output), *c.output);
    } else {
      EXPECT_FALSE(qbt::Exists(output));
    }
    EXPECT_EQ(qbt::ReadBytes(source), c.source);
  }
}

INSTANTIATE_TEST_SUITE_P(Encoding, EncodingCliTest, ::testing::ValuesIn(EncodingCliCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every name -E takes, in any case, with "-" and "_" anywhere or nowhere.
struct NameRow {
  const char* name;
  std::optional<TextEncoding> encoding;  // empty: refused
};

const NameRow kNameRows[] = {
    {"cp932", TextEncoding::kCodePage932},       {"CP932", TextEncoding::kCodePage932},
    {"Cp-932", TextEncoding::kCodePage932},      {"windows-31j", TextEncoding::kCodePage932},
    {"Windows-31J", TextEncoding::kCodePage932}, {"WINDOWS_31J", TextEncoding::kCodePage932},
    {"windows31j", TextEncoding::kCodePage932},  {"ms932", TextEncoding::kCodePage932},
    {"MS932", TextEncoding::kCodePage932},       {"ms_932", TextEncoding::kCodePage932},
    {"sjis", TextEncoding::kCodePage932},        {"SJIS", TextEncoding::kCodePage932},
    {"s-jis", TextEncoding::kCodePage932},       {"shift_jis", TextEncoding::kCodePage932},
    {"Shift_JIS", TextEncoding::kCodePage932},   {"SHIFT-JIS", TextEncoding::kCodePage932},
    {"shiftjis", TextEncoding::kCodePage932},    {"utf-8", TextEncoding::kUtf8},
    {"UTF-8", TextEncoding::kUtf8},              {"utf8", TextEncoding::kUtf8},
    {"UTF_8", TextEncoding::kUtf8},              {"utf-16le", TextEncoding::kUtf16Le},
    {"UTF-16LE", TextEncoding::kUtf16Le},        {"utf16le", TextEncoding::kUtf16Le},
    {"utf_16_le", TextEncoding::kUtf16Le},       {"utf-16be", TextEncoding::kUtf16Be},
    {"UTF16BE", TextEncoding::kUtf16Be},         {"Utf-16-Be", TextEncoding::kUtf16Be},
    {"auto", TextEncoding::kAuto},               {"AUTO", TextEncoding::kAuto},
    {"Auto", TextEncoding::kAuto},               {"latin1", std::nullopt},
    {"utf-16", std::nullopt},                    {"cp936", std::nullopt},
    {"shift_jis_2004", std::nullopt},            {"euc-jp", std::nullopt},
    {"utf-8 ", std::nullopt},                    {"", std::nullopt},
};

TEST(EncodingNames, AreMatchedWithoutRegardToCaseDashOrUnderscore) {
  for (const NameRow& row : kNameRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cli::EncodingNamed(row.name), row.encoding);
  }
}

// The help, in each language, names every encoding by every name -E takes.
TEST(EncodingNames, TheHelpListsEveryName) {
  for (const cli::Language language : {cli::Language::kEnglish, cli::Language::kJapanese}) {
    std::ostringstream out, err;
    ASSERT_EQ(cli::Run({"--help"}, out, err, language), cli::kExitDone);
    for (const cli::EncodingName& known : cli::kEncodingNames) {
      EXPECT_NE(out.str().find(known.name), std::string::npos) << known.name << " in " << static_cast<int>(language);
    }
  }
}

// Through the command line: each name counts 吾輩 as its encoding does, in
// four files that each hold it in one encoding, so that any other encoding
// gives other counts; a refused name is a usage error.
TEST(EncodingNames, ReachTheEngineAsTheirEncoding) {
  TempDir dir;
  const std::vector<std::string> files = {dir / "cp932.txt", dir / "utf8.txt", dir / "utf16le.txt",
                                          dir / "utf16be.txt"};
  qbt::WriteBytes(files[0], kCp932);
  qbt::WriteBytes(files[1], kUtf8);
  qbt::WriteBytes(files[2], kUtf16LeMarked);
  qbt::WriteBytes(files[3], kUtf16BeMarked);
  const auto counts = [](TextEncoding encoding) -> std::string {
    switch (encoding) {
      case TextEncoding::kCodePage932:
        return "2000";
      case TextEncoding::kUtf8:
        return "0200";
      case TextEncoding::kUtf16Le:
        return "0020";
      case TextEncoding::kUtf16Be:
        return "0002";
      case TextEncoding::kAuto:
        break;
    }
    return "2222";
  };
  for (const NameRow& row : kNameRows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"count", "-j", "1", "-E", row.name};
    args.insert(args.end(), files.begin(), files.end());
    args.push_back(kWagahai);
    const Outcome outcome = RunInProcess(args);
    if (!row.encoding) {
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "quillbrook-cli: unknown encoding '" + std::string(row.name) +
                                 "' (cp932, utf-8, utf-16le, utf-16be or auto)\nTry 'quillbrook-cli --help'.\n");
      EXPECT_EQ(outcome.status, cli::kExitTrouble);
      continue;
    }
    std::string expected;
    for (std::size_t i = 0; i < files.size(); ++i) expected += files[i] + ":" + counts(*row.encoding)[i] + "\n";
    EXPECT_EQ(outcome.out, expected);
  }
}

}  // namespace
}  // namespace quillbrook::cli_test
