// The POSIX half of the command-line suite: file names as bytes, FIFOs,
// sockets, /proc and symbolic links, another user, a small file system of its
// own, resource limits on the executable, and a source renamed over during a
// replace; and the POSIX facts the shared tests use.
#include "cli_test.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "app/cause.h"
#include "app/cli.h"
#include "app/terminal_text.h"
#include "platform/file.h"
#include "window/messages.h"
#include "support/child.h"
#include "support/source_swap_posix.h"
#include "support/text.h"
#include "support/test_support.h"

#ifndef QB_CLI_PATH
#error "QB_CLI_PATH must name the quillbrook-cli executable"
#endif

namespace quillbrook::cli_test {

namespace cli = quillbrook::cli;
namespace messages = quillbrook::messages;
using qbt::AsCliMessage;
using qbt::CauseLine;

// A command line carries any bytes: one that is not UTF-8 is no text.
const char* const kNotText = "\xff";
const char* const kCharacterDevice = "/dev/zero";
const int kDeviceError = EIO;

void LeaveDeviceError() { errno = EIO; }

std::error_code TooManyOpenFiles() { return std::error_code(EMFILE, std::generic_category()); }

// The maximum resident size of the ended child, which every run reports.
void ExpectPeakMemoryBelow(long peakKb, long boundKb) {
  EXPECT_GT(peakKb, 0);
  EXPECT_LT(peakKb, boundKb) << "kilobytes";
}

namespace {

// File names are bytes on Linux: one that is not UTF-8 is still a file to
// work on, and only the texts must be UTF-8.
TEST(CliFileNames, ANameThatIsNotUtf8IsUsedAsItIs) {
  qbt::TempDir dir;
  const std::string source = dir / "latin1-\xe9.txt";
  qbt::WriteBytes(source, "ab ab");
  const Outcome count = RunInProcess({"count", source, "ab"});
  EXPECT_EQ(count.out, "2\n");
  EXPECT_EQ(count.status, cli::kExitDone);
  const Outcome replace = RunInProcess({"replace", source, source + ".out", "ab", "X"});
  EXPECT_EQ(replace.out, "2\n");
  EXPECT_EQ(qbt::ReadBytes(source + ".out"), "X X");
}

// ---------------------------------------------------------------------------
// Names that hold what could drive a terminal (a title sequence, a bell, a
// line feed that would forge a line of its own, a right-to-left override, a
// byte that is not UTF-8): count, replace and the cause line show them
// escaped, and every line on standard error is one the command wrote.

struct HostileName {
  const char* name;
  std::string file;
};
void PrintTo(const HostileName& row, std::ostream* out) { *out << row.name; }

class HostileNameTest : public ::testing::TestWithParam<HostileName> {};

TEST_P(HostileNameTest, IsShownEscapedInEveryMessage) {
  qbt::TempDir dir;
  const std::string source = dir / GetParam().file;
  const std::string output = source + ".out";
  const std::string missing = source + ".missing";
  qbt::WriteBytes(source, "ab ab");
  const std::string shownSource = cli::QuotedName(source);
  const std::string shownOutput = cli::QuotedName(output);
  const std::string shownMissing = cli::QuotedName(missing);
  ASSERT_EQ(shownSource.find('\n'), std::string::npos);

  const Outcome count = RunInProcess({"count", source, "ab"});
  EXPECT_EQ(count.out, "2\n");
  EXPECT_EQ(count.err, AsCliMessage(messages::Found(shownSource, "ab", 2)));
  const Outcome replace = RunInProcess({"replace", source, output, "ab", "X"});
  EXPECT_EQ(replace.out, "2\n");
  EXPECT_EQ(replace.err, AsCliMessage(messages::ReplaceSuccess(shownSource, "ab", "X", 2, shownOutput)));
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
  const Outcome failed = RunInProcess({"count", missing, "ab"});
  EXPECT_EQ(failed.out, "-1\n");
  EXPECT_EQ(failed.err, AsCliMessage(messages::OpenFailure(shownMissing)) +
                            CauseLine(shownMissing, cli::kNoSuchFile));
  for (const Outcome* outcome : {&count, &replace, &failed}) EXPECT_TRUE(TerminalSafe(outcome->err)) << outcome->err;
}

INSTANTIATE_TEST_SUITE_P(
    Posix, HostileNameTest,
    ::testing::Values(HostileName{"TitleSequence", "\x1b]0;owned\x07.txt"},
                      HostileName{"ClearScreen", "\x1b[2J\x1b[H.txt"},
                      HostileName{"LineFeed", "a\nquillbrook-cli: forged.txt"},
                      HostileName{"RightToLeftOverride", "report\xe2\x80\xaetxt.exe"},
                      HostileName{"C1Csi", "\xc2\x9b" "31m.txt"},
                      HostileName{"NotUtf8", "latin1-\xe9.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A source replaced during the replace (support/source_swap_posix.h).

TEST_F(ExplainedFailureTest, ASourceReplacedDuringTheReplaceSaysSo) {
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  qbt::WriteBytes(source, "ab-ab");
  qbt::g_swapSource = source;
  quillbrook::seams::ScopedSeam swapping(&quillbrook::seams::Table::gatherWrite, qbt::SwappingGather);
  const Outcome outcome = RunInProcess({"replace", source, output, "ab", "X"});
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::SourceChanged(source)) +
                             CauseLine(source, "was changed or replaced while it was being replaced"));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_FALSE(qbt::Exists(output));
  EXPECT_EQ(qbt::ReadBytes(source), "saved by an editor");
}

// ---------------------------------------------------------------------------
// The folder's flush after the rename fails (EIO; EINVAL where the file
// system cannot flush folders): the new output is in place, so the replace
// succeeded, and one warning line names the folder and the system's reason.

int g_folderFlushError = 0;
int g_fileFlushes = 0;
bool FailingFolderFlush(quillbrook::os::FileHandle) {
  if (++g_fileFlushes < 2) return true;  // the temporary file's flush; the folder's is the second
  errno = g_folderFlushError;
  return false;
}

TEST_F(ExplainedFailureTest, AFolderFlushThatFailsAfterTheRenameIsASuccessWithAWarning) {
  const std::string folder = dir / "out";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string source = dir / "source.txt";
  const std::string output = folder + "/output.txt";
  qbt::WriteBytes(source, "ab-ab");
  for (const int error : {EIO, EINVAL}) {
    SCOPED_TRACE(std::strerror(error));
    qbt::WriteBytes(output, "previous output");
    g_folderFlushError = error;
    g_fileFlushes = 0;
    quillbrook::seams::ScopedSeam failing(&quillbrook::seams::Table::flushFile, FailingFolderFlush);
    const Outcome outcome = RunInProcess({"replace", source, output, "ab", "X"});
    g_fileFlushes = 0;
    const Outcome quiet = RunInProcess({"-q", "replace", source, output, "ab", "X"});
    EXPECT_EQ(outcome.out, "2\n");
    EXPECT_EQ(outcome.status, cli::kExitDone);
    EXPECT_EQ(outcome.err, AsCliMessage(messages::ReplaceSuccess(source, "ab", "X", 2, output)) +
                               "quillbrook-cli: warning: " + folder +
                               ": the new output is in place, but the folder could not be flushed (" +
                               std::strerror(error) + "); a power loss may bring the old output back\n");
    EXPECT_EQ(qbt::ReadBytes(output), "X-X");
    EXPECT_EQ(quiet.out, "2\n");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.status, cli::kExitDone);
  }
}

// A source another program holds open for writing is refused, and the cause
// line says why.
TEST_F(ExplainedFailureTest, ASourceOpenForWritingElsewhereSaysSo) {
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, "ab-ab");
  qbt::StartedChild writer = qbt::StartWriterHolding(source);
  ASSERT_EQ(qbt::ReadReport(writer), "1");
  const Outcome outcome = RunInProcess({"count", source, "ab"});
  qbt::FinishChild(writer);
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OpenFailure(source)) +
                             CauseLine(source, "is open for writing in another program"));
  EXPECT_EQ(RunInProcess({"count", source, "ab"}).out, "2\n");
}

// ---------------------------------------------------------------------------
// Resource limits on the executable (setrlimit), in a forked child.

// The executable under a file-size limit below its output, with SIGXFSZ at
// its default action: a message and exit status 2, not a silent death, and no
// temporary file.
TEST(CliLimits, AFileSizeLimitBelowTheOutputIsACannotWrite) {
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  std::string text;
  while (text.size() < (256u << 10)) text += "ab cdefghijklmnopqrstuvwxyz\r\n";
  qbt::WriteBytes(source, text);
  const std::string outPath = dir / "stdout";
  const std::string errPath = dir / "stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64u << 10, 64u << 10};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    execl(QB_CLI_PATH, QB_CLI_PATH, "replace", source.c_str(), output.c_str(), "ab", "ABC", nullptr);
    _exit(126);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(outPath), "-3\n");
  // The engine refuses before a write, for the reason the write would give.
  EXPECT_EQ(qbt::ReadBytes(errPath),
            AsCliMessage(messages::CannotWrite(output)) + CauseLine(output, cli::DescribeSystemError(EFBIG)));
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, std::vector<std::string>{"source.txt"});
}

// Under a limit of four open files the converter still loads: the texts are
// converted before the file takes the last descriptor. 蝙蝠 is not found in a
// file of question marks, and found in a file that holds it.
TEST(CliLimits, TextsConvertUnderALimitOfFourOpenFiles) {
  qbt::TempDir dir;
  const std::string marks = dir / "marks.txt";
  const std::string bats = dir / "bats.txt";
  qbt::WriteBytes(marks, "??????");  // what 蝙蝠 became, byte by byte, with no converter
  qbt::WriteBytes(bats, "\xe5\x9e\xe5\x95 \xe5\x9e\xe5\x95");
  for (const auto& [file, result, status] :
       {std::tuple{marks, "0\n", cli::kExitNotFound}, std::tuple{bats, "2\n", cli::kExitDone}}) {
    SCOPED_TRACE(file);
    const std::string outPath = dir / "stdout";
    const pid_t child = fork();
    if (child == 0) {
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out < 0 || dup2(out, 1) < 0) _exit(125);
      const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null < 0 || dup2(null, 2) < 0) _exit(125);
      // Only the standard streams: what the runner left open would take the free descriptor.
      if (close_range(3, ~0U, 0) != 0) _exit(123);
      const rlimit limit{4, 4};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(124);
      execl(QB_CLI_PATH, QB_CLI_PATH, "count", file.c_str(), "\u8759\u8760", nullptr);
      _exit(126);
    }
    int wait = 0;
    ASSERT_EQ(waitpid(child, &wait, 0), child);
    ASSERT_TRUE(WIFEXITED(wait));
    EXPECT_EQ(WEXITSTATUS(wait), status);
    EXPECT_EQ(qbt::ReadBytes(outPath), result);
  }
}

// ---------------------------------------------------------------------------
// The irregular paths only POSIX has, for every reading command.

std::vector<IrregularPath> PosixIrregularPaths() {
  return {
      {"Fifo",
       [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
         return path;
       },
       cli::kNotRegularFile},
      {"LinkToFifo",
       [](const std::string& dir) {
         const std::string path = dir + "/link-to-fifo";
         EXPECT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
         EXPECT_EQ(symlink("fifo", path.c_str()), 0);
         return path;
       },
       cli::kNotRegularFile},
      {"Socket",
       [](const std::string& dir) {
         const std::string path = dir + "/socket";
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address {};
         address.sun_family = AF_UNIX;
         EXPECT_LT(path.size(), sizeof(address.sun_path));
         path.copy(address.sun_path, sizeof(address.sun_path) - 1);
         EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
         close(fd);  // the socket file stays
         return path;
       },
       cli::kNotRegularFile},
      // A regular file that claims no size; it has no write permission.
      {"ProcFile", [](const std::string&) { return std::string("/proc/version"); }, cli::kEmptyFile, cli::kReadOnly},
      {"DanglingLink",
       [](const std::string& dir) {
         const std::string path = dir + "/dangling";
         EXPECT_EQ(symlink("missing-target", path.c_str()), 0);
         return path;
       },
       cli::kNoSuchFile},
  };
}

INSTANTIATE_TEST_SUITE_P(Posix, IrregularPathTest,
                         ::testing::Combine(::testing::ValuesIn(ReadingCommands()),
                                            ::testing::ValuesIn(PosixIrregularPaths())),
                         IrregularPathRowName);

// ---------------------------------------------------------------------------
// The cause lines that need an unprivileged user or a small file system of
// the command's own: the command runs in a child set up that way, and its
// streams and status come back. A row is skipped where the child cannot be
// set up (root's rights cannot be dropped, no mount).

Outcome RunInChildProcess(const std::vector<std::string>& args, const std::function<std::string()>& setUp) {
  const qbt::ChildOutcome child = qbt::RunInChild([&]() -> std::string {
    if (std::string skip = setUp(); !skip.empty()) return "skip: " + skip;
    const Outcome outcome = RunInProcess(args);
    return std::to_string(outcome.status) + '\0' + outcome.out + '\0' + outcome.err;
  });
  Outcome outcome;
  EXPECT_TRUE(child.exited) << "signal " << child.signal;
  const std::size_t first = child.report.find('\0');
  const std::size_t second = first == std::string::npos ? first : child.report.find('\0', first + 1);
  if (second == std::string::npos) {
    if (child.report.starts_with("skip: ")) {
      [&] { GTEST_SKIP() << child.report; }();
    }
    outcome.err = child.report;
    return outcome;
  }
  outcome.status = std::stoi(child.report.substr(0, first));
  outcome.out = child.report.substr(first + 1, second - first - 1);
  outcome.err = child.report.substr(second + 1);
  return outcome;
}

Outcome AsNobody(const std::vector<std::string>& args, const std::string& dir) {
  const Outcome outcome = RunInChildProcess(args, [] {
    return geteuid() == 0 && !qbt::DropPrivileges() ? std::string("cannot drop root") : std::string();
  });
  chmod(dir.c_str(), 0700);  // the folder goes with the test
  return outcome;
}

// A 256 KiB tmpfs at {dir}/full, mounted in the child's own mount namespace.
Outcome OnSmallFileSystem(const std::vector<std::string>& args, const std::string& dir) {
  if (geteuid() != 0) {
    [] { GTEST_SKIP() << "mounting a tmpfs needs root"; }();
    return {};
  }
  return RunInChildProcess(args, [&]() -> std::string {
    const std::string full = dir + "/full";
    if (mkdir(full.c_str(), 0755) != 0) return "mkdir";
    return qbt::MountTmpfs(full, 256u << 10);
  });
}

std::vector<CauseCase> PosixCauseCases() {
  const std::string openFailure = AsCliMessage(messages::OpenFailure("{dir}/source.txt"));
  const std::string cannotWrite = AsCliMessage(messages::CannotWrite("{dir}/out.txt"));
  using Holder = std::unique_ptr<qbt::LockHolder>;
  return {
      {"PermissionDenied",
       [](const std::string& dir, Holder&) {
         auto args = WithSource(dir, {"count", "{dir}/source.txt", "ab"});
         chmod(dir.c_str(), 0755);
         chmod((dir + "/source.txt").c_str(), 0);
         return args;
       },
       "-1\n", openFailure, "{dir}/source.txt", cli::kPermissionDenied, AsNobody},
      {"OutputFolderPermissionDenied",
       [](const std::string& dir, Holder&) {
         auto args = WithSource(dir, {"replace", "{dir}/source.txt", "{dir}/out.txt", "ab", "X"});
         chmod(dir.c_str(), 0555);
         return args;
       },
       "-3\n", cannotWrite, "{dir}", cli::kPermissionDenied, AsNobody},
      {"DiskFull",
       [](const std::string& dir, Holder&) {
         // 10000 occurrences, each replaced by 64 bytes: 640 KB on a 256 KiB file system.
         qbt::WriteBytes(dir + "/source.txt", qbt::Repeat("ab", 10000));
         return std::vector<std::string>{"replace", dir + "/source.txt", dir + "/full/out.txt", "ab",
                                         qbt::Repeat("X", 64)};
       },
       "-3\n", AsCliMessage(messages::CannotWrite("{dir}/full/out.txt")), "{dir}/full/out.txt", cli::kDiskFull,
       OnSmallFileSystem},
  };
}

INSTANTIATE_TEST_SUITE_P(Posix, CauseLineTest, ::testing::ValuesIn(PosixCauseCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillbrook::cli_test
