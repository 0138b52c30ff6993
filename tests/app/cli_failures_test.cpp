// The command line's failures: what the engine explains beyond the result
// code (an output rewritten in place only in part, a practice whose flush
// fails), paths that are not regular files, texts code page 932 cannot hold,
// a converter that cannot be loaded, and the cause line after the message of
// -1 and -3. The POSIX half, cli_test_posix.cpp, adds its own rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/cause.h"
#include "app/cli.h"
#include "cli_test.h"
#include "codepage/codepage.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "support/text.h"
#include "window/messages.h"

namespace quillbrook::cli_test {
namespace {

using namespace std::string_literals;
using qbt::AsCliMessage;
using qbt::CauseLine;
using qbt::Listing;
using qbt::TempDir;

// ---------------------------------------------------------------------------
// Failures the engine explains beyond the result code: an output rewritten in
// place only in part, a practice whose flush fails (and, on POSIX, a source
// replaced during the replace). The engine's seams make them happen.

bool FailingMsync(void*, std::uint64_t) {
  LeaveDeviceError();
  return false;
}

int g_flushCalls = 0;

TEST_F(ExplainedFailureTest, AnInPlaceRewriteThatFailsAfterItsFirstByteSaysTheOutputMayBeIncomplete) {
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  qbt::WriteBytes(source, "ab-ab");
  qbt::WriteBytes(output, "previous output");
  ASSERT_TRUE(qbt::MakeHardLink(output, dir / "second name.txt"));  // keeps the output in place
  // The second flush is the output's own, after the copy over it.
  g_flushCalls = 0;
  Outcome outcome;
  {
    quillbrook::seams::ScopedSeam failing(&quillbrook::seams::Table::flushFile, [](quillbrook::os::FileHandle) {
      if (++g_flushCalls != 2) return true;
      LeaveDeviceError();
      return false;
    });
    outcome = RunInProcess({"replace", source, output, "ab", "X"});
  }
  EXPECT_EQ(outcome.out, "-3\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OutputIncomplete(output)) +
                             CauseLine(output, cli::DescribeSystemError(kDeviceError)));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(g_flushCalls, 2);
}

TEST_F(ExplainedFailureTest, APracticeWhoseFlushFailsSaysTheFileCouldNotBeSaved) {
  const std::string path = dir / "practice.txt";
  qbt::WriteBytes(path, kAlphabet);
  quillbrook::seams::ScopedSeam failing(&quillbrook::seams::Table::flushView, FailingMsync);
  const Outcome outcome = RunInProcess({"practice", path});
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err,
            AsCliMessage(messages::NotSaved(path)) + CauseLine(path, cli::DescribeSystemError(kDeviceError)));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
}

// ---------------------------------------------------------------------------
// Paths that are not regular files, for every file the command line reads:
// the open failure at once (no hang), -1 and exit status 2, and nothing
// created or changed. The real executable runs in a child with a time-out.

// A folder where a file is expected, and a character device: on every
// platform. FIFOs, sockets, /proc and symbolic links are POSIX's, in its half.
std::vector<IrregularPath> IrregularPaths() {
  return {
      {"Folder",
       [](const std::string& dir) {
         const std::string path = dir + "/folder";
         EXPECT_TRUE(qbt::MakeFolder(path));
         return path;
       },
       cli::kIsFolder},
      {"CharacterDevice", [](const std::string&) { return std::string(kCharacterDevice); }, cli::kNotRegularFile},
  };
}

using qbt::Listing;

TEST_P(IrregularPathTest, IsAnOpenFailureAtOnceAndTouchesNothing) {
  const auto& [command, kind] = GetParam();
  const std::string path = kind.make(dir.path());
  ASSERT_FALSE(HasFailure());
  const qbt::FileState before = qbt::Capture(path);
  const std::vector<std::string> listing = Listing(dir.path());
  std::vector<std::string> args;
  for (const std::string& arg : command.args) args.push_back(Fill(arg, {{"path", path}, {"dir", dir.path()}}));

  const Outcome outcome = RunExecutable(args, streams.path());

  const std::string_view reason =
      command.name == "Practice" && !kind.reasonWriting.empty() ? kind.reasonWriting : kind.reason;
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err, Fill(kOpenFailure, {{"src", path}}) + CauseLine(path, reason));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  qbt::ExpectUnchanged(before, path);
  EXPECT_EQ(Listing(dir.path()), listing) << "nothing created or removed";
}

INSTANTIATE_TEST_SUITE_P(Table, IrregularPathTest,
                         ::testing::Combine(::testing::ValuesIn(ReadingCommands()),
                                            ::testing::ValuesIn(IrregularPaths())),
                         IrregularPathRowName);


// ---------------------------------------------------------------------------
// A text that code page 932 cannot hold: -4, the refusal on standard error
// (no cause line: nothing was opened), exit status 2, and no file opened for
// writing, created or changed. The source is there (a file of question marks,
// where every "?" used to count) or missing: a missing one gives the refusal
// too, so no open was tried.

using messages::RefusedText;
namespace codepage = quillbrook::codepage;

struct RefusedCase {
  std::string name;
  std::vector<std::string> args;  // {src}, {out}
  RefusedText which;
  std::string text;    // the text the message quotes
  codepage::Unheld unheld;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedTextCliTest : public ::testing::TestWithParam<std::tuple<RefusedCase, bool>> {
 protected:
  qbt::TempDir dir;
};

TEST_P(RefusedTextCliTest, RefusesBeforeOpeningAnything) {
  const auto& [c, sourceThere] = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::string questionMarks = "what? why? ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(Fill(arg, {{"src", source}, {"out", output}}));
  const std::string expected = AsCliMessage(messages::TextOutsideCodePage(c.which, c.text, c.unheld));

  for (const bool executable : {false, true}) {
    SCOPED_TRACE(executable ? "the executable" : "in process");
    TempDir streams;
    std::error_code ec;
    std::filesystem::remove(qbt::PathOf(source), ec);
    if (sourceThere) qbt::WriteBytes(source, questionMarks);
    qbt::WriteBytes(output, "previous output");
    qbt::SetOldTimes(output);
    if (sourceThere) qbt::SetOldTimes(source);
    const qbt::FileState sourceBefore = qbt::Capture(source);
    const qbt::FileState outputBefore = qbt::Capture(output);
    const std::vector<std::string> listing = qbt::Listing(dir.path());

    const Outcome outcome = executable ? RunExecutable(args, streams.path()) : RunInProcess(args);

    EXPECT_EQ(outcome.out, "-4\n");
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(outcome.status, cli::kExitTrouble);
    qbt::ExpectUnchanged(sourceBefore, source);
    qbt::ExpectUnchanged(outputBefore, output);
    EXPECT_EQ(qbt::Listing(dir.path()), listing) << "nothing created or removed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedTextCliTest,
    ::testing::Combine(
        ::testing::Values(
            RefusedCase{"CountEmoji", {"count", "{src}", "\U0001F600"}, RefusedText::kCountSearch, "\U0001F600",
                        {0, 4, 0x1F600}},
            RefusedCase{"CountAccented", {"count", "{src}", "caf\u00E9?"}, RefusedText::kCountSearch,
                        "caf\u00E9?", {3, 2, 0xE9}},
            RefusedCase{"ReplaceSearchEuro", {"replace", "{src}", "{out}", "\u20AC", "EUR"},
                        RefusedText::kReplaceSearch, "\u20AC", {0, 3, 0x20AC}},
            // The search text is named before the replacement.
            RefusedCase{"ReplaceBothOutside", {"replace", "{src}", "{out}", "\u3042\uD55C", "\U0001F600"},
                        RefusedText::kReplaceSearch, "\u3042\uD55C", {3, 3, 0xD55C}},
            RefusedCase{"ReplacementEmoji", {"replace", "{src}", "{out}", "?", "\U0001F600"},
                        RefusedText::kReplacement, "\U0001F600", {0, 4, 0x1F600}},
            RefusedCase{"ReplacementKanjiBeyondTheBmp", {"replace", "{src}", "{out}", "why", "\u91CE\U00020BB7"},
                        RefusedText::kReplacement, "\u91CE\U00020BB7", {3, 4, 0x20BB7}},
            RefusedCase{"PracticeHeadEuro", {"practice", "{src}", "1\u20AC"}, RefusedText::kPracticeHead,
                        "1\u20AC", {1, 3, 0x20AC}}),
        ::testing::Values(true, false)),
    [](const auto& info) {
      return std::get<0>(info.param).name + (std::get<1>(info.param) ? "SourceThere" : "SourceMissing");
    });

// A converter that cannot be loaded is a failure with its own message and
// the converter's reason, never a conversion to ASCII: nothing is searched,
// written or edited.
class NoConverterTest : public ::testing::Test {
 protected:
  qbt::TempDir dir;
};

TEST_F(NoConverterTest, EveryCommandFailsWithItsOwnMessage) {
  const std::error_code cause = TooManyOpenFiles();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  qbt::WriteBytes(source, kAlphabet + " ??");
  const std::vector<std::vector<std::string>> commands = {
      {"count", source, "?"}, {"replace", source, output, "?", "!"}, {"practice", source}};
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    Outcome outcome;
    {
      quillbrook::seams::ScopedSeam noConverter(&quillbrook::seams::Table::codePageLoadFailure, cause);
      outcome = RunInProcess(args);
    }
    EXPECT_EQ(outcome.out, "-1\n");
    EXPECT_EQ(outcome.err, AsCliMessage(messages::NoConverter()) +
                               CauseLine(codepage::kAnsiCodePage, cli::DescribeSystemError(cause.value())));
    EXPECT_EQ(outcome.status, cli::kExitTrouble);
    EXPECT_EQ(qbt::ReadBytes(source), kAlphabet + " ??");
    EXPECT_FALSE(qbt::Exists(output));
  }
}


// ---------------------------------------------------------------------------
// The cause line after the message of -1 and -3: one row per cause, the path
// concerned and the reason. The rows that need a POSIX system (an
// unprivileged user, a small file system of its own) are in its half.

std::vector<CauseCase> CauseCases() {
  const std::string openFailure = AsCliMessage(messages::OpenFailure("{dir}/source.txt"));
  const std::string cannotWrite = AsCliMessage(messages::CannotWrite("{dir}/out.txt"));
  using Holder = std::unique_ptr<qbt::LockHolder>;
  return {
      {"NoSuchFile",
       [](const std::string& dir, Holder&) { return std::vector<std::string>{"count", dir + "/source.txt", "ab"}; },
       "-1\n", openFailure, "{dir}/source.txt", cli::kNoSuchFile},
      {"Folder",
       [](const std::string& dir, Holder&) {
         qbt::MakeFolder(dir + "/source.txt");
         return std::vector<std::string>{"count", dir + "/source.txt", "ab"};
       },
       "-1\n", openFailure, "{dir}/source.txt", cli::kIsFolder},
      {"EmptyFile",
       [](const std::string& dir, Holder&) {
         qbt::WriteBytes(dir + "/source.txt", "");
         return std::vector<std::string>{"count", dir + "/source.txt", "ab"};
       },
       "-1\n", openFailure, "{dir}/source.txt", cli::kEmptyFile},
      {"HeldByAnotherProgram",
       [](const std::string& dir, Holder& holder) {
         auto args = WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/out.txt", "ab", "X"});
         holder = std::make_unique<qbt::LockHolder>(dir + "/source.txt");
         return args;
       },
       "-1\n", openFailure, "{dir}/source.txt", cli::kHeldElsewhere},
      {"ReadOnlyPracticeFile",
       [](const std::string& dir, Holder&) {
         auto args = WithSource(dir, {"practice", "{dir}/source.txt"});
         qbt::MakeReadOnly(dir + "/source.txt");
         return args;
       },
       "-1\n", openFailure, "{dir}/source.txt", cli::kReadOnly},
      {"OutputIsTheSource",
       [](const std::string& dir, Holder&) {
         return WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/source.txt", "ab", "X"});
       },
       "-3\n", AsCliMessage(messages::CannotWrite("{dir}/source.txt")), "{dir}/source.txt", cli::kIsSource},
      {"OutputFolderMissing",
       [](const std::string& dir, Holder&) {
         return WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/none/out.txt", "ab", "X"});
       },
       "-3\n", AsCliMessage(messages::CannotWrite("{dir}/none/out.txt")), "{dir}/none", cli::kNoSuchFolder},
      {"OutputIsAFolder",
       [](const std::string& dir, Holder&) {
         qbt::MakeFolder(dir + "/out.txt");
         return WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/out.txt", "ab", "X"});
       },
       "-3\n", cannotWrite, "{dir}/out.txt", cli::kIsFolder},
      {"OutputHeldByAnotherProgram",
       [](const std::string& dir, Holder& holder) {
         qbt::WriteBytes(dir + "/out.txt", "old");
         holder = std::make_unique<qbt::LockHolder>(dir + "/out.txt");
         return WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/out.txt", "ab", "X"});
       },
       "-3\n", cannotWrite, "{dir}/out.txt", cli::kHeldElsewhere},
      {"OutputReadOnly",
       [](const std::string& dir, Holder&) {
         qbt::WriteBytes(dir + "/out.txt", "old");
         qbt::MakeReadOnly(dir + "/out.txt");
         return WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/out.txt", "ab", "X"});
       },
       "-3\n", cannotWrite, "{dir}/out.txt", cli::kReadOnly},
  };
}

TEST_P(CauseLineTest, NamesThePathAndTheReason) {
  const CauseCase& c = GetParam();
  std::unique_ptr<qbt::LockHolder> holder;
  const std::vector<std::string> args = c.prepare(dir.path(), holder);
  if (holder) {
    ASSERT_TRUE(holder->holding());
  }
  const Outcome outcome = c.run ? c.run(args, dir.path()) : RunInProcess(args);
  if (IsSkipped()) return;  // the row's runner could not set up its conditions
  EXPECT_EQ(outcome.out, c.result);
  EXPECT_EQ(outcome.err, Fill(c.message + CauseLine(c.path, c.reason), {{"dir", dir.path()}}));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
}

INSTANTIATE_TEST_SUITE_P(Table, CauseLineTest, ::testing::ValuesIn(CauseCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillbrook::cli_test
