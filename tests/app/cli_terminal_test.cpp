// What the command line hands a terminal: names and texts from other people,
// and a practice file's bytes, never reach it as control characters,
// bidirectional overrides or malformed UTF-8. The POSIX half adds names that
// hold them (cli_test_posix.cpp); Windows names cannot.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/cli.h"
#include "app/terminal_text.h"
#include "cli_test.h"
#include "codepage/codepage.h"

namespace quillbrook::cli_test {

::testing::AssertionResult TerminalSafe(std::string_view text) {
  // Walks the text byte by byte and fails at the first control it finds, naming the byte and its
  // offset; only after that is the whole text checked as UTF-8.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // C0 controls other than line feed and tab are refused, and so is DEL; a lone CR counts as a
    // control.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      return ::testing::AssertionFailure() << "control byte " << static_cast<int>(c) << " at " << at;
    }
    // C2 followed by 80 to 9F encodes U+0080 to U+009F, the C1 controls; for example, C2 9B is the
    // single-byte CSI.
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      return ::testing::AssertionFailure() << "a C1 control at " << at;
    }
    // E2 80 8E and 8F encode the marks U+200E and U+200F, and E2 80 AA to AE encode the embeddings
    // and overrides U+202A to U+202E.
    if (c == 0xE2 && text.substr(at, 2) == "\xe2\x80" && at + 2 < text.size()) {
      const unsigned char third = static_cast<unsigned char>(text[at + 2]);
      if (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)) {
        return ::testing::AssertionFailure() << "a bidirectional control at " << at;
      }
    }
    // E2 81 A6 to A9 encode the isolates U+2066 to U+2069.
    if (c == 0xE2 && text.substr(at, 2) == "\xe2\x81" && at + 2 < text.size()) {
      const unsigned char third = static_cast<unsigned char>(text[at + 2]);
      if (third >= 0xA6 && third <= 0xA9) return ::testing::AssertionFailure() << "a bidirectional isolate at " << at;
    }
  }
  if (!codepage::IsValidUtf8(text)) return ::testing::AssertionFailure() << "malformed UTF-8";
  return ::testing::AssertionSuccess();
}

namespace {

// ---------------------------------------------------------------------------
// The escaping, row by row: a name on a line of its own, and a composed
// message, whose own line breaks are CR LF.

struct EscapeRow {
  const char* name;
  std::string input;
  // asName is QuotedName's output, where every control is escaped, line feed and tab included;
  // inMessage is ShownMessage's output, which keeps line feed and tab, turns CR LF into LF and
  // escapes a lone CR.
  std::string asName;
  std::string inMessage;
};
void PrintTo(const EscapeRow& row, std::ostream* out) { *out << row.name; }

class TerminalEscaping : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(TerminalEscaping, ShowsWhatCouldDriveATerminalEscaped) {
  const EscapeRow& row = GetParam();
  EXPECT_EQ(cli::QuotedName(row.input), row.asName);
  EXPECT_EQ(cli::ShownMessage(row.input), row.inMessage);
  // Both forms must also pass the independent scan, so a row whose expected string let a control
  // through would still fail.
  EXPECT_TRUE(TerminalSafe(cli::QuotedName(row.input)));
  EXPECT_TRUE(TerminalSafe(cli::ShownMessage(row.input)));
}

INSTANTIATE_TEST_SUITE_P(
    Table, TerminalEscaping,
    ::testing::Values(EscapeRow{"Plain", "plain.txt", "plain.txt", "plain.txt"},
                      EscapeRow{"Japanese", "日本語の名前.txt", "日本語の名前.txt", "日本語の名前.txt"},
                      EscapeRow{"WindowsPath", "C:\\dir\\a.txt", "C:\\dir\\a.txt", "C:\\dir\\a.txt"},
                      EscapeRow{"TitleSequence", "a\x1b]0;x\x07" "b", "a\\x1b]0;x\\x07b", "a\\x1b]0;x\\x07b"},
                      EscapeRow{"LineFeed", "one\nquillbrook-cli: forged", "one\\x0aquillbrook-cli: forged",
                                "one\nquillbrook-cli: forged"},
                      EscapeRow{"CrLf", "one\r\ntwo", "one\\x0d\\x0atwo", "one\ntwo"},
                      EscapeRow{"LoneCr", "over\rwrite", "over\\x0dwrite", "over\\x0dwrite"},
                      EscapeRow{"Tab", "a\tb", "a\\x09b", "a\tb"},
                      EscapeRow{"Delete", "a\x7f", "a\\x7f", "a\\x7f"},
                      EscapeRow{"RightToLeftOverride", "txt.\xe2\x80\xae" "exe", "txt.\\u202eexe", "txt.\\u202eexe"},
                      EscapeRow{"Isolate", "\xe2\x81\xa6x", "\\u2066x", "\\u2066x"},
                      EscapeRow{"C1Csi", "\xc2\x9b" "31m", "\\u009b31m", "\\u009b31m"},
                      EscapeRow{"NotUtf8", "latin1-\xe9.txt", "latin1-\\xe9.txt", "latin1-\\xe9.txt"},
                      EscapeRow{"Overlong", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
                      EscapeRow{"CutCharacter", "ab\xe3\x81", "ab\\xe3\\x81", "ab\\xe3\\x81"},
                      EscapeRow{"Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Texts and file contents through the commands.

TEST(TerminalText, ARefusedTextShowsItsOverrideEscaped) {
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, "ab");
  const std::pair<const char*, const char*> rows[] = {{"abc\xe2\x80\xae" "def", "abc\\u202edef"},
                                                      {"x\xc2\x9b" "31m", "x\\u009b31m"}};
  for (const auto& [text, shown] : rows) {
    SCOPED_TRACE(shown);
    // Each text holds a directional override or a C1 CSI; the error must stay safe and still show
    // the text, escaped, where the user can find it.
    const Outcome outcome = RunInProcess({"count", source, text});
    EXPECT_EQ(outcome.out, "-4\n");
    EXPECT_TRUE(TerminalSafe(outcome.err)) << outcome.err;
    EXPECT_NE(outcome.err.find(shown), std::string::npos) << outcome.err;
  }
}

TEST(TerminalText, ACountOfATextWithControlsQuotesItEscaped) {
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, "ab ab");
  const Outcome outcome = RunInProcess({"count", source, "a\x1b[2Jb"});
  EXPECT_EQ(outcome.out, "0\n");
  // ESC, the first byte of the clear-screen sequence, appears as \x1b inside the not-found
  // message.
  EXPECT_EQ(outcome.err, qbt::AsCliMessage(messages::NotFound(source, "a\\x1b[2Jb")));
}

TEST(TerminalText, APracticeReportQuotesTheFilesBytesEscaped) {
  qbt::TempDir dir;
  const std::string file = dir / "practice.txt";
  // An OSC title sequence ended by BEL, then CR LF lines: the report must show the sequence
  // escaped and each CR LF as a plain line feed.
  qbt::WriteBytes(file, "\x1b]0;pwned\x07\r\nline two\r\n");
  const Outcome outcome = RunInProcess({"practice", file});
  EXPECT_EQ(outcome.out, "0\n");
  EXPECT_TRUE(TerminalSafe(outcome.err)) << outcome.err;
  EXPECT_NE(outcome.err.find("\\x1b]0;pwned\\x07\nline two"), std::string::npos) << outcome.err;
}

TEST(TerminalText, AnUnknownCommandIsQuotedInTheUsageError) {
  // Even the first argument, read as a command name, is escaped when the usage error echoes it
  // back.
  const Outcome outcome = RunInProcess({"\x1b[2J"});
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_TRUE(TerminalSafe(outcome.err));
  EXPECT_NE(outcome.err.find("unknown command '\\x1b[2J'"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace quillbrook::cli_test
