// The command line: the result line on standard output, the window's message
// on standard error with line feeds for its CR LF, and the exit status, for
// every outcome of every command; usage errors; and the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "test_support.h"

#ifndef QB_CLI_PATH
#error "QB_CLI_PATH must name the quillbrook-cli executable"
#endif
#ifndef QB_PROJECT_VERSION
#error "QB_PROJECT_VERSION must give the project's version"
#endif

namespace {

using namespace std::string_literals;
namespace cli = quillbrook::cli;
namespace qbt = quillbrook::testing;
using qbt::TempDir;

// One run's three observable results; status starts at -1 so a run that never sets it cannot pass
// for any expected status.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Captures Run's two streams in string streams and returns them with the status Run gives, without
// starting a process, so the same args can be compared with RunExecutable's.
Outcome RunInProcess(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = cli::Run(args, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Runs the real executable with its standard output and error in files
// (on Windows: arguments through the wide command line, output as UTF-8).
Outcome RunExecutable(const std::vector<std::string>& args, const std::string& folder) {
  // The stream files are named inside the caller's folder, so the caller decides where they go;
  // ExecutableTest puts them beside its source file.
  const std::string outPath = folder + "/stdout";
  const std::string errPath = folder + "/stderr";
  Outcome outcome;
  outcome.status = qbt::RunProgram(QB_CLI_PATH, args, outPath, errPath);
  outcome.out = qbt::ReadBytes(outPath);
  outcome.err = qbt::ReadBytes(errPath);
  // Removal errors are collected in ec and ignored: the bytes are already read, and a leftover
  // file only matters to tests that list the folder.
  std::error_code ec;
  std::filesystem::remove(qbt::PathOf(outPath), ec);
  std::filesystem::remove(qbt::PathOf(errPath), ec);
  return outcome;
}

// Replaces every "{name}" in `text` by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  // Names are filled one after another, so a value that contains a later name's placeholder is
  // filled again by that later name.
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    // The next search starts after the inserted value, so a value that holds its own key is not
    // expanded again; for example, Fill("{src}x{src}", {{"src", "a"}}) gives "axa", and an empty
    // value restarts at the same place, where the key has just been removed.
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The practice report as the command line prints it.
std::string PracticeReport(const std::string& before, const std::string& after) {
  // Only {src} is left as a placeholder, for CommandTest to fill; the two strings are inserted as
  // given, so their # marks stand for the NUL bytes the report describes.
  return "ファイル {src} に\n"
         "文字列①を出力し､そして文字列②に置換しました。\n\n"
         "文字列①：" +
         before + "\n文字列②：" + after +
         "\n\n"
         "[置換内容]\n"
         "(1)先頭１バイト目から３バイト目までを CopyMemory API関数で \"012\" に置換\n"
         "(2)\"FGHIJK\"を lStrStr API関数で検索し、FillMemory API関数で小文字に置換\n"
         "(3)14バイト目から18バイト目までを lstrncpy API関数で \"@\" に置換\n\n"
         "[備考]文字列② の # は NULL 文字です。\n"
         "        (1)と(3)のAPI関数を使用すると、置換文字列終端のNULLも含まれてしまいます。\n";
}

// The open-failure message shared by every command's CannotOpen row and by PracticeReadOnly; its
// {src} is filled per run.
const std::string kOpenFailure =
    "ファイル {src} を開くことが出来ませんでした。\n"
    "ファイルが存在しなかったり、ファイルが開かれている可能性があります。\n";

// ---------------------------------------------------------------------------
// Commands: {dir} is a fresh folder, {src} the file "source.txt" in it (made
// from `source` unless that is empty), {out} the file "output.txt" in it.

struct CommandCase {
  std::string name;
  std::optional<std::string> source;  // nullopt: no source file
  // When true, the source is made read-only after it is written, before each run.
  bool readOnlySource;
  std::vector<std::string> args;
  // Compared as it stands, without Fill, since the result line holds only a number.
  std::string out;
  // A template: {dir}, {src} and {out} are filled before it is compared with standard error.
  std::string err;
  int status;
  std::optional<std::string> output;       // the output file's bytes; nullopt: no output file
  std::optional<std::string> sourceAfter;  // the source's bytes afterwards; nullopt: unchanged
};

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Rows that are not obvious: ReplaceRefused holds 11601 matches, one over the 11600 limit its
// message names, so it prints -2 and leaves no output file; ReplaceOntoSource names the source as
// output and gets the write failure, -3; the practice rows end with "s" literals so the NUL bytes
// stay in the expected source.
std::vector<CommandCase> CommandCases() {
  const std::string testText = qbt::TestTextBytes();
  // あいうえお then the pattern, in code page 932.
  const std::string japanese = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8" "FGHIJKLMNOPQRSTU";
  // Worked practice rows: with the alphabet, "012" and its NUL take offsets 0 to 3, FGHIJK becomes
  // lowercase, and four @ and a NUL take offsets 14 to 18. With head "0123456" the head and its
  // NUL cover A to H, so FGHIJK is no longer found and IJK stays uppercase. In the Japanese row
  // the four bytes cover the first two characters, and the @ run overwrites the last two
  // lowercased letters.
  return {
      {"CountFound", testText, false, {"count", "{src}", "ab"}, "21\n",
       "ファイル {src} に\n検索文字列 \"ab\" を21個、発見しました。\n", cli::kExitDone, std::nullopt, std::nullopt},
      {"CountJapanese", testText, false, {"count", "{src}", "あい"}, "4\n",
       "ファイル {src} に\n検索文字列 \"あい\" を4個、発見しました。\n", cli::kExitDone, std::nullopt, std::nullopt},
      {"CountNotFound", testText, false, {"count", "{src}", "za"}, "0\n",
       "ファイル {src} に\n検索文字列 \"za\" は存在しません。\n", cli::kExitNotFound, std::nullopt, std::nullopt},
      {"CountCannotOpen", std::nullopt, false, {"count", "{src}", "ab"}, "-1\n", kOpenFailure, cli::kExitTrouble,
       std::nullopt, std::nullopt},
      {"ReplaceDone", "ab-ab", false, {"replace", "{src}", "{out}", "ab", "XYZ"}, "2\n",
       "ファイル {src} より\n文字列 \"ab\" を \"XYZ\" に、2個置換しました!!\n\n結果を {out} に出力しました。\n",
       cli::kExitDone, "XYZ-XYZ", std::nullopt},
      {"ReplaceWithEmptyText", "ab-ab", false, {"replace", "{src}", "{out}", "ab", ""}, "2\n",
       "ファイル {src} より\n文字列 \"ab\" を \"\" に、2個置換しました!!\n\n結果を {out} に出力しました。\n",
       cli::kExitDone, "-", std::nullopt},
      {"ReplaceJapanese", "ab-ab", false, {"replace", "{src}", "{out}", "ab", "①"}, "2\n",
       "ファイル {src} より\n文字列 \"ab\" を \"①\" に、2個置換しました!!\n\n結果を {out} に出力しました。\n",
       cli::kExitDone, "\x87\x40-\x87\x40", std::nullopt},
      {"ReplaceNotFound", "ab-ab", false, {"replace", "{src}", "{out}", "zz", "X"}, "0\n",
       "ファイル {src} に\n検索文字列 \"zz\" は存在しません。\n", cli::kExitNotFound, std::nullopt, std::nullopt},
      {"ReplaceCannotOpen", std::nullopt, false, {"replace", "{src}", "{out}", "ab", "X"}, "-1\n", kOpenFailure,
       cli::kExitTrouble, std::nullopt, std::nullopt},
      {"ReplaceRefused", Repeat("ab", 11601), false, {"replace", "{src}", "{out}", "ab", "X"}, "-2\n",
       "ファイル {src} には\n検索文字列 \"ab\" が 11600 個を超えて存在するため、置換しませんでした。\n\n"
       "一度に置換できるのは 11600 個までです。出力ファイルは作成も変更もしていません。\n",
       cli::kExitRefused, std::nullopt, std::nullopt},
      {"ReplaceCannotWrite", "ab-ab", false, {"replace", "{src}", "{dir}/missing/output.txt", "ab", "X"}, "-3\n",
       "結果をファイル {dir}/missing/output.txt に書き込むことが出来ませんでした。\n"
       "フォルダが存在しなかったり、書き込みが禁止されていたり、ファイルが開かれていたり、\n"
       "元のファイルと同じファイルである可能性があります。\n",
       cli::kExitTrouble, std::nullopt, std::nullopt},
      {"ReplaceOntoSource", "ab-ab", false, {"replace", "{src}", "{src}", "ab", "X"}, "-3\n",
       "結果をファイル {src} に書き込むことが出来ませんでした。\n"
       "フォルダが存在しなかったり、書き込みが禁止されていたり、ファイルが開かれていたり、\n"
       "元のファイルと同じファイルである可能性があります。\n",
       cli::kExitTrouble, std::nullopt, std::nullopt},
      {"PracticeDone", kAlphabet, false, {"practice", "{src}"}, "0\n",
       PracticeReport(kAlphabet, "012#EfghijkLMN@@@@#TUVWXYZ"), cli::kExitDone, std::nullopt,
       "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"PracticeWithHead", kAlphabet, false, {"practice", "{src}", "0123456"}, "0\n",
       PracticeReport(kAlphabet, "0123456#IJKLMN@@@@#TUVWXYZ"), cli::kExitDone, std::nullopt,
       "0123456\0IJKLMN@@@@\0TUVWXYZ"s},
      {"PracticeJapanese", japanese, false, {"practice", "{src}"}, "0\n",
       PracticeReport("あいうえおFGHIJKLMNOPQRSTU", "012#うえおfghi@@@@#OPQRSTU"), cli::kExitDone, std::nullopt,
       "012\0\x82\xa4\x82\xa6\x82\xa8" "fghi@@@@\0OPQRSTU"s},
      {"PracticeCannotOpen", std::nullopt, false, {"practice", "{src}"}, "-1\n", kOpenFailure, cli::kExitTrouble,
       std::nullopt, std::nullopt},
      {"PracticeReadOnly", kAlphabet, true, {"practice", "{src}"}, "-1\n", kOpenFailure, cli::kExitTrouble,
       std::nullopt, std::nullopt},
  };
}

// The fixture makes a fresh folder for each row, so rows never share files.
class CommandTest : public ::testing::TestWithParam<CommandCase> {
 protected:
  qbt::TempDir dir;
};

// Each row runs twice, on fresh files: in process through Run, and as the
// real executable (on Windows quillbrook-cli.exe, under Wine on CI).
TEST_P(CommandTest, PrintsResultAndMessageAndExits) {
  const CommandCase& c = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::vector<std::pair<std::string, std::string>> values = {
      {"dir", dir.path()}, {"src", source}, {"out", output}};
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, values));

  // The in-process run comes first; the executable run then gets the same args on files set up
  // again from scratch.
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    // Each pass gets its own folder for the executable's stream files, so they never appear in
    // dir.
    TempDir fresh;  // stdout and stderr of the executable go here
    std::error_code ec;
    // The output is removed before each pass, so the executable run cannot see a file that the
    // in-process run wrote.
    std::filesystem::remove(qbt::PathOf(output), ec);
    if (c.source) {
      // The source is removed before it is written again, because a practice row may have
      // rewritten it and PracticeReadOnly left it read-only in the first pass.
      std::filesystem::remove(qbt::PathOf(source), ec);
      qbt::WriteBytes(source, *c.source);
      if (c.readOnlySource) {
        ASSERT_TRUE(qbt::MakeReadOnly(source));
      }
    }

    const Outcome outcome = executable ? RunExecutable(args, fresh.path()) : RunInProcess(args);

    EXPECT_EQ(outcome.out, c.out);
    // Only standard error is filled; the expected result line carries no placeholders.
    EXPECT_EQ(outcome.err, Fill(c.err, values));
    EXPECT_EQ(outcome.status, c.status);
    if (c.output) {
      EXPECT_EQ(qbt::ReadBytes(output), *c.output);
    } else {
      EXPECT_FALSE(qbt::Exists(output));
    }
    // When sourceAfter is nullopt, value_or compares with the bytes written, checking that the
    // source is unchanged.
    if (c.source) {
      EXPECT_EQ(qbt::ReadBytes(source), c.sourceAfter.value_or(*c.source));
    }
  }
}

// Each test's name is the row's name, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Table, CommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Usage errors: exit status 2, nothing on standard output, the reason and the
// usage on standard error, and no file touched.

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {
 protected:
  qbt::TempDir dir;
};

TEST_P(UsageErrorTest, RefusesWithoutTouchingFiles) {
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  // The alphabet plus two matches of "ab", so any of the count or replace rows would change
  // something if the usage check let it through.
  const std::string bytes = kAlphabet + " ab ab";
  qbt::WriteBytes(source, bytes);
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg, {{"src", source}, {"out", output}}));
  // The usage is taken from --help rather than spelled out, so this test follows the usage text as
  // it changes; an empty usage would make the ends_with check below pass trivially, hence the
  // assert.
  const std::string usage = RunInProcess({"--help"}).out;
  ASSERT_FALSE(usage.empty());

  const Outcome outcome = RunInProcess(args);

  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("quillbrook-cli: ")) << outcome.err;
  // The reason comes between the prefix and the usage; only its bounds are fixed, not its wording.
  EXPECT_TRUE(outcome.err.ends_with("\n" + usage)) << outcome.err;
  // No command may run: the source keeps its bytes and no output appears.
  EXPECT_EQ(qbt::ReadBytes(source), bytes);
  EXPECT_FALSE(qbt::Exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrorTest,
    ::testing::Values(UsageCase{"NoArguments", {}},
                      UsageCase{"UnknownCommand", {"frobnicate", "{src}", "ab"}},
                      UsageCase{"CommandIsCaseSensitive", {"COUNT", "{src}", "ab"}},
                      UsageCase{"CountWithoutText", {"count", "{src}"}},
                      UsageCase{"CountWithExtraArgument", {"count", "{src}", "ab", "cd"}},
                      UsageCase{"ReplaceWithoutReplacement", {"replace", "{src}", "{out}", "ab"}},
                      UsageCase{"ReplaceWithExtraArgument", {"replace", "{src}", "{out}", "ab", "X", "Y"}},
                      UsageCase{"PracticeWithoutFile", {"practice"}},
                      UsageCase{"PracticeWithExtraArgument", {"practice", "{src}", "012", "x"}},
                      UsageCase{"CountEmptyText", {"count", "{src}", ""}},
                      UsageCase{"ReplaceEmptyFrom", {"replace", "{src}", "{out}", "", "X"}},
                      UsageCase{"CountInvalidUtf8Text", {"count", "{src}", "a\xff"}},
                      UsageCase{"ReplaceInvalidUtf8From", {"replace", "{src}", "{out}", "\xc0\xaf", "X"}},
                      UsageCase{"ReplaceInvalidUtf8To", {"replace", "{src}", "{out}", "ab", "\xc3"}},
                      UsageCase{"PracticeInvalidUtf8Head", {"practice", "{src}", "\xed\xa0\x80"}}),
    [](const auto& info) { return info.param.name; });

TEST(Cli, HelpPrintsTheUsageOnStandardOutput) {
  // Both option spellings must give the same result: usage on standard output, nothing on standard
  // error.
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = RunInProcess({option});
    EXPECT_EQ(outcome.status, cli::kExitDone);
    EXPECT_TRUE(outcome.out.starts_with("usage: quillbrook-cli count FILE TEXT\n")) << outcome.out;
    for (const char* line : {"quillbrook-cli replace SOURCE OUTPUT FROM TO\n", "quillbrook-cli practice FILE [HEAD]",
                             "quillbrook-cli --help | --version\n"}) {
      EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Cli, VersionPrintsTheProjectVersion) {
  const Outcome outcome = RunInProcess({"--version"});
  EXPECT_EQ(outcome.status, cli::kExitDone);
  // QB_PROJECT_VERSION is a string literal joined with its neighbours at compile time, so the line
  // is compared whole.
  EXPECT_EQ(outcome.out, "quillbrook-cli " QB_PROJECT_VERSION "\n");
  EXPECT_EQ(outcome.err, "");
}

// ---------------------------------------------------------------------------
// The real executable: its streams and exit status are exactly Run's.

struct ExecutableCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  int status;
};

class ExecutableTest : public ::testing::TestWithParam<ExecutableCase> {
 protected:
  qbt::TempDir dir;
};

// The executable must match both the row's fixed out and status and the in-process run, so a
// change in Run's output is caught here too.
TEST_P(ExecutableTest, BehavesAsRun) {
  const ExecutableCase& c = GetParam();
  const std::string source = dir / "source.txt";
  // 11601 matches: the count row prints the full number, and the replace row is refused because of
  // it.
  qbt::WriteBytes(source, Repeat("ab", 11601));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, {{"src", source}, {"out", dir / "output.txt"}}));

  const Outcome real = RunExecutable(args, dir.path());
  const Outcome expected = RunInProcess(args);

  EXPECT_EQ(real.status, c.status);
  EXPECT_EQ(real.out, c.out);
  // Standard error is compared with the in-process run only, since the rows give no expected
  // message.
  EXPECT_EQ(real.out, expected.out);
  EXPECT_EQ(real.err, expected.err);
  EXPECT_EQ(real.status, expected.status);
}

// An argument that is no text. A wide command line cannot carry malformed
// UTF-8; a lone surrogate is what it can carry that is no text.
#ifdef _WIN32
constexpr const char* kNotText = "\xed\xa0\x80";
#else
// The byte 0xff never appears in UTF-8, and POSIX arguments are bytes, so it reaches Run as it is.
constexpr const char* kNotText = "\xff";
#endif

INSTANTIATE_TEST_SUITE_P(
    Table, ExecutableTest,
    ::testing::Values(ExecutableCase{"CountFound", {"count", "{src}", "ab"}, "11601\n", cli::kExitDone},
                      ExecutableCase{"ReplaceRefused", {"replace", "{src}", "{out}", "ab", "X"}, "-2\n",
                                     cli::kExitRefused},
                      ExecutableCase{"InvalidUtf8Argument", {"count", "{src}", kNotText}, "", cli::kExitTrouble},
                      ExecutableCase{"Version", {"--version"}, "quillbrook-cli " QB_PROJECT_VERSION "\n",
                                     cli::kExitDone}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// File names are bytes on Linux: one that is not UTF-8 is still a file to
// work on, and only the texts must be UTF-8.
TEST(CliFileNames, ANameThatIsNotUtf8IsUsedAsItIs) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test body, so nothing below runs on Windows.
  GTEST_SKIP() << "POSIX only: Windows file names are UTF-16, every one of them has a UTF-8 form";
#endif
  qbt::TempDir dir;
  // The byte 0xe9 followed by a dot is not valid UTF-8, yet the name has to be accepted as a file.
  const std::string source = dir / "latin1-\xe9.txt";
  qbt::WriteBytes(source, "ab ab");
  const Outcome count = RunInProcess({"count", source, "ab"});
  EXPECT_EQ(count.out, "2\n");
  EXPECT_EQ(count.status, cli::kExitDone);
  // The output name is the source name with ".out" added, so it also is not UTF-8.
  const Outcome replace = RunInProcess({"replace", source, source + ".out", "ab", "X"});
  EXPECT_EQ(replace.out, "2\n");
  EXPECT_EQ(qbt::ReadBytes(source + ".out"), "X X");
}

}  // namespace

namespace {

// Names with characters that code page 932 lacks (an accent, Hangul, an
// emoji beyond the BMP) reach the engine whole, through the executable's
// arguments, and come back in its messages as UTF-8.
TEST(CliFileNames, NamesOutsideTheCodePageWorkThroughTheExecutable) {
  qbt::TempDir dir;
  // The name is built from UTF-8 bytes beyond code page 932, as the comment above says, so it has
  // to pass through the executable's arguments without any conversion to that code page.
  const std::string source = dir / "caf\xc3\xa9-\xed\x95\x9c-\xf0\x9f\x98\x80.txt";
  const std::string output = dir / "\xec\xb6\x9c\xeb\xa0\xa5-\xc3\xbc.txt";
  qbt::WriteBytes(source, "ab-ab");

  const Outcome count = RunExecutable({"count", source, "ab"}, dir.path());
  EXPECT_EQ(count.status, cli::kExitDone);
  EXPECT_EQ(count.out, "2\n");
  // The message carries the name byte for byte as given, so a conversion loss anywhere would show
  // up here.
  EXPECT_EQ(count.err, "ファイル " + source + " に\n検索文字列 \"ab\" を2個、発見しました。\n");

  const Outcome replace = RunExecutable({"replace", source, output, "ab", "\xe2\x91\xa0"}, dir.path());
  EXPECT_EQ(replace.status, cli::kExitDone);
  EXPECT_EQ(replace.out, "2\n");
  EXPECT_EQ(replace.err, "ファイル " + source + " より\n文字列 \"ab\" を \"\xe2\x91\xa0\" に、2個置換しました!!\n\n結果を " +
                             output + " に出力しました。\n");
  // The file holds the same bytes as ReplaceJapanese's output, not the UTF-8 bytes of the
  // argument, while the message above echoes the argument as UTF-8.
  EXPECT_EQ(qbt::ReadBytes(output), "\x87\x40-\x87\x40");
  // Replace writes only the output and leaves the source as it was.
  EXPECT_EQ(qbt::ReadBytes(source), "ab-ab");
}

}  // namespace
