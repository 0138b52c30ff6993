// A source that changes under the engine: shortened while it is scanned,
// changed or saved over while the output is written from it, a practice file
// shortened while mapped writable, the SIGBUS guard whatever the process did
// to SIGBUS before, and a source replaced by an editor during a replace.
// The rows that change the source from inside a call run without a read
// lease, as for a file this process may not lease: there the stamp and the
// fault guard are what sees the change (source_writer_test_posix.cpp has the
// rows with the lease).
// Every file mapping of the suite ends against an inaccessible page
// (support/mapping_guard.cpp), so a read past a view crashes instead of passing.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
using quillbrook::kCannotOpen;
using quillbrook::kPracticeDone;

constexpr std::size_t kPage = 4096;
const std::string& kFrom = kNeedleTexts.from;
const std::string& kTo = kNeedleTexts.to;
const std::string& kHead = kNeedleTexts.head;

// ---------------------------------------------------------------------------
// The source shrinks under the view while the engine scans it.

// Shortens `path` right after the engine's `atMapping`-th mapping, as another
// program that ignores the advisory lock may do at any moment.
struct ShrinkPlan {
  std::string path;
  int atMapping = 1;
  off_t newSize = 0;
  int seen = 0;
  bool done = false;
};

void ShrinkOnMapping(int, std::size_t, void* context) {
  auto* plan = static_cast<ShrinkPlan*>(context);
  if (++plan->seen == plan->atMapping) plan->done = truncate(plan->path.c_str(), plan->newSize) == 0;
}

struct ShrinkRow {
  const char* name;
  Operation op;
  int atMapping;
  int sizeDivisor;  // new size = size / divisor; 0 for an empty file
};
void PrintTo(const ShrinkRow& row, std::ostream* out) { *out << row.name; }

class ShrunkDuringScan : public ::testing::TestWithParam<ShrinkRow> {};

constexpr std::size_t kShrinkSize = 64u << 20;

// A large source of `size` filler bytes with kFrom every MiB from byte 1000
// on: the file the hostile rows shorten or change under a call.
std::string LargeSource(std::size_t size) {
  std::string text = Filler(size);
  for (std::size_t at = 1000; at + kFrom.size() < text.size(); at += 1u << 20) PlaceAt(text, at, kFrom);
  return text;
}

TEST_P(ShrunkDuringScan, FailsWithoutCrashingAndLeavesNoOutput) {
  const ShrinkRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  const std::string text = LargeSource(kShrinkSize);
  const off_t newSize = row.sizeDivisor == 0 ? 0 : static_cast<off_t>(text.size() / row.sizeDivisor);

  // Twice in one process: a second fault must be caught as well as the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first fault" : "second fault");
    WriteBytes(source, text);
    ShrinkPlan plan{source, row.atMapping, newSize};
    {
      WithoutLeases unleased;  // a lease would hold the shortening back until the call ends
      ScopedMappedHook hook(ShrinkOnMapping, &plan);
      EXPECT_EQ(CallOnce(row.op, source, output, kNeedleTexts), kCannotOpen);
    }
    EXPECT_TRUE(plan.done) << "the file was not shortened";
    EXPECT_EQ(SizeOf(source), newSize);
    EXPECT_EQ(Joined(Listing(dir.path())), "big.txt");
  }

  const std::string other = dir / "other.txt";
  WriteBytes(other, SmallText());
  EXPECT_EQ(CallOnce(row.op, other, output, kNeedleTexts), ExpectedResult(row.op, SmallText(), kNeedleTexts));
  if (row.op == Operation::kReplace) {
    EXPECT_TRUE(SameBytes(ReadBytes(output), model::Replace(SmallText(), kFrom, kTo).output));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ShrunkDuringScan,
                         ::testing::Values(ShrinkRow{"CountToHalf", Operation::kCount, 1, 2},
                                           ShrinkRow{"CountToZero", Operation::kCount, 1, 0},
                                           ShrinkRow{"ReplaceWhileCountingToHalf", Operation::kReplace, 1, 2},
                                           ShrinkRow{"ReplaceWhileCountingToZero", Operation::kReplace, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The source changes while the output is being written from its view: another
// program shortens it, rewrites some of its bytes in place (as an editor that
// saves in place does), or saves a new file over its name. Whichever way the
// output is committed (renamed over, or rewritten in place for a second
// name), and whichever way the scan runs, nothing is committed: -1, the
// output byte for byte as before, no temporary file left.

enum class SourceChange { kShortened, kRewrittenInPlace, kRenamedOver };

struct WriteChangePlan {
  std::string path;
  SourceChange change = SourceChange::kShortened;
  int atCall = 1;
  off_t newSize = 0;
  bool done = false;
};
WriteChangePlan* g_writeChange = nullptr;

// Right before the plan's call, another process changes the source.
void ChangeBeforeCall(std::uint64_t call) {
  WriteChangePlan& plan = *g_writeChange;
  if (call != static_cast<std::uint64_t>(plan.atCall)) return;
  const ChildOutcome child = RunInChild([&] {
    bool changed = false;
    switch (plan.change) {
      case SourceChange::kShortened:
        changed = truncate(plan.path.c_str(), plan.newSize) == 0;
        break;
      case SourceChange::kRewrittenInPlace: {
        const int fd = open(plan.path.c_str(), O_WRONLY);
        changed = fd >= 0 && pwrite(fd, "#", 1, 100) == 1;
        if (fd >= 0) close(fd);
        break;
      }
      case SourceChange::kRenamedOver:
        WriteBytes(plan.path + ".saving", "saved by an editor\r\n");
        changed = rename((plan.path + ".saving").c_str(), plan.path.c_str()) == 0;
        break;
    }
    return std::string(changed ? "done" : "failed");
  });
  plan.done = child.exited && child.report == "done";
}

// Moves at most 1 MiB a call, and changes the source before the plan's call.
constexpr WriteScript kChangingWrite{.name = "Changing", .failAfter = UINT64_MAX, .completes = false,
                                     .chunk = 1u << 20, .beforeCall = ChangeBeforeCall};

struct WriteChangeRow {
  std::string name;
  SourceChange change;
  int atCall;       // the gather call before which the source changes
  int sizeDivisor;  // shortened: new size = size / divisor; 0 for an empty file
  bool inPlace;     // a second name keeps the output in place
  bool scanAhead;
};
void PrintTo(const WriteChangeRow& row, std::ostream* out) { *out << row.name; }

class SourceChangedDuringTheWrite : public ::testing::TestWithParam<WriteChangeRow> {};

TEST_P(SourceChangedDuringTheWrite, FailsAndKeepsThePreviousOutput) {
  const WriteChangeRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  const std::string text = LargeSource(kShrinkSize);
  WriteBytes(source, text);
  WriteBytes(output, "previous output\r\n");
  if (row.inPlace) {
    ASSERT_EQ(link(output.c_str(), (dir / "second.txt").c_str()), 0);
  }
  SetOldTimes(output);
  const FileState before = Capture(output);
  WriteChangePlan plan{source, row.change, row.atCall,
                       row.sizeDivisor == 0 ? 0 : static_cast<off_t>(text.size() / row.sizeDivisor)};
  g_writeChange = &plan;
  {
    ScanModeScope mode(row.scanAhead ? ScanMode::kScanAhead : ScanMode::kInTurn);
    WithoutLeases unleased;  // a lease would hold the change back until the call ends
    ScriptedWrites writes(kChangingWrite);
    EXPECT_EQ(CallOnce(Operation::kReplace, source, output, kNeedleTexts), kCannotOpen);
  }
  EXPECT_TRUE(plan.done) << "the source was not changed";
  if (row.change == SourceChange::kShortened) {
    EXPECT_EQ(SizeOf(source), plan.newSize);
  }
  ExpectUnchanged(before, output);
  EXPECT_EQ(Joined(Listing(dir.path())), row.inPlace ? "big.txt,out.txt,second.txt" : "big.txt,out.txt");
}

std::vector<WriteChangeRow> WriteChangeRows() {
  struct Change {
    const char* name;
    SourceChange change;
    int atCall;
    int sizeDivisor;
  };
  const Change changes[] = {
      {"ShortenedToZeroAtTheFirstWrite", SourceChange::kShortened, 1, 0},
      {"ShortenedToHalfAtTheFirstWrite", SourceChange::kShortened, 1, 2},
      {"ShortenedToHalfAfter8MiB", SourceChange::kShortened, 9, 2},
      {"ShortenedToHalfAfter40MiB", SourceChange::kShortened, 41, 2},
      {"RewrittenInPlaceAtTheFirstWrite", SourceChange::kRewrittenInPlace, 1, 0},
      {"RewrittenInPlaceAfter8MiB", SourceChange::kRewrittenInPlace, 9, 0},
      {"RenamedOverAfter8MiB", SourceChange::kRenamedOver, 9, 0},
  };
  std::vector<WriteChangeRow> rows;
  for (const Change& change : changes) {
    for (const bool inPlace : {false, true}) {
      for (const bool scanAhead : {false, true}) {
        rows.push_back({std::string(change.name) + (inPlace ? "InPlace" : "") + (scanAhead ? "ScanAhead" : ""),
                        change.change, change.atCall, change.sizeDivisor, inPlace, scanAhead});
      }
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, SourceChangedDuringTheWrite, ::testing::ValuesIn(WriteChangeRows()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The practice file shrinks while it is mapped writable.

// Which of the practice's edits reach a file shortened to `newSize`: none
// (nothing is left), the head only (the search then runs off the file's last
// whole page and faults), or all of them (the file ends inside a page, whose
// rest reads as zeros).
enum class Reached { kNothing, kHeadOnly, kAll };

struct PracticeShrinkRow {
  const char* name;
  std::size_t newSize;
  Reached reached;
  std::int64_t result;
};
void PrintTo(const PracticeShrinkRow& row, std::ostream* out) { *out << row.name; }

class PracticeShrunk : public ::testing::TestWithParam<PracticeShrinkRow> {};

TEST_P(PracticeShrunk, ReportsWhatReachedTheFileAndNeverExtendsIt) {
  const PracticeShrinkRow& row = GetParam();
  TempDir dir;
  const std::string path = dir / "practice.txt";
  std::string text = Filler(16 * kPage);
  PlaceAt(text, 60000, "FGHIJK");
  WriteBytes(path, text);

  ShrinkPlan plan{path, 1, static_cast<off_t>(row.newSize)};
  {
    ScopedMappedHook hook(ShrinkOnMapping, &plan);
    EXPECT_EQ(CallOnce(Operation::kPractice, path, "", kNeedleTexts), row.result);
  }
  ASSERT_TRUE(plan.done);

  const std::string shortened = text.substr(0, row.newSize);
  std::string expected = shortened;
  if (row.reached == Reached::kHeadOnly) {
    expected.replace(0, kHead.size() + 1, std::string(kHead) + '\0');
  } else if (row.reached == Reached::kAll) {
    expected = model::Practice(shortened, kHead).file;
  }
  EXPECT_EQ(SizeOf(path), static_cast<long long>(row.newSize));
  EXPECT_TRUE(SameBytes(ReadBytes(path), expected));
  EXPECT_EQ(Joined(Listing(dir.path())), "practice.txt");
}

INSTANTIATE_TEST_SUITE_P(Table, PracticeShrunk,
                         ::testing::Values(PracticeShrinkRow{"ToZero", 0, Reached::kNothing, kCannotOpen},
                                           PracticeShrinkRow{"ToTenBytes", 10, Reached::kAll, kPracticeDone},
                                           PracticeShrinkRow{"ToOnePage", kPage, Reached::kHeadOnly, kCannotOpen},
                                           PracticeShrinkRow{"ToHalf", 8 * kPage, Reached::kHeadOnly, kCannotOpen},
                                           PracticeShrinkRow{"ToMidPage", 5000, Reached::kAll, kPracticeDone}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The SIGBUS guard whatever the process did to SIGBUS before.

enum class BusStart { kBlocked, kIgnoredThenSent, kHandledElsewhereFirst };

struct BusRow {
  const char* name;
  BusStart start;
  Operation op;
};
void PrintTo(const BusRow& row, std::ostream* out) { *out << row.name; }

class BusGuard : public ::testing::TestWithParam<BusRow> {};

TEST_P(BusGuard, AShortenedFileIsAFailureNotACrash) {
  const BusRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  const std::string text = LargeSource(16u << 20);
  WriteBytes(source, text);
  const std::string small = dir / "small.txt";
  WriteBytes(small, SmallText());

  const ChildOutcome child = RunInChild([&] {
    WithoutLeases unleased;  // a lease would hold the shortening back until the call ends
    std::string report;
    if (row.start == BusStart::kBlocked) {
      // As a process started with SIGBUS blocked has it: the mask is inherited across exec.
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      sigprocmask(SIG_BLOCK, &bus, nullptr);
    } else if (row.start == BusStart::kIgnoredThenSent) {
      signal(SIGBUS, SIG_IGN);
      report += "first " + std::to_string(CallOnce(Operation::kCount, small, "", kNeedleTexts)) + "; ";
      kill(getpid(), SIGBUS);  // from outside, as kill -BUS: ignored as before, and the guard stays
    } else {
      signal(SIGBUS, SIG_DFL);  // someone replaced the engine's handler
    }
    for (int round = 0; round < 2; ++round) {
      WriteBytes(source, text);
      ShrinkPlan plan{source, 1, static_cast<off_t>(text.size() / 2)};
      ScopedMappedHook hook(ShrinkOnMapping, &plan);
      report += "shrunk " + std::to_string(CallOnce(row.op, source, output, kNeedleTexts)) + "; ";
    }
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    report += std::string("bus ") + (sigismember(&mask, SIGBUS) ? "blocked" : "unblocked");
    return report;
  });
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal << " after: " << child.report;
  std::string expected = row.start == BusStart::kIgnoredThenSent ? "first 2; " : "";
  expected += "shrunk -1; shrunk -1; bus ";
  expected += row.start == BusStart::kBlocked ? "blocked" : "unblocked";
  EXPECT_EQ(child.report, expected);
  EXPECT_FALSE(Exists(output));
}

INSTANTIATE_TEST_SUITE_P(Table, BusGuard,
                         ::testing::Values(BusRow{"BlockedAtStartCount", BusStart::kBlocked, Operation::kCount},
                                           BusRow{"BlockedAtStartReplace", BusStart::kBlocked, Operation::kReplace},
                                           BusRow{"IgnoredThenSentFromOutside", BusStart::kIgnoredThenSent, Operation::kCount},
                                           BusRow{"HandlerReplacedMeanwhile", BusStart::kHandledElsewhereFirst,
                                                  Operation::kReplace}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SIGBUS sent from outside to a process whose SIGBUS was at its default
// action ends it, as it would have without the engine.
TEST(BusGuard, ASentSigbusAtItsDefaultActionEndsTheProcess) {
  TempDir dir;
  const std::string small = dir / "small.txt";
  WriteBytes(small, SmallText());
  const ChildOutcome child = RunInChild([&] {
    signal(SIGBUS, SIG_DFL);
    const std::string first = std::to_string(CallOnce(Operation::kCount, small, "", kNeedleTexts));
    kill(getpid(), SIGBUS);
    return "survived after " + first;
  });
  EXPECT_FALSE(child.exited) << child.report;
  EXPECT_EQ(child.signal, SIGBUS);
}

// ---------------------------------------------------------------------------
// The source path is replaced (an editor saving by write and rename) while
// the replace reads the old file: nothing is committed.

struct SwapPlan {
  std::string source;
  std::string newBytes;
  bool done = false;
};

void SwapSourceOnMapping(int, std::size_t, void* context) {
  auto* plan = static_cast<SwapPlan*>(context);
  if (plan->done) return;
  const std::string saved = plan->source + ".saving";
  WriteBytes(saved, plan->newBytes);
  plan->done = rename(saved.c_str(), plan->source.c_str()) == 0;
}

struct SwapRow {
  const char* name;
  bool outputIsSource;  // the output path is the source path
  const char* newBytes; // what the editor saves; "tiny" holds fewer bytes than the counted occurrences
};
void PrintTo(const SwapRow& row, std::ostream* out) { *out << row.name; }

class SourceReplacedDuringTheReplace : public ::testing::TestWithParam<SwapRow> {};

TEST_P(SourceReplacedDuringTheReplace, NothingIsCommittedAndTheNewSourceStays) {
  const SwapRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "same.txt";
  const std::string output = row.outputIsSource ? source : dir / "out.txt";
  WriteBytes(source, SmallText());
  const std::string oldOutput = "old output\r\n";
  if (!row.outputIsSource) WriteBytes(output, oldOutput);

  SwapPlan plan{source, row.newBytes};
  ClsMemFile engine;
  {
    ScopedMappedHook hook(SwapSourceOnMapping, &plan);
    EXPECT_EQ(engine.ReplaceTextInFile(source, output, kFrom, kTo), kCannotOpen);
  }
  ASSERT_TRUE(plan.done);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kSourceChanged);
  EXPECT_EQ(ReadBytes(source), row.newBytes);
  if (!row.outputIsSource) {
    EXPECT_EQ(ReadBytes(output), oldOutput);
  }
  EXPECT_EQ(Joined(Listing(dir.path())), row.outputIsSource ? "same.txt" : "out.txt,same.txt");
  // What the command line says of it: cli.ExplainedFailureTest.ASourceReplacedDuringTheReplaceSaysSo.
}

INSTANTIATE_TEST_SUITE_P(Table, SourceReplacedDuringTheReplace,
                         ::testing::Values(SwapRow{"OutputIsTheSourcePath", true, "saved by the editor\r\n"},
                                           SwapRow{"OutputElsewhere", false, "saved by the editor\r\n"},
                                           SwapRow{"SavedShorterThanTheOccurrences", false, "tiny"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbrook::testing
