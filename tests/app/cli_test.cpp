// The command line: the result line on standard output, the window's message
// on standard error with line feeds for its CR LF, and the exit status, for
// every outcome of every command; usage errors; quiet output; and the real
// executable. The failures it explains beyond the result code are in
// cli_failures_test.cpp.
// What runs on one platform only is in that platform's half,
// cli_test_posix.cpp or cli_test_win32.cpp, with its rows of the shared tables.
#include "cli_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/cause.h"
#include "app/cli.h"
#include "window/messages.h"
#include "codepage/codepage.h"
#include "support/text.h"
#include "support/test_support.h"

#ifndef QB_CLI_PATH
#error "QB_CLI_PATH must name the quillbrook-cli executable"
#endif
#ifndef QB_PROJECT_VERSION
#error "QB_PROJECT_VERSION must give the project's version"
#endif

namespace quillbrook::cli_test {

namespace cli = quillbrook::cli;

// Each stream goes to its own file in `folder` and is read back as raw bytes. The two files are
// then removed, with the error_code overload, so a folder that also holds the row's source and
// output is left with no stream files. The EXPECTs record a run that did not start, timed out or
// died to a signal, but the outcome is still returned so the caller's own checks also report.
Outcome RunExecutable(const std::vector<std::string>& args, const std::string& folder, long* maxRssKb) {
  const std::string outPath = folder + "/stdout";
  const std::string errPath = folder + "/stderr";
  Outcome outcome;
  qbt::RunLimits limits;
  outcome.status = qbt::RunProgram(QB_CLI_PATH, args, outPath, errPath, &limits);
  EXPECT_EQ(limits.notRun, "") << "the executable did not run";
  EXPECT_FALSE(limits.timedOut) << "the time-out ended it: it hung";
  EXPECT_EQ(limits.killedBy, 0) << "killed by a signal";
  // Peak memory is copied out only when the caller passes a place for it, as the sparse-file test
  // does.
  if (maxRssKb) *maxRssKb = limits.peakMemoryKb;
  outcome.out = qbt::ReadBytes(outPath);
  outcome.err = qbt::ReadBytes(errPath);
  std::error_code ec;
  std::filesystem::remove(qbt::PathOf(outPath), ec);
  std::filesystem::remove(qbt::PathOf(errPath), ec);
  return outcome;
}

// gtest prints a parameter through PrintTo, so a failing row is named by its `name` field rather
// than dumped member by member.
void PrintTo(const ReadingCommand& c, std::ostream* os) { *os << c.name; }
void PrintTo(const IrregularPath& p, std::ostream* os) { *os << p.name; }

// `{path}` is filled with each irregular path and `{dir}` with the fixture's folder. Replace
// writes into that folder, and practice reads the path and opens it for writing.
std::vector<ReadingCommand> ReadingCommands() {
  return {{"Count", {"count", "{path}", "ab"}},
          {"Replace", {"replace", "{path}", "{dir}/output.txt", "ab", "X"}},
          {"Practice", {"practice", "{path}"}}};
}

// The command's name then the path's, with no separator: "Count" and "Fifo" give "CountFifo".
std::string IrregularPathRowName(const ::testing::TestParamInfo<IrregularPathTest::ParamType>& info) {
  return std::get<0>(info.param).name + std::get<1>(info.param).name;
}

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

// Only `{dir}` is filled. Any other placeholder in `args` stays for the caller, and the source
// always holds "ab-ab".
std::vector<std::string> WithSource(const std::string& dir, std::vector<std::string> args) {
  qbt::WriteBytes(dir + "/source.txt", "ab-ab");
  for (std::string& arg : args) arg = Fill(arg, {{"dir", dir}});
  return args;
}

// The path is left as "{src}" so the row or test fills it with its own path. AsCliMessage turns
// the window's text into what standard error carries.
std::string PracticeReport(const std::string& before, const std::string& after, messages::PracticeHead head) {
  return qbt::AsCliMessage(messages::PracticeReport("{src}", before, after, head));
}

// Built once, with "{src}" still to be filled, and shared by every cannot-open row and by both
// halves.
const std::string kOpenFailure = qbt::AsCliMessage(messages::OpenFailure("{src}"));

namespace {

using namespace std::string_literals;
using qbt::TempDir;
using qbt::Repeat;
using qbt::AsCliMessage;
using qbt::CauseLine;

// ---------------------------------------------------------------------------
// Commands: {dir} is a fresh folder, {src} the file "source.txt" in it (made
// from `source` unless that is empty), {out} the file "output.txt" in it.

struct CommandCase {
  std::string name;
  std::optional<std::string> source;  // nullopt: no source file
  // Made read-only after writing. Only PracticeReadOnly sets it, since practice is the command
  // that opens its file for writing.
  bool readOnlySource;
  std::vector<std::string> args;
  // Standard output exactly: the result code and a line feed, "-1" to "-3" for the failures.
  std::string out;
  // Standard error with "{src}", "{out}" and "{dir}" still to be filled by the test.
  std::string err;
  // The exit status, one of the cli::kExit constants.
  int status;
  std::optional<std::string> output;       // the output file's bytes; nullopt: no output file
  std::optional<std::string> sourceAfter;  // the source's bytes afterwards; nullopt: unchanged
};


// Each row is one outcome of one command. Practice rewrites its source, and `sourceAfter` gives
// the bytes with the NULs the report shows as '#': with the default head "012" the NUL lands at
// index 3, with "0123456" at index 7, and with "あい" (4 bytes in code page 932) at index 4.
std::vector<CommandCase> CommandCases() {
  // The shared test text, in which "ab" occurs 21 times and "あい" 4 times, as the CountFound and
  // CountJapanese rows require.
  const std::string testText = qbt::TestTextBytes();
  // あいうえお then the pattern, in code page 932.
  const std::string japanese = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8" "FGHIJKLMNOPQRSTU";
  // ReplaceRefused uses 11601 occurrences, one above the 11600 limit, so the result is -2 and a
  // second line tells how to replace more. In PracticeLongFileIsCutAtACharacter the two-byte
  // character starts at index 1023, so the quote stops at 1023 bytes and marks 6 left out (2 +
  // "tail").
  return {
      {"CountFound", testText, false, {"count", "{src}", "ab"}, "21\n",
       AsCliMessage(messages::Found("{src}", "ab", 21)), cli::kExitDone, std::nullopt, std::nullopt},
      {"CountJapanese", testText, false, {"count", "{src}", "あい"}, "4\n",
       AsCliMessage(messages::Found("{src}", "あい", 4)), cli::kExitDone, std::nullopt, std::nullopt},
      {"CountNotFound", testText, false, {"count", "{src}", "za"}, "0\n",
       AsCliMessage(messages::NotFound("{src}", "za")), cli::kExitNotFound, std::nullopt, std::nullopt},
      {"CountCannotOpen", std::nullopt, false, {"count", "{src}", "ab"}, "-1\n",
       kOpenFailure + CauseLine("{src}", cli::kNoSuchFile), cli::kExitTrouble,
       std::nullopt, std::nullopt},
      {"ReplaceDone", "ab-ab", false, {"replace", "{src}", "{out}", "ab", "XYZ"}, "2\n",
       AsCliMessage(messages::ReplaceSuccess("{src}", "ab", "XYZ", 2, "{out}")),
       cli::kExitDone, "XYZ-XYZ", std::nullopt},
      {"ReplaceWithEmptyText", "ab-ab", false, {"replace", "{src}", "{out}", "ab", ""}, "2\n",
       AsCliMessage(messages::ReplaceSuccess("{src}", "ab", "", 2, "{out}")),
       cli::kExitDone, "-", std::nullopt},
      {"ReplaceJapanese", "ab-ab", false, {"replace", "{src}", "{out}", "ab", "①"}, "2\n",
       AsCliMessage(messages::ReplaceSuccess("{src}", "ab", "①", 2, "{out}")),
       cli::kExitDone, "\x87\x40-\x87\x40", std::nullopt},
      {"ReplaceNotFound", "ab-ab", false, {"replace", "{src}", "{out}", "zz", "X"}, "0\n",
       AsCliMessage(messages::NotFound("{src}", "zz")), cli::kExitNotFound, std::nullopt, std::nullopt},
      {"ReplaceCannotOpen", std::nullopt, false, {"replace", "{src}", "{out}", "ab", "X"}, "-1\n",
       kOpenFailure + CauseLine("{src}", cli::kNoSuchFile), cli::kExitTrouble, std::nullopt, std::nullopt},
      {"ReplaceRefused", Repeat("ab", 11601), false, {"replace", "{src}", "{out}", "ab", "X"}, "-2\n",
       AsCliMessage(messages::TooManyHits("{src}", "ab", 11600)) +
           "quillbrook-cli: the limit of 11600 occurrences is the window's replace into a new file; replace "
           "--in-place and an OUTPUT of - take any number\n",
       cli::kExitRefused, std::nullopt, std::nullopt},
      {"ReplaceCannotWrite", "ab-ab", false, {"replace", "{src}", "{dir}/missing/output.txt", "ab", "X"}, "-3\n",
       AsCliMessage(messages::CannotWrite("{dir}/missing/output.txt")) +
           CauseLine("{dir}/missing", cli::kNoSuchFolder),
       cli::kExitTrouble, std::nullopt, std::nullopt},
      {"ReplaceOntoSource", "ab-ab", false, {"replace", "{src}", "{src}", "ab", "X"}, "-3\n",
       AsCliMessage(messages::CannotWrite("{src}")) + CauseLine("{src}", cli::kIsSource),
       cli::kExitTrouble, std::nullopt, std::nullopt},
      {"PracticeDone", kAlphabet, false, {"practice", "{src}"}, "0\n",
       PracticeReport(kAlphabet, "012#EfghijkLMN@@@@#TUVWXYZ"), cli::kExitDone, std::nullopt,
       "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"PracticeWithHead", kAlphabet, false, {"practice", "{src}", "0123456"}, "0\n",
       PracticeReport(kAlphabet, "0123456#IJKLMN@@@@#TUVWXYZ", {"0123456", 7}), cli::kExitDone, std::nullopt,
       "0123456\0IJKLMN@@@@\0TUVWXYZ"s},
      {"PracticeJapanese", japanese, false, {"practice", "{src}"}, "0\n",
       PracticeReport("あいうえおFGHIJKLMNOPQRSTU", "012#うえおfghi@@@@#OPQRSTU"), cli::kExitDone, std::nullopt,
       "012\0\x82\xa4\x82\xa6\x82\xa8" "fghi@@@@\0OPQRSTU"s},
      {"PracticeWithJapaneseHead", kAlphabet, false, {"practice", "{src}", "あい"}, "0\n",
       PracticeReport(kAlphabet, "あい#fghijkLMN@@@@#TUVWXYZ", {"あい", 4}), cli::kExitDone, std::nullopt,
       "\x82\xa0\x82\xa2\0fghijkLMN@@@@\0TUVWXYZ"s},
      // The report quotes 1024 bytes at most, cut before a character whose
      // second byte lies beyond them, and marks the bytes left out.
      {"PracticeLongFileIsCutAtACharacter", Repeat("A", 1023) + "\x82\xa0tail", false, {"practice", "{src}"}, "0\n",
       PracticeReport(messages::QuotedHead(Repeat("A", 1023), 6),
                      messages::QuotedHead("012#" + Repeat("A", 10) + "@@@@#" + Repeat("A", 1023 - 19), 6)),
       cli::kExitDone, std::nullopt, "012\0"s + Repeat("A", 10) + "@@@@\0"s + Repeat("A", 1023 - 19) + "\x82\xa0tail"},
      {"PracticeFileOfExactlyTheQuotedSize", Repeat("A", 1024), false, {"practice", "{src}"}, "0\n",
       PracticeReport(Repeat("A", 1024), "012#" + Repeat("A", 10) + "@@@@#" + Repeat("A", 1024 - 19)), cli::kExitDone,
       std::nullopt, "012\0"s + Repeat("A", 10) + "@@@@\0"s + Repeat("A", 1024 - 19)},
      {"PracticeCannotOpen", std::nullopt, false, {"practice", "{src}"}, "-1\n",
       kOpenFailure + CauseLine("{src}", cli::kNoSuchFile), cli::kExitTrouble, std::nullopt, std::nullopt},
      {"PracticeReadOnly", kAlphabet, true, {"practice", "{src}"}, "-1\n",
       kOpenFailure + CauseLine("{src}", cli::kReadOnly), cli::kExitTrouble, std::nullopt, std::nullopt},
  };
}

// Each row gets its own TempDir, so no row sees another's files.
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
  // The placeholders are filled once, so the in-process run and the executable work on the same
  // paths.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"dir", dir.path()}, {"src", source}, {"out", output}};
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, values));

  // In-process first, then the executable. The output and source are reset before each pass, so
  // the second pass does not see what the first left.
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir fresh;  // stdout and stderr of the executable go here
    std::error_code ec;
    // A stale output from the first pass would otherwise satisfy the output check, or hide a run
    // that should have written none. The error_code overload makes a missing file no error.
    std::filesystem::remove(qbt::PathOf(output), ec);
    if (c.source) {
      // Removed before it is rewritten, so the rewrite does not depend on the read-only mode the
      // first pass may have left.
      std::filesystem::remove(qbt::PathOf(source), ec);
      qbt::WriteBytes(source, *c.source);
      if (c.readOnlySource) {
        // ASSERT stops the test, because without the read-only mode the PracticeReadOnly
        // expectations would mean nothing.
        ASSERT_TRUE(qbt::MakeReadOnly(source));
      }
    }

    const Outcome outcome = executable ? RunExecutable(args, fresh.path()) : RunInProcess(args);

    EXPECT_EQ(outcome.out, c.out);
    // Only `err` carries paths. `out` is compared as written.
    EXPECT_EQ(outcome.err, Fill(c.err, values));
    EXPECT_EQ(outcome.status, c.status);
    // No expected output means the run must leave no file at `output`, as for every refused or
    // failed replace.
    if (c.output) {
      EXPECT_EQ(qbt::ReadBytes(output), *c.output);
    } else {
      EXPECT_FALSE(qbt::Exists(output));
    }
    if (c.source) {
      // value_or: a row without `sourceAfter` expects the source byte for byte as written.
      EXPECT_EQ(qbt::ReadBytes(source), c.sourceAfter.value_or(*c.source));
    }
  }
}

// The row's `name` becomes the test's name, so it must be a valid gtest identifier and unique in
// the table.
INSTANTIATE_TEST_SUITE_P(Table, CommandTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Usage errors: exit status 2, nothing on standard output, one line with the
// reason and one that points to --help on standard error, and no file touched.

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  // The reason alone; the test adds the "quillbrook-cli: " prefix and the --help line.
  std::string why;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {
 protected:
  qbt::TempDir dir;
};

// The source holds "ab" twice after the alphabet, so a command that ran instead of refusing would
// find hits or write an output.
TEST_P(UsageErrorTest, RefusesWithoutTouchingFiles) {
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::string bytes = kAlphabet + " ab ab";
  qbt::WriteBytes(source, bytes);
  std::vector<std::string> args;
  // Only `{src}` and `{out}` are filled; no usage row names `{dir}`.
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg, {{"src", source}, {"out", output}}));

  const Outcome outcome = RunInProcess(args);

  // kExitTrouble is the status the section calls 2, shared with the runtime failures of -1 and -3.
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(outcome.out, "");
  // The whole of standard error: exactly the two lines, each ended by a line feed.
  EXPECT_EQ(outcome.err, "quillbrook-cli: " + GetParam().why + "\nTry 'quillbrook-cli --help'.\n");
  EXPECT_EQ(qbt::ReadBytes(source), bytes);
  EXPECT_FALSE(qbt::Exists(output));
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsageErrorTest,
    ::testing::Values(UsageCase{"NoArguments", {}, "no command given"},
                      UsageCase{"UnknownCommand", {"frobnicate", "{src}", "ab"}, "unknown command 'frobnicate'"},
                      UsageCase{"CommandIsCaseSensitive", {"COUNT", "{src}", "ab"}, "unknown command 'COUNT'"},
                      UsageCase{"CountWithoutText", {"count", "{src}"}, "count takes FILE and TEXT"},
                      UsageCase{"ReplaceWithoutReplacement", {"replace", "{src}", "{out}", "ab"},
                                "replace takes SOURCE, OUTPUT, FROM and TO"},
                      UsageCase{"ReplaceWithExtraArgument", {"replace", "{src}", "{out}", "ab", "X", "Y"},
                                "replace takes SOURCE, OUTPUT, FROM and TO"},
                      UsageCase{"PracticeWithoutFile", {"practice"}, "practice takes FILE and an optional HEAD"},
                      UsageCase{"PracticeWithExtraArgument", {"practice", "{src}", "012", "x"},
                                "practice takes FILE and an optional HEAD"},
                      UsageCase{"CountEmptyText", {"count", "{src}", ""}, "the search text is empty"},
                      UsageCase{"ReplaceEmptyFrom", {"replace", "{src}", "{out}", "", "X"}, "the search text is empty"},
                      UsageCase{"CountInvalidUtf8Text", {"count", "{src}", "a\xff"}, "argument 3 is not valid UTF-8"},
                      UsageCase{"ReplaceInvalidUtf8From", {"replace", "{src}", "{out}", "\xc0\xaf", "X"},
                                "argument 4 is not valid UTF-8"},
                      UsageCase{"ReplaceInvalidUtf8To", {"replace", "{src}", "{out}", "ab", "\xc3"},
                                "argument 5 is not valid UTF-8"},
                      UsageCase{"PracticeInvalidUtf8Head", {"practice", "{src}", "\xed\xa0\x80"},
                                "argument 3 is not valid UTF-8"}),
    [](const auto& info) { return info.param.name; });

// Both spellings run. The first line must open the text, and the rest are only searched for; the
// practice line is matched without its line end.
TEST(Cli, HelpPrintsTheUsageOnStandardOutput) {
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

// QB_PROJECT_VERSION is a string literal from the build, joined to its neighbours at compile time.
TEST(Cli, VersionPrintsTheProjectVersion) {
  const Outcome outcome = RunInProcess({"--version"});
  EXPECT_EQ(outcome.status, cli::kExitDone);
  EXPECT_EQ(outcome.out, "quillbrook-cli " QB_PROJECT_VERSION "\n");
  EXPECT_EQ(outcome.err, "");
}

// ---------------------------------------------------------------------------
// The real executable: its streams and exit status are exactly Run's.

struct ExecutableCase {
  std::string name;
  std::vector<std::string> args;
  // The exact standard output expected of the executable. Standard error is compared only with
  // Run's.
  std::string out;
  int status;
};

class ExecutableTest : public ::testing::TestWithParam<ExecutableCase> {
 protected:
  qbt::TempDir dir;
};

// 11601 copies of "ab" give CountFound its 11601 and put ReplaceRefused one above the 11600 limit.
TEST_P(ExecutableTest, BehavesAsRun) {
  const ExecutableCase& c = GetParam();
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, Repeat("ab", 11601));
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, {{"src", source}, {"out", dir / "output.txt"}}));

  // The executable runs before Run. Neither the refused replace nor a count writes into `dir`, so
  // the order does not change the second result.
  const Outcome real = RunExecutable(args, dir.path());
  const Outcome expected = RunInProcess(args);

  // The literal pins the result, and the comparisons with Run pin that the two paths agree on all
  // three parts.
  EXPECT_EQ(real.status, c.status);
  EXPECT_EQ(real.out, c.out);
  EXPECT_EQ(real.out, expected.out);
  EXPECT_EQ(real.err, expected.err);
  EXPECT_EQ(real.status, expected.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExecutableTest,
    ::testing::Values(ExecutableCase{"CountFound", {"count", "{src}", "ab"}, "11601\n", cli::kExitDone},
                      ExecutableCase{"ReplaceRefused", {"replace", "{src}", "{out}", "ab", "X"}, "-2\n",
                                     cli::kExitRefused},
                      ExecutableCase{"InvalidUtf8Argument", {"count", "{src}", kNotText}, "", cli::kExitTrouble},
                      ExecutableCase{"Version", {"--version"}, "quillbrook-cli " QB_PROJECT_VERSION "\n",
                                     cli::kExitDone}),
    [](const auto& info) { return info.param.name; });

// A large file costs the practice only the head it quotes: a 64 MiB sparse
// file is edited at its start, and the child's memory and the report stay
// small.
TEST(CliPractice, ALargeSparseFileCostsBoundedMemoryAndReport) {
  qbt::TempDir dir;
  qbt::TempDir streams;
  const std::string path = dir / "sparse.txt";
  // 64 << 20 = 67108864 bytes. The bound on peak memory of 32 << 10 KB is half that, so a run that
  // read the whole file could not pass.
  constexpr std::uint64_t kSize = std::uint64_t{64} << 20;
  qbt::WriteBytes(path, kAlphabet);
  // resize_file pads with zero bytes, without writing them where the file system makes the file
  // sparse.
  std::filesystem::resize_file(qbt::PathOf(path), kSize);

  long maxRssKb = -1;
  const Outcome outcome = RunExecutable({"practice", path}, streams.path(), &maxRssKb);

  EXPECT_EQ(outcome.status, cli::kExitDone);
  EXPECT_EQ(outcome.out, "0\n");
  // Where the platform reports peak memory at all; see its half.
  ExpectPeakMemoryBelow(maxRssKb, 32L << 10);
  ASSERT_LT(outcome.err.size(), 8u << 10);
  // The quote covers 1024 bytes: the 26 edited ones and 998 zeros, shown as '#' like the NULs
  // practice writes. The other kSize - 1024 bytes are marked as left out.
  const std::string zeros = Repeat("#", 1024 - 26);
  EXPECT_EQ(outcome.err, Fill(PracticeReport(messages::QuotedHead(kAlphabet + zeros, kSize - 1024),
                                             messages::QuotedHead("012#EfghijkLMN@@@@#TUVWXYZ" + zeros, kSize - 1024)),
                              {{"src", path}}));
  EXPECT_EQ(std::filesystem::file_size(qbt::PathOf(path)), kSize);
  // 27 bytes are read, one past the edit, to show byte 26 is still zero and the edit stayed within
  // the alphabet.
  std::string head(27, '\0');
  std::ifstream(qbt::PathOf(path), std::ios::binary).read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, "012\0EfghijkLMN@@@@\0TUVWXYZ\0"s);
}

// Names with characters that code page 932 lacks (an accent, Hangul, an
// emoji beyond the BMP) reach the engine whole, through the executable's
// arguments, and come back in its messages as UTF-8.
TEST(CliFileNames, NamesOutsideTheCodePageWorkThroughTheExecutable) {
  qbt::TempDir dir;
  const std::string source = dir / "caf\xc3\xa9-\xed\x95\x9c-\xf0\x9f\x98\x80.txt";
  // The output's name also holds characters outside code page 932, so both paths of the replace
  // are tested.
  const std::string output = dir / "\xec\xb6\x9c\xeb\xa0\xa5-\xc3\xbc.txt";
  qbt::WriteBytes(source, "ab-ab");

  const Outcome count = RunExecutable({"count", source, "ab"}, dir.path());
  EXPECT_EQ(count.status, cli::kExitDone);
  EXPECT_EQ(count.out, "2\n");
  EXPECT_EQ(count.err, AsCliMessage(messages::Found(source, "ab", 2)));

  // The same replacement as the ReplaceJapanese row, so the same bytes 0x87 0x40 are expected in
  // the output.
  const Outcome replace = RunExecutable({"replace", source, output, "ab", "\xe2\x91\xa0"}, dir.path());
  EXPECT_EQ(replace.status, cli::kExitDone);
  EXPECT_EQ(replace.out, "2\n");
  EXPECT_EQ(replace.err, AsCliMessage(messages::ReplaceSuccess(source, "ab", "\xe2\x91\xa0", 2, output)));
  EXPECT_EQ(qbt::ReadBytes(output), "\x87\x40-\x87\x40");
  EXPECT_EQ(qbt::ReadBytes(source), "ab-ab");

  // The replace left "ab-ab" in the source, so it is rewritten to give practice the text its
  // expected report quotes.
  qbt::WriteBytes(source, kAlphabet);
  const Outcome practice = RunExecutable({"practice", source}, dir.path());
  EXPECT_EQ(practice.status, cli::kExitDone);
  EXPECT_EQ(practice.out, "0\n");
  EXPECT_EQ(practice.err, Fill(PracticeReport(kAlphabet, "012#EfghijkLMN@@@@#TUVWXYZ"), {{"src", source}}));
  EXPECT_EQ(qbt::ReadBytes(source), "012\0EfghijkLMN@@@@\0TUVWXYZ"s);
}

// ---------------------------------------------------------------------------
// -q and --quiet: the result line alone, the same exit status. They stand
// before the command; after it, "-q" is a text like any other.

struct QuietCase {
  std::string name;
  // "ab" occurs twice in that text and "-q" once.
  std::vector<std::string> args;  // {src}: a file holding "ab-ab -q"
  std::string out;
  int status;
};

class QuietTest : public ::testing::TestWithParam<QuietCase> {
 protected:
  qbt::TempDir dir;
};

TEST_P(QuietTest, PrintsTheResultLineAlone) {
  const QuietCase& c = GetParam();
  const std::string source = dir / "source.txt";
  // The same text as `args` describes, so "-q" after the command counts 1.
  qbt::WriteBytes(source, "ab-ab -q");
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, {{"src", source}, {"dir", dir.path()}}));
  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir streams;
    const Outcome outcome = executable ? RunExecutable(args, streams.path()) : RunInProcess(args);
    EXPECT_EQ(outcome.out, c.out);
    // Empty in every row, failures included: quiet drops the messages and cause lines while the
    // result and status stay.
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuietTest,
    ::testing::Values(
        QuietCase{"CountFound", {"-q", "count", "{src}", "ab"}, "2\n", cli::kExitDone},
        QuietCase{"LongForm", {"--quiet", "count", "{src}", "ab"}, "2\n", cli::kExitDone},
        QuietCase{"CountNotFound", {"-q", "count", "{src}", "za"}, "0\n", cli::kExitNotFound},
        QuietCase{"CannotOpenHasNoCauseLine", {"-q", "count", "{dir}/missing", "ab"}, "-1\n", cli::kExitTrouble},
        QuietCase{"Refused", {"-q", "count", "{src}", "\U0001F600"}, "-4\n", cli::kExitTrouble},
        QuietCase{"Replace", {"-q", "replace", "{src}", "{dir}/out.txt", "ab", "X"}, "2\n", cli::kExitDone},
        QuietCase{"CannotWrite", {"-q", "replace", "{src}", "{src}", "ab", "X"}, "-3\n", cli::kExitTrouble},
        QuietCase{"Practice", {"-q", "practice", "{src}"}, "0\n", cli::kExitDone},
        QuietCase{"TextDashQAfterTheCommand", {"-q", "count", "{src}", "-q"}, "1\n", cli::kExitDone}),
    [](const auto& info) { return info.param.name; });

// Quiet does not silence a usage error; starts_with leaves out the --help line that follows.
TEST(Cli, QuietStillReportsAUsageError) {
  const Outcome outcome = RunInProcess({"-q", "count"});
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("quillbrook-cli: count takes FILE and TEXT\n")) << outcome.err;
}

}  // namespace
}  // namespace quillbrook::cli_test
