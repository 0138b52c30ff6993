// A writer of the source is refused, not raced. The engine holds a read lease
// on a source while it is mapped: a source another process holds open for
// writing is -1 at once; a writer that opens or truncates it during the call
// breaks the lease (and waits for the call to end), and the call is -1 with
// nothing written. Where no lease can be had, the stamp and the fault guard
// are what sees a change (hostile_source_test_posix.cpp has those rows).
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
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

using quillbrook::ClsMemFile;
using quillbrook::FailureReason;
using quillbrook::kCannotOpen;

const std::string& kFrom = kNeedleTexts.from;
const std::string& kTo = kNeedleTexts.to;

// A source of `size` bytes with an occurrence every MiB.
std::string SourceText(std::size_t size, char fill = 'x') {
  std::string text = Filler(size);
  if (fill != 'x') {
    for (char& c : text) {
      if (c == 'x') c = fill;
    }
  }
  for (std::size_t at = 1000; at + kFrom.size() < text.size(); at += 1u << 20) PlaceAt(text, at, kFrom);
  return text;
}

// What another program does to the source.
enum class Writer { kOpensForWriting, kTruncates };

struct WriterPlan {
  std::string path;
  Writer writer = Writer::kOpensForWriting;
};

// The writer, in a child: opens the source for writing and writes a byte (or
// truncates it to half), whenever the kernel lets it, then ends.
void WriteTheSource(const void* context, int reportFd, int) {
  // Only async-signal-safe calls here: the parent may have threads.
  const auto* plan = static_cast<const WriterPlan*>(context);
  bool done = false;
  if (plan->writer == Writer::kOpensForWriting) {
    const int fd = open(plan->path.c_str(), O_WRONLY);
    done = fd >= 0 && pwrite(fd, "#", 1, 100) == 1;
    if (fd >= 0) close(fd);
  } else {
    struct stat st {};
    done = stat(plan->path.c_str(), &st) == 0 && truncate(plan->path.c_str(), st.st_size / 2) == 0;
  }
  const char report = done ? '1' : '0';
  (void)!write(reportFd, &report, 1);
}

// Whether the kernel is breaking a lease on the file with inode `inode`:
// /proc/locks shows "LEASE  BREAKING" for it from the writer's open on.
bool LeaseBreaking(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string tail = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("LEASE  BREAKING") != std::string::npos && line.find(tail) != std::string::npos) return true;
  }
  return false;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Starts the writer and returns once it has come for the source: the lease
// is then breaking, and the writer waits for the call to end.
struct WriterArrival {
  WriterPlan plan;
  ino_t inode = 0;
  StartedChild child;
  bool arrived = false;
};
WriterArrival* g_arrival = nullptr;

void StartTheWriter() {
  WriterArrival& arrival = *g_arrival;
  if (arrival.child.pid > 0) return;
  arrival.child = StartChild(WriteTheSource, &arrival.plan);
  for (int tries = 0; tries < 5000 && !arrival.arrived; ++tries) {
    arrival.arrived = LeaseBreaking(arrival.inode);
    if (!arrival.arrived) usleep(1000);
  }
}

void StartTheWriterAtTheFirstCall(std::uint64_t call) {
  if (call == 1) StartTheWriter();
}
void StartTheWriterOnMapping(int, std::size_t, void*) { StartTheWriter(); }

constexpr WriteScript kWriterArrivingWrite{.name = "WriterArriving", .failAfter = UINT64_MAX, .completes = false,
                                           .chunk = 1u << 20, .beforeCall = StartTheWriterAtTheFirstCall};

struct ArrivalRow {
  std::string name;
  Operation op;
  Writer writer;
  bool inPlace;  // a second name keeps the output in place
  ScanMode mode;
};
void PrintTo(const ArrivalRow& row, std::ostream* out) { *out << row.name; }

class WriterArrivesDuringTheCall : public ::testing::TestWithParam<ArrivalRow> {};

TEST_P(WriterArrivesDuringTheCall, BreaksTheLeaseAndTheCallWritesNothing) {
  const ArrivalRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  const std::string text = SourceText(8u << 20);
  WriteBytes(source, text);
  WriteBytes(output, "previous output\r\n");
  if (row.inPlace) {
    ASSERT_EQ(link(output.c_str(), (dir / "second.txt").c_str()), 0);
  }
  SetOldTimes(output);
  const FileState before = Capture(output);

  WriterArrival arrival;
  arrival.plan = {source, row.writer};
  arrival.inode = InodeOf(source);
  g_arrival = &arrival;
  ClsMemFile engine;
  std::int64_t result = 0;
  {
    ScanModeScope mode(row.mode);
    if (row.op == Operation::kCount) {
      ScopedMappedHook hook(StartTheWriterOnMapping, nullptr);
      result = engine.GetHitCount(source, kFrom);
    } else {
      ScriptedWrites writes(kWriterArrivingWrite);
      result = engine.ReplaceTextInFile(source, output, kFrom, kTo);
    }
  }
  // The call has closed the source: the writer goes on.
  const std::string written = ReadReport(arrival.child);
  FinishChild(arrival.child);
  g_arrival = nullptr;

  EXPECT_TRUE(arrival.arrived) << "the writer never broke the lease";
  EXPECT_EQ(result, kCannotOpen);
  EXPECT_EQ(engine.LastFailure(), FailureReason::kSourceChanged);
  EXPECT_EQ(written, "1") << "the writer was not let go after the call";
  ExpectUnchanged(before, output);
  EXPECT_EQ(Joined(Listing(dir.path())), row.inPlace ? "big.txt,out.txt,second.txt" : "big.txt,out.txt");
}

std::vector<ArrivalRow> ArrivalRows() {
  std::vector<ArrivalRow> rows = {
      {"CountOpenedForWriting", Operation::kCount, Writer::kOpensForWriting, false, ScanMode::kInTurn},
      {"CountTruncated", Operation::kCount, Writer::kTruncates, false, ScanMode::kInTurn},
  };
  for (const auto& [writerName, writer] : {std::pair{"OpenedForWriting", Writer::kOpensForWriting},
                                           std::pair{"Truncated", Writer::kTruncates}}) {
    for (const bool inPlace : {false, true}) {
      for (const ScanMode mode : kScanModes) {
        rows.push_back({std::string("Replace") + writerName + (inPlace ? "InPlace" : "") + ModeSuffix(mode),
                        Operation::kReplace, writer, inPlace, mode});
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, WriterArrivesDuringTheCall, ::testing::ValuesIn(ArrivalRows()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A source another process holds open for writing is refused at once, as the
// exclusive open refuses it on Windows; the same call succeeds once the
// writer has closed it. Without a lease (a file this process may not lease)
// only the stamp can tell, and a writer that writes nothing changes nothing.

struct HeldRow {
  const char* name;
  Operation op;
  bool leases;
};
void PrintTo(const HeldRow& row, std::ostream* out) { *out << row.name; }

class SourceHeldOpenForWriting : public ::testing::TestWithParam<HeldRow> {};

TEST_P(SourceHeldOpenForWriting, IsRefusedWhereALeaseCanBeHad) {
  const HeldRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "out.txt";
  WriteBytes(source, SmallText());
  const std::int64_t expected = ExpectedResult(row.op, SmallText(), kNeedleTexts);

  StartedChild writer = StartWriterHolding(source);
  ASSERT_EQ(ReadReport(writer), "1");
  std::int64_t result = 0;
  FailureReason failure = FailureReason::kNone;
  {
    std::optional<WithoutLeases> unleased;
    if (!row.leases) unleased.emplace();
    ClsMemFile engine;
    result = row.op == Operation::kCount ? engine.GetHitCount(source, kFrom)
                                         : engine.ReplaceTextInFile(source, output, kFrom, kTo);
    failure = engine.LastFailure();
  }
  FinishChild(writer);
  if (row.leases) {
    EXPECT_EQ(result, kCannotOpen);
    EXPECT_EQ(failure, FailureReason::kSourceInUse);
    EXPECT_FALSE(Exists(output));
    // Once the writer is gone, the same call goes through.
    EXPECT_EQ(CallOnce(row.op, source, output, kNeedleTexts), expected);
  } else {
    EXPECT_EQ(result, expected);
  }
  EXPECT_EQ(ReadBytes(source), SmallText());
}

INSTANTIATE_TEST_SUITE_P(Table, SourceHeldOpenForWriting,
                         ::testing::Values(HeldRow{"Count", Operation::kCount, true},
                                           HeldRow{"Replace", Operation::kReplace, true},
                                           HeldRow{"CountWithoutALease", Operation::kCount, false},
                                           HeldRow{"ReplaceWithoutALease", Operation::kReplace, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A user who may not lease another user's file still counts and replaces it:
// the lease is a guard where it can be had, never a condition.
TEST(SourceLease, AnotherUsersSourceIsStillCountedAndReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string source = dir / "roots.txt";
  WriteBytes(source, SmallText());
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string output = dir / "out.txt";
  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (!DropPrivileges()) return "cannot drop privileges";
    return "count " + std::to_string(CallOnce(Operation::kCount, source, "", kNeedleTexts)) + "; replace " +
           std::to_string(CallOnce(Operation::kReplace, source, output, kNeedleTexts));
  });
  ASSERT_TRUE(child.exited) << "killed by signal " << child.signal;
  const std::int64_t hits = ExpectedResult(Operation::kCount, SmallText(), kNeedleTexts);
  EXPECT_EQ(child.report, "count " + std::to_string(hits) + "; replace " + std::to_string(hits));
  EXPECT_TRUE(SameBytes(ReadBytes(output), model::Replace(SmallText(), kFrom, kTo).output));
}

// ---------------------------------------------------------------------------
// Another program saves same-size content over the source with slow writes,
// starting at any moment of the replace. A replace that reports success has
// written the replaced old content or the replaced new one, never a mix.

struct SlowSave {
  std::string path;
  const std::string* bytes = nullptr;
  unsigned delayMicroseconds = 0;
};

void SaveSlowly(const void* context, int reportFd, int) {
  const auto* save = static_cast<const SlowSave*>(context);
  usleep(save->delayMicroseconds);
  const int fd = open(save->path.c_str(), O_WRONLY);
  bool done = fd >= 0;
  constexpr std::size_t kStep = 256u << 10;
  for (std::size_t at = 0; done && at < save->bytes->size(); at += kStep) {
    const std::size_t size = std::min(kStep, save->bytes->size() - at);
    done = pwrite(fd, save->bytes->data() + at, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    sched_yield();
  }
  if (fd >= 0) close(fd);
  const char report = done ? '1' : '0';
  (void)!write(reportFd, &report, 1);
}

TEST(SourceLease, ASlowSaveDuringAReplaceNeverGivesAMixedOutput) {
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "out.txt";
  const std::string oldText = SourceText(6u << 20, 'o');
  const std::string newText = SourceText(6u << 20, 'n');
  const model::ReplaceOutcome oldReplaced = model::Replace(oldText, kFrom, kTo);
  const model::ReplaceOutcome newReplaced = model::Replace(newText, kFrom, kTo);
  std::mt19937 random(20261213);
  int refused = 0;
  int whole = 0;
  for (int run = 0; run < 100; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    WriteBytes(source, oldText);
    std::remove(output.c_str());
    SlowSave save{source, &newText, static_cast<unsigned>(random() % 30000)};
    StartedChild saver = StartChild(SaveSlowly, &save);
    ClsMemFile engine;
    const std::int64_t result = engine.ReplaceTextInFile(source, output, kFrom, kTo);
    const bool saved = ReadReport(saver) == "1";
    FinishChild(saver);
    EXPECT_TRUE(saved);
    if (result == kCannotOpen) {
      ++refused;
      EXPECT_FALSE(Exists(output));
      continue;
    }
    ++whole;
    const std::string written = ReadWhole(output);
    EXPECT_TRUE((result == oldReplaced.result && written == oldReplaced.output) ||
                (result == newReplaced.result && written == newReplaced.output))
        << "result " << result << ": a success with an output that matches neither the old nor the new source";
  }
  RecordProperty("refused", refused);
  RecordProperty("whole", whole);
}

// The lease step runs between the open and the read: a file resized or
// rewritten there (where no lease holds writers back) is never counted from
// mixed content: -1, source changed.
TEST_F(EngineTest, AFileChangedBetweenItsOpenAndItsReadIsNotCounted) {
  static std::string* s_path = nullptr;
  static std::string s_bytes;
  std::string path = Write("file.txt", "ab ab ab ab");
  s_path = &path;
  for (const std::string& now : {std::string("ab ab ab ab ab"), std::string("ab"), std::string("xy xy xy xy")}) {
    SCOPED_TRACE(now);
    WriteBytes(path, "ab ab ab ab");
    SetOldTimes(path);  // so that the rewrite shows in the stamp
    s_bytes = now;
    seams::ScopedSeam<os::Lease (*)(os::FileHandle)> lease(&seams::Table::takeReadLease, [](os::FileHandle) {
      // Another program writes the file as the lease would be taken: a new
      // content, and a new change time.
      WriteBytes(*s_path, s_bytes);  // truncated and written: the same file
      return os::Lease::kNone;
    });
    std::string buffer;
    ClsMemFile engine;
    engine.SetReadBuffer(&buffer);
    EXPECT_EQ(engine.GetHitCount(path, "ab"), kCannotOpen);
    EXPECT_EQ(engine.LastFailure(), FailureReason::kSourceChanged);
    EXPECT_TRUE(engine.IsClosed());
  }
  s_path = nullptr;
}

}  // namespace
}  // namespace quillbrook::testing
