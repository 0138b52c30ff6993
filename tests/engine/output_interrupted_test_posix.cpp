// A replace stopped part way: killed at any byte of the write, past the
// file-size limit, or ended by any signal whose default action ends the
// process. The output's name holds the old output or the whole new one,
// never a part, and no temporary file is left behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/engine_fixture_posix.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/scripted_write.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing {
namespace {

namespace os = quillbrook::os;
using quillbrook::ClsMemFile;

const std::string& kFrom = kNeedleTexts.from;
const std::string& kTo = kNeedleTexts.to;

// ---------------------------------------------------------------------------
// A replace killed part way: the output's name holds the old output or the
// whole new one, never a part. The process dies once the scripted write fake
// has moved an exact number of the output's bytes with more to come, or at
// the moment the source is mapped, or at the output's file flush (the last
// step before the rename).

void KillThisProcess() { raise(SIGKILL); }
bool KillAtFileFlush(os::FileHandle) {
  KillThisProcess();
  return false;
}
void KillOnMapping(int, std::size_t, void*) { KillThisProcess(); }

enum class KillAt { kWriteByte, kMapping, kFileFlush };

struct KillRow {
  const char* name;
  std::size_t sourceSize;
  KillAt at;
  double share = 0;    // kWriteByte: the kill byte, as a share of the output's size
  long long plus = 0;  // and bytes more (or fewer)
};
void PrintTo(const KillRow& row, std::ostream* out) { *out << row.name; }

class KilledDuringTheReplace : public ::testing::TestWithParam<KillRow> {};

TEST_P(KilledDuringTheReplace, OutputNameHoldsTheOldOrTheWholeNewOutput) {
  const KillRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "out.txt";
  std::string text = Filler(row.sourceSize);
  for (std::size_t at = 50; at + kFrom.size() < text.size(); at += 10000) PlaceAt(text, at, kFrom);
  WriteBytes(source, text);
  const model::ReplaceOutcome expected = model::Replace(text, kFrom, kTo);
  ASSERT_GT(expected.result, 0);
  const std::string oldBytes = "old output\r\n";
  WriteBytes(output, oldBytes);
  const std::uint64_t killAfter = static_cast<std::uint64_t>(
      static_cast<long long>(row.share * static_cast<double>(expected.output.size())) + row.plus);
  const WriteScript killing{.name = row.name,
                            .failAfter = row.at == KillAt::kWriteByte ? killAfter : UINT64_MAX,
                            .atFailAfter = KillThisProcess};

  const ChildOutcome child = RunInChild([&] {
    ScriptedWrites writes(killing);
    ScopedMappedHook hook(row.at == KillAt::kMapping ? KillOnMapping : nullptr, nullptr);
    std::optional<seams::ScopedSeam<bool (*)(os::FileHandle)>> killingFlush;
    if (row.at == KillAt::kFileFlush) killingFlush.emplace(&seams::Table::flushFile, KillAtFileFlush);
    return "result " + std::to_string(CallOnce(Operation::kReplace, source, output, kNeedleTexts));
  });
  const bool killed = row.at != KillAt::kWriteByte || killAfter < expected.output.size();
  if (killed) {
    EXPECT_FALSE(child.exited) << child.report;
    EXPECT_EQ(child.signal, SIGKILL);
    EXPECT_EQ(ReadWhole(output), oldBytes);
  } else {
    EXPECT_EQ(child.report, "result " + std::to_string(expected.result));
    EXPECT_TRUE(SameBytes(ReadWhole(output), expected.output));
  }
  for (const std::string& name : Listing(dir.path())) {
    if (name.starts_with(".out.txt.")) unlink((dir / name).c_str());  // what a killed process leaves
  }
  EXPECT_EQ(Joined(Listing(dir.path())), "out.txt,source.txt");
}

constexpr std::size_t kKillSmall = 1u << 20;
constexpr std::size_t kKillLarge = 64u << 20;

INSTANTIATE_TEST_SUITE_P(
    Table, KilledDuringTheReplace,
    ::testing::Values(KillRow{"BeforeTheFirstByte", kKillSmall, KillAt::kWriteByte, 0.0, 0},
                      KillRow{"AfterOneByte", kKillSmall, KillAt::kWriteByte, 0.0, 1},
                      KillRow{"Halfway", kKillSmall, KillAt::kWriteByte, 0.5, 0},
                      KillRow{"BeforeTheLastByte", kKillSmall, KillAt::kWriteByte, 1.0, -1},
                      KillRow{"NeverAsAllBytesFit", kKillSmall, KillAt::kWriteByte, 1.5, 0},
                      KillRow{"LargeAtTheMapping", kKillLarge, KillAt::kMapping},
                      KillRow{"LargeAfterTheFirstMiB", kKillLarge, KillAt::kWriteByte, 0.0, 1 << 20},
                      KillRow{"LargeHalfway", kKillLarge, KillAt::kWriteByte, 0.5, 0},
                      KillRow{"LargeBeforeTheLastByte", kKillLarge, KillAt::kWriteByte, 1.0, -1},
                      KillRow{"LargeAtTheFileFlush", kKillLarge, KillAt::kFileFlush},
                      KillRow{"LargeNeverAsAllBytesFit", kKillLarge, KillAt::kWriteByte, 1.5, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// SIGKILL from another process at any moment of a replace over an existing
// output with one name, as root and as the ordinary user who owns it: both
// rename the new output over the old one, so the output is the old one or
// the whole new one. A kill before the rename may leave the temporary file,
// which is counted. Half the runs kill at a random moment of the whole call;
// the other half watch the output and kill 0-30 ms after it changes.

struct OutsideKillRow {
  const char* name;
  bool unprivileged;
};
void PrintTo(const OutsideKillRow& row, std::ostream* out) { *out << row.name; }

class KilledFromOutside : public ::testing::TestWithParam<OutsideKillRow> {};

// What identifies the output's content on the disk now: its inode and mtime.
std::pair<ino_t, std::int64_t> OutputStamp(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

TEST_P(KilledFromOutside, LeavesTheOldOrTheWholeNewOutput) {
  const OutsideKillRow& row = GetParam();
  if (row.unprivileged && geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string source = dir / "source.txt";
  std::string text = Filler(16u << 20);
  for (std::size_t at = 50; at + kFrom.size() < text.size(); at += 100000) PlaceAt(text, at, kFrom);
  WriteBytes(source, text);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string folder = dir / "target";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string output = folder + "/out.txt";
  const uid_t owner = row.unprivileged ? kNobody : geteuid();
  ASSERT_EQ(chown(folder.c_str(), owner, owner), 0);
  const model::ReplaceOutcome expected = model::Replace(text, kFrom, kTo);
  const std::string oldBytes = "old output\r\n";

  auto startReplace = [&]() -> pid_t {
    WriteBytes(output, oldBytes);
    EXPECT_EQ(chown(output.c_str(), owner, owner), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      if (row.unprivileged && !DropPrivileges()) _exit(3);
      _exit(CallOnce(Operation::kReplace, source, output, kNeedleTexts) == expected.result ? 0 : 4);
    }
    return pid;
  };
  // One whole run first: how long a replace takes here.
  const auto begun = std::chrono::steady_clock::now();
  const pid_t timed = startReplace();
  int status = 0;
  ASSERT_EQ(waitpid(timed, &status, 0), timed);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unkilled replace failed: " << status;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);

  std::mt19937 random(row.unprivileged ? 65534 : 0);
  int oldOnes = 0;
  int newOnes = 0;
  int leftovers = 0;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const bool watch = run % 2 == 1;
    const pid_t pid = startReplace();
    if (watch) {
      const auto watched = OutputStamp(output);
      for (int polls = 0; polls < 200000 && OutputStamp(output) == watched; ++polls) {
      }
      usleep(static_cast<useconds_t>(random() % 30000));
    } else {
      usleep(static_cast<useconds_t>(random() % (took.count() * 6 / 5 + 1)));
    }
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string now = ReadWhole(output);
    if (now == oldBytes) {
      ++oldOnes;
    } else if (now == expected.output) {
      ++newOnes;
    } else {
      ADD_FAILURE() << "a torn output of " << now.size() << " bytes";
    }
    for (const std::string& name : Listing(folder)) {
      if (name.starts_with(".out.txt.")) {
        ++leftovers;
        unlink((folder + "/" + name).c_str());
      }
    }
    EXPECT_EQ(Joined(Listing(folder)), "out.txt");
  }
  std::cout << row.name << ": 100 kills, output old " << oldOnes << ", new " << newOnes << ", temporary left "
            << leftovers << " (one replace takes " << took.count() / 1000 << " ms here)\n";
  RecordProperty("old", oldOnes);
  RecordProperty("new", newOnes);
  RecordProperty("leftovers", leftovers);
}

INSTANTIATE_TEST_SUITE_P(Table, KilledFromOutside,
                         ::testing::Values(OutsideKillRow{"Root", false}, OutsideKillRow{"OrdinaryUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Signals and limits during a replace: the old output or the new one, never a
// part, and no temporary file left behind.

// A large source, so that its output takes many gather calls of 1 MiB.
std::string LargeSourceText() {
  std::string text = Filler(8u << 20);
  for (std::size_t at = 333; at + kFrom.size() < text.size(); at += 65536) PlaceAt(text, at, kFrom);
  return text;
}

// What a child reports about the output folder and the output after a replace.
std::string FolderReport(const std::string& folder, const std::string& output, const std::string& oldBytes,
                         const std::string& newBytes) {
  const std::string now = ReadWhole(output);
  return std::string("output ") + (now == oldBytes ? "old" : now == newBytes ? "new" : "PARTIAL") + "; folder [" +
         Joined(Listing(folder)) + "]";
}

// A large source and an old output in a folder of its own, for a replace that
// something stops while it writes. With `inPlace`, a second name keeps the
// output in place.
struct StoppedReplace {
  TempDir dir;
  std::string source = dir / "source.txt";
  std::string folder = dir / "out";
  std::string output = folder + "/out.txt";
  std::string oldBytes = "old output\r\n";
  std::string newBytes;

  void Prepare(bool inPlace) {
    const std::string text = LargeSourceText();
    WriteBytes(source, text);
    newBytes = model::Replace(text, kFrom, kTo).output;
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    WriteBytes(output, oldBytes);
    if (inPlace) {
      ASSERT_EQ(link(output.c_str(), (folder + "/second.txt").c_str()), 0);
    }
  }
  std::string Report() const { return FolderReport(folder, output, oldBytes, newBytes); }
};

// Moves at most 1 MiB a call and lowers the file-size limit below the output
// once the first megabyte is written: the next write goes past the limit.
void LowerTheLimit() {
  const rlimit limit{3u << 20, 3u << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
}
constexpr WriteScript kLimitLoweringWrite{.name = "LimitLowering", .failAfter = UINT64_MAX, .completes = false,
                                          .chunk = 1u << 20, .afterCall = LowerTheLimit};

struct LimitRow {
  const char* name;
  bool lowerDuringTheWrite;  // else the limit is below the output from the start
  bool inPlace;              // a second name keeps the output in place
};
void PrintTo(const LimitRow& row, std::ostream* out) { *out << row.name; }

class FileSizeLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(FileSizeLimit, SigxfszAtItsDefaultActionGivesCannotWriteAndKeepsTheOldOutput) {
  const LimitRow& row = GetParam();
  StoppedReplace replace;
  ASSERT_NO_FATAL_FAILURE(replace.Prepare(row.inPlace));

  const ChildOutcome child = RunInChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    std::int64_t result;
    if (row.lowerDuringTheWrite) {
      ScriptedWrites writes(kLimitLoweringWrite);
      result = CallOnce(Operation::kReplace, replace.source, replace.output, kNeedleTexts);
    } else {
      const rlimit limit{1u << 20, 1u << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      result = CallOnce(Operation::kReplace, replace.source, replace.output, kNeedleTexts);
    }
    return "result " + std::to_string(result) + "; " + replace.Report();
  });
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  // An in-place rewrite writes its stable copy first: the limit stops that,
  // before a byte of the output changes.
  EXPECT_EQ(child.report, std::string("result -3; output old; folder [") +
                              (row.inPlace ? "out.txt,second.txt" : "out.txt") + "]");
}

INSTANTIATE_TEST_SUITE_P(Table, FileSizeLimit,
                         ::testing::Values(LimitRow{"BelowTheOutput", false, false},
                                           LimitRow{"BelowTheOutputInPlace", false, true},
                                           LimitRow{"LoweredDuringTheWrite", true, false},
                                           LimitRow{"LoweredDuringTheWriteInPlace", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves at most 1 MiB a call and sends the row's signal to this process once
// the first megabyte is written.
int g_signalToSend = 0;
void SendTheSignal() {
  if (g_signalToSend != 0) kill(getpid(), std::exchange(g_signalToSend, 0));
}
constexpr WriteScript kSignallingWrite{.name = "Signalling", .failAfter = UINT64_MAX, .completes = false,
                                       .chunk = 1u << 20, .afterCall = SendTheSignal};

// Where the signal comes: while the new content is written (the temporary
// file, or an in-place rewrite's stable copy), or while an output rewritten
// in place is flushed, inside the copy over it.
enum class EndingPoint { kDuringTheWrite, kInsideTheInPlaceCopy };

struct EndingRow {
  std::string name;
  int signal;
  bool inPlace;
  EndingPoint point;
};
void PrintTo(const EndingRow& row, std::ostream* out) { *out << row.name; }

// Sends the row's signal at the second file flush: an in-place rewrite's
// flush of the output itself, after the copy over it.
std::atomic<int> g_flushes{0};
bool SignalAtTheSecondFlush(os::FileHandle) {
  if (++g_flushes == 2) SendTheSignal();
  return true;
}

class EndedDuringTheWrite : public ::testing::TestWithParam<EndingRow> {};

TEST_P(EndedDuringTheWrite, EndsAsTheSignalWouldWithNoTemporaryFileAndNoPartialOutput) {
  const EndingRow& row = GetParam();
  StoppedReplace replace;
  ASSERT_NO_FATAL_FAILURE(replace.Prepare(row.inPlace));

  const ChildOutcome child = RunInChild([&] {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(row.signal, SIG_DFL);
    g_signalToSend = row.signal;
    if (row.point == EndingPoint::kInsideTheInPlaceCopy) {
      seams::ScopedSeam signalling(&seams::Table::flushFile, SignalAtTheSecondFlush);
      return "result " + std::to_string(CallOnce(Operation::kReplace, replace.source, replace.output, kNeedleTexts));
    }
    ScriptedWrites writes(kSignallingWrite);
    return "result " + std::to_string(CallOnce(Operation::kReplace, replace.source, replace.output, kNeedleTexts));
  });
  EXPECT_FALSE(child.exited) << child.report;
  EXPECT_EQ(child.signal, row.signal);
  // While the new content is written, the temporary file is removed and the
  // old output stays. Inside the copy over an output, the signal waits until
  // the output is whole.
  const bool whole = row.point == EndingPoint::kInsideTheInPlaceCopy;
  EXPECT_EQ(replace.Report(), std::string("output ") + (whole ? "new" : "old") + "; folder [" +
                                  (row.inPlace ? "out.txt,second.txt" : "out.txt") + "]");
}

std::vector<EndingRow> EndingRows() {
  // Every signal whose default action ends the process and that another
  // process may send, the real-time ones at both ends and between.
  std::vector<std::pair<std::string, int>> ending;
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTRAP, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                     SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS}) {
    ending.emplace_back(std::string("Sig") + sigabbrev_np(signal), signal);
  }
  ending.emplace_back("SigRtMin", SIGRTMIN);
  ending.emplace_back("SigRtMinPlus5", SIGRTMIN + 5);
  ending.emplace_back("SigRtMaxMinus1", SIGRTMAX - 1);
  ending.emplace_back("SigRtMax", SIGRTMAX);
  std::vector<EndingRow> rows;
  for (const auto& [name, signal] : ending) {
    rows.push_back({name, signal, false, EndingPoint::kDuringTheWrite});
    rows.push_back({name + "InPlace", signal, true, EndingPoint::kDuringTheWrite});
    rows.push_back({name + "InsideTheInPlaceCopy", signal, true, EndingPoint::kInsideTheInPlaceCopy});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, EndedDuringTheWrite, ::testing::ValuesIn(EndingRows()),
                         [](const auto& info) { return info.param.name; });

// A process that ignores SIGTERM goes on; the replace completes.
TEST(EndedDuringTheWrite, AnIgnoredSignalEndsNothing) {
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string text = LargeSourceText();
  WriteBytes(source, text);
  const std::string output = dir / "out.txt";
  const model::ReplaceOutcome expected = model::Replace(text, kFrom, kTo);
  const ChildOutcome child = RunInChild([&] {
    signal(SIGTERM, SIG_IGN);
    g_signalToSend = SIGTERM;
    ScriptedWrites writes(kSignallingWrite);
    return "result " + std::to_string(CallOnce(Operation::kReplace, source, output, kNeedleTexts));
  });
  ASSERT_TRUE(child.exited) << "killed by signal " << child.signal;
  EXPECT_EQ(child.report, "result " + std::to_string(expected.result));
  EXPECT_TRUE(SameBytes(ReadWhole(output), expected.output));
  EXPECT_EQ(Joined(Listing(dir.path())), "out.txt,source.txt");
}

}  // namespace
}  // namespace quillbrook::testing
