// The engine under hostile conditions: other programs shrinking or racing
// its files; sizes right at page edges; full and failing output folders; the
// output's identity; files past 4 GiB; a kill or a signal in the middle of a
// replace. Files held elsewhere, paths that are not regular files, outputs
// that are the source and texts with characters code page 932 lacks are rows
// of engine_test, which runs on Windows as well.
//
// Every file mapping in this program ends against an inaccessible page
// (tests/support/mapping_guard.cpp), so a read past a view crashes instead of passing.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <atomic>
#include <vector>

#include "app/cli.h"
#include "engine/ClsMemFile.h"
#include "engine/output.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/mapping_guard.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/scripted_write.h"
#include "support/text.h"
#include "support/test_support.h"
#include "window/messages.h"

namespace {

namespace os = quillbrook::os;
namespace output = quillbrook::output;
namespace model = quillbrook::model;
using quillbrook::ClsMemFile;
using quillbrook::kCannotOpen;
using quillbrook::kCannotWrite;
using quillbrook::kPracticeDone;
using quillbrook::testing::TempDir;
using quillbrook::testing::WriteBytes;
using quillbrook::testing::ReadBytes;
using quillbrook::testing::Exists;
using quillbrook::testing::Capture;
using quillbrook::testing::ExpectUnchanged;
using quillbrook::testing::FileState;
using quillbrook::testing::SetOldTimes;
using quillbrook::testing::Listing;

constexpr std::size_t kPage = 4096;
const std::string kFrom = "needle";
const std::string kTo = "NEEDLE!";
const std::string kHead = "012";

// ---------------------------------------------------------------------------
// Files, folders and their state

using quillbrook::testing::Filler;
using quillbrook::testing::PlaceAt;

// A small text with two hits and the practice's "FGHIJK".
std::string SmallText() { return "alpha needle beta\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nneedle gamma\r\n"; }

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}


// The whole file in one read: the large files here make a stream too slow.
std::string ReadWhole(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
  }
  close(fd);
  return bytes;
}

long long SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

using quillbrook::testing::SameBytes;

// ---------------------------------------------------------------------------
// The three operations, and what each gives when nothing stands in its way

enum class Op { kCount, kReplace, kPractice };

const char* OpName(Op op) {
  switch (op) {
    case Op::kCount: return "Count";
    case Op::kReplace: return "Replace";
    case Op::kPractice: return "Practice";
  }
  return "?";
}

std::int64_t RunOp(Op op, const std::string& path, const std::string& output) {
  ClsMemFile engine;
  std::int64_t result = 0;
  switch (op) {
    case Op::kCount: result = engine.GetHitCount(path, kFrom); break;
    case Op::kReplace: result = engine.ReplaceTextInFile(path, output, kFrom, kTo); break;
    case Op::kPractice: result = engine.Practice(path, kHead); break;
  }
  EXPECT_TRUE(engine.IsClosed()) << OpName(op) << " left something open";
  return result;
}

// The result an unhindered call gives on a file holding `bytes`.
std::int64_t ExpectedResult(Op op, const std::string& bytes) {
  switch (op) {
    case Op::kCount: return model::Count(bytes, kFrom);
    case Op::kReplace: return model::Replace(bytes, kFrom, kTo).result;
    case Op::kPractice: return model::Practice(bytes, kHead).result;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Child processes

using quillbrook::testing::ChildOutcome;
using quillbrook::testing::DropPrivileges;
using quillbrook::testing::kNobody;
using quillbrook::testing::RunInChild;

// ---------------------------------------------------------------------------
// Test seams: the write call and the moment a file is mapped

class ScopedMappedHook {
 public:
  ScopedMappedHook(quillbrook::testing::FileMappedHook hook, void* context) {
    quillbrook::testing::SetFileMappedHook(hook, context);
  }
  ~ScopedMappedHook() { quillbrook::testing::SetFileMappedHook(nullptr, nullptr); }
};

using quillbrook::testing::ScriptedWrites;
using quillbrook::testing::WriteScript;

// ===========================================================================
// Another process, or this one, holds the file: the rows are engine_test's
// HeldFileTest.

// ===========================================================================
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
  Op op;
  int atMapping;
  int sizeDivisor;  // new size = size / divisor; 0 for an empty file
};
void PrintTo(const ShrinkRow& row, std::ostream* out) { *out << row.name; }

class ShrunkDuringScan : public ::testing::TestWithParam<ShrinkRow> {};

constexpr std::size_t kShrinkSize = 64u << 20;

TEST_P(ShrunkDuringScan, FailsWithoutCrashingAndLeavesNoOutput) {
  const ShrinkRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  std::string text = Filler(kShrinkSize);
  for (std::size_t at = 1000; at + kFrom.size() < text.size(); at += 1u << 20) PlaceAt(text, at, kFrom);
  const off_t newSize = row.sizeDivisor == 0 ? 0 : static_cast<off_t>(text.size() / row.sizeDivisor);

  // Twice in one process: a second fault must be caught as well as the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first fault" : "second fault");
    WriteBytes(source, text);
    ShrinkPlan plan{source, row.atMapping, newSize};
    {
      ScopedMappedHook hook(ShrinkOnMapping, &plan);
      EXPECT_EQ(RunOp(row.op, source, output), kCannotOpen);
    }
    EXPECT_TRUE(plan.done) << "the file was not shortened";
    EXPECT_EQ(SizeOf(source), newSize);
    EXPECT_EQ(Joined(Listing(dir.path())), "big.txt");
  }

  const std::string other = dir / "other.txt";
  WriteBytes(other, SmallText());
  EXPECT_EQ(RunOp(row.op, other, output), ExpectedResult(row.op, SmallText()));
  if (row.op == Op::kReplace) {
    EXPECT_TRUE(SameBytes(ReadBytes(output), model::Replace(SmallText(), kFrom, kTo).output));
  }
}

INSTANTIATE_TEST_SUITE_P(Reliability, ShrunkDuringScan,
                         ::testing::Values(ShrinkRow{"CountToHalf", Op::kCount, 1, 2},
                                           ShrinkRow{"CountToZero", Op::kCount, 1, 0},
                                           ShrinkRow{"ReplaceWhileCountingToHalf", Op::kReplace, 1, 2},
                                           ShrinkRow{"ReplaceWhileCountingToZero", Op::kReplace, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================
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
  std::string text = Filler(kShrinkSize);
  for (std::size_t at = 1000; at + kFrom.size() < text.size(); at += 1u << 20) PlaceAt(text, at, kFrom);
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
  const std::uint64_t savedFrom = ClsMemFile::SetOverlapFromForTesting(row.scanAhead ? 0 : UINT64_MAX);
  {
    ScriptedWrites writes(kChangingWrite);
    EXPECT_EQ(RunOp(Op::kReplace, source, output), kCannotOpen);
  }
  ClsMemFile::SetOverlapFromForTesting(savedFrom);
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

INSTANTIATE_TEST_SUITE_P(Reliability, SourceChangedDuringTheWrite, ::testing::ValuesIn(WriteChangeRows()),
                         [](const auto& info) { return info.param.name; });

// ===========================================================================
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
    EXPECT_EQ(RunOp(Op::kPractice, path, ""), row.result);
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

INSTANTIATE_TEST_SUITE_P(Reliability, PracticeShrunk,
                         ::testing::Values(PracticeShrinkRow{"ToZero", 0, Reached::kNothing, kCannotOpen},
                                           PracticeShrinkRow{"ToTenBytes", 10, Reached::kAll, kPracticeDone},
                                           PracticeShrinkRow{"ToOnePage", kPage, Reached::kHeadOnly, kCannotOpen},
                                           PracticeShrinkRow{"ToHalf", 8 * kPage, Reached::kHeadOnly, kCannotOpen},
                                           PracticeShrinkRow{"ToMidPage", 5000, Reached::kAll, kPracticeDone}),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================
// Paths that are not regular files, or lead nowhere, for every command and
// as the output: the rows are engine_test's UnopenableTest and
// OutputTrapTest.

// ===========================================================================
// Sizes at page edges, with a hit ending at the very last byte.

// Digits only: none of the patterns below can occur in it by chance.
std::string Digits(std::size_t size) {
  std::string text(size, '0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

class PageEdge : public ::testing::TestWithParam<std::tuple<std::size_t, std::string>> {};

TEST_P(PageEdge, CountsAndReplacesTheHitAtTheLastByte) {
  const auto& [size, pattern] = GetParam();
  std::string text = Digits(size);
  PlaceAt(text, 0, pattern);
  if (size >= kPage + pattern.size()) PlaceAt(text, kPage - pattern.size() / 2 - 1, pattern);  // across the page edge
  PlaceAt(text, size - pattern.size(), pattern);
  ASSERT_EQ(text.find('\0'), std::string::npos);

  TempDir dir;
  const std::string source = dir / "edge.txt";
  const std::string output = dir / "out.txt";
  WriteBytes(source, text);
  ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(source, pattern), model::Count(text, pattern));
  const std::string replacement = "<replaced>";
  const model::ReplaceOutcome expected = model::Replace(text, pattern, replacement);
  ASSERT_GT(expected.result, 0);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, pattern, replacement), expected.result);
  const std::string written = ReadBytes(output);
  EXPECT_TRUE(SameBytes(written, expected.output));
  EXPECT_TRUE(written.ends_with(replacement));
}

INSTANTIATE_TEST_SUITE_P(
    Reliability, PageEdge,
    ::testing::Combine(::testing::Values(kPage - 1, kPage, kPage + 1, 2 * kPage - 1, 2 * kPage, 2 * kPage + 1),
                       ::testing::Values(std::string("Z"), std::string("needle"),
                                         std::string("a-forty-byte-pattern-with-no-digits-in-i"))),
    [](const auto& info) {
      return "Size" + std::to_string(std::get<0>(info.param)) + "_Pattern" +
             std::to_string(std::get<1>(info.param).size());
    });

// The fixture above is only as good as the guard page behind each view: show
// that a one-byte read past a page-sized view does crash.
TEST(MappingGuardDeathTest, ReadingOneBytePastAPageSizedViewCrashes) {
  TempDir dir;
  const std::string path = dir / "page.txt";
  WriteBytes(path, Digits(kPage));
  const os::FileHandle file = os::OpenExclusive(path, true);
  ASSERT_NE(file, os::kInvalidFile);
  const os::MappingHandle mapping = os::CreateMapping(file, true);
  const volatile char* view = static_cast<const volatile char*>(os::MapView(file, mapping));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[kPage - 1], '0' + (kPage - 1) % 10);
  EXPECT_DEATH((void)view[kPage], "");
  os::UnmapView(const_cast<char*>(view), mapping);
  os::CloseFile(file);
}

// ===========================================================================
// The output is the source under another name: the rows are engine_test's
// OutputIsSourceTest.

// ===========================================================================
// An existing output: its mode is kept; a symbolic link stays a link. The
// rows are engine_test's OutputKeptTest.

// ===========================================================================
// The output's folder is full.

enum class FullKind { kTmpfs, kFileSizeLimit };

struct FullRow {
  const char* name;
  FullKind kind;
};
void PrintTo(const FullRow& row, std::ostream* out) { *out << row.name; }

class FullFolder : public ::testing::TestWithParam<FullRow> {};

constexpr std::size_t kFullOldSize = 64u << 10;
constexpr std::size_t kFullLimit = 256u << 10;

// What the child reports: the result, whether the old output survived byte
// for byte with its size and time, and what the folder holds.
std::string FullReport(std::int64_t result, bool intact, const std::vector<std::string>& listing) {
  return "result " + std::to_string(result) + "; old output " + (intact ? "intact" : "CHANGED") + "; folder [" +
         Joined(listing) + "]";
}

TEST_P(FullFolder, ReplaceFailsAndKeepsTheOldOutput) {
  const FullRow& row = GetParam();
  if (row.kind == FullKind::kTmpfs && geteuid() != 0) {
    GTEST_SKIP() << "mounting a small tmpfs needs root; the FileSizeLimit row covers this without it";
  }
  TempDir dir;
  const std::string source = dir / "source.txt";
  std::string text = Filler(1u << 20);
  for (std::size_t at = 5000; at < text.size(); at += 200000) PlaceAt(text, at, kFrom);
  WriteBytes(source, text);
  const std::string full = dir / "full";
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  const std::string output = full + "/out.txt";
  const std::string oldBytes = Filler(kFullOldSize);

  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (row.kind == FullKind::kTmpfs) {
      // A mount namespace of the child's own, so nothing outlives it.
      if (unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("skip: private mounts: ") + std::strerror(errno);
      }
      const std::string options = "size=" + std::to_string(kFullLimit);
      if (mount("tmpfs", full.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("skip: mount tmpfs: ") + std::strerror(errno);
      }
    }
    WriteBytes(output, oldBytes);
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    utimensat(AT_FDCWD, output.c_str(), times, 0);
    const FileState before = Capture(output);
    if (row.kind == FullKind::kFileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kFullLimit, kFullLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("skip: setrlimit: ") + std::strerror(errno);
    }
    const std::int64_t result = RunOp(Op::kReplace, source, output);
    const FileState after = Capture(output);
    const bool intact = after.bytes == before.bytes && after.size == before.size && after.mtimeNs == before.mtimeNs;
    return FullReport(result, intact, Listing(full));
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_EQ(child.report, FullReport(kCannotWrite, true, {"out.txt"}));
  EXPECT_EQ(Joined(Listing(dir.path())), "full,source.txt");
}

INSTANTIATE_TEST_SUITE_P(Reliability, FullFolder,
                         ::testing::Values(FullRow{"Tmpfs256KiB", FullKind::kTmpfs},
                                           FullRow{"FileSizeLimit256KiB", FullKind::kFileSizeLimit}),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================
// A read-only folder or output, for an unprivileged user: the rows are
// engine_test's UnprivilegedTest.

// ===========================================================================
// The output keeps its identity: every kind of output, and what a replace
// leaves of it. A rename is used only where it reproduces the file; where it
// would not, the output is rewritten in place; an output that can be written
// neither way is refused.

// Extended attributes of what a path leads to, names and values.
std::string Attributes(const std::string& path) {
  std::vector<char> names(65536);
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return std::string("unlisted: ") + std::strerror(errno);
  std::vector<std::string> entries;
  for (ssize_t at = 0; at < size;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::vector<char> value(65536);
    const ssize_t n = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    std::string shown;
    for (ssize_t i = 0; i < n; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value[static_cast<std::size_t>(i)]));
      shown += hex;
    }
    entries.push_back(name + "=" + shown);
  }
  std::sort(entries.begin(), entries.end());
  return Joined(entries);
}

// A POSIX access ACL in the kernel's attribute format: the owner reads and
// writes, the user nobody reads, the group reads, others nothing.
std::string AclGrantingNobodyRead() {
  std::string acl;
  auto put16 = [&](std::uint16_t v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  constexpr std::uint32_t kUndefined = 0xffffffffu;
  put32(2);  // version
  put16(0x01), put16(6), put32(kUndefined);  // owner rw
  put16(0x02), put16(4), put32(kNobody);     // user nobody r
  put16(0x04), put16(4), put32(kUndefined);  // group r
  put16(0x10), put16(4), put32(kUndefined);  // mask r
  put16(0x20), put16(0), put32(kUndefined);  // others none
  return acl;
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

struct IdentityRow {
  const char* name;
  bool needsRoot;           // to give the output another owner, mount a file system or drop to nobody
  bool asNobody;            // the replace runs as the unprivileged user
  // Makes the output (folder/out.txt) and anything around it; returns "" or
  // "skip: why". Runs as root where needsRoot, in the child.
  std::function<std::string(const std::string& folder)> setup;
  std::int64_t result;
  bool inPlace;             // the output is the same file afterwards (its inode)
  std::size_t sourceSize;   // 0: the small text
  bool tmpfs = false;       // the folder is a small file system of its own
};
void PrintTo(const IdentityRow& row, std::ostream* out) { *out << row.name; }

constexpr std::size_t kSmallFsSize = 256u << 10;

std::string SourceText(std::size_t size) {
  if (size == 0) return SmallText();
  std::string text = Filler(size);
  for (std::size_t at = 5000; at + kFrom.size() < text.size(); at += 100000) PlaceAt(text, at, kFrom);
  return text;
}

// Everything a test compares about an output and its folder.
struct OutputFacts {
  bool exists = false;
  std::string bytes;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  std::string attributes;
  std::vector<std::string> names;  // bytes of the output's other names agree with it
  std::string listing;
};

OutputFacts Facts(const std::string& folder) {
  OutputFacts facts;
  const std::string output = folder + "/out.txt";
  struct stat st {};
  facts.listing = Joined(Listing(folder));
  if (stat(output.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.bytes = ReadWhole(output);
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  facts.mode = st.st_mode & 07777;
  facts.links = st.st_nlink;
  facts.inode = st.st_ino;
  facts.attributes = Attributes(output);
  for (const std::string& name : Listing(folder)) {
    struct stat other {};
    if (name != "out.txt" && stat((folder + "/" + name).c_str(), &other) == 0 && other.st_ino == st.st_ino) {
      facts.names.push_back(name + (ReadWhole(folder + "/" + name) == facts.bytes ? " agrees" : " DIFFERS"));
    }
  }
  return facts;
}

// One line of what happened, compared whole against what should have.
std::string IdentityReport(std::int64_t result, const OutputFacts& before, const OutputFacts& after,
                           const std::string& newBytes) {
  std::ostringstream report;
  report << "result " << result << "; output "
         << (!after.exists ? "missing" : after.bytes == newBytes ? "new" : after.bytes == before.bytes ? "old" : "PARTIAL");
  report << "; owner " << after.uid << ":" << after.gid << "; mode " << Octal(after.mode) << "; links " << after.links;
  if (before.exists) report << "; inode " << (after.inode == before.inode ? "same" : "new");
  report << "; attributes " << (after.attributes == before.attributes ? "kept" : "CHANGED") << " [" << after.attributes
         << "]";
  report << "; other names [" << Joined(after.names) << "]; folder [" << after.listing << "]";
  return report.str();
}

class OutputIdentity : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(OutputIdentity, KeepsTheOutputTheSameFileOrRefuses) {
  const IdentityRow& row = GetParam();
  if (row.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user must reach the files
  const std::string source = dir / "source.txt";
  const std::string text = SourceText(row.sourceSize);
  WriteBytes(source, text);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string folder = dir / "target";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const model::ReplaceOutcome replaced = model::Replace(text, kFrom, kTo);

  // In a child: it may mount a file system of its own or drop root.
  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (row.tmpfs) {
      if (unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("skip: private mounts: ") + std::strerror(errno);
      }
      const std::string options = "size=" + std::to_string(kSmallFsSize);
      if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return std::string("skip: mount tmpfs: ") + std::strerror(errno);
      }
      chmod(folder.c_str(), 0755);
    }
    if (const std::string why = row.setup(folder); !why.empty()) return why;
    const OutputFacts before = Facts(folder);
    if (row.asNobody && geteuid() == 0 && !DropPrivileges()) return "cannot drop privileges";
    const std::int64_t result = RunOp(Op::kReplace, source, folder + "/out.txt");
    const OutputFacts after = Facts(folder);
    // The expectation, from the facts before: the output's own owner, group,
    // mode, links and attributes; a new output is ours, under the umask.
    OutputFacts expected = before;
    const bool written = row.result > 0;
    if (!before.exists) {
      expected.exists = true;
      expected.uid = geteuid();
      expected.gid = getegid();
      expected.mode = 0666 & ~static_cast<mode_t>(os::ProcessUmask());
      expected.links = 1;
      expected.names = {};
      expected.listing = "out.txt";
    }
    expected.bytes = written ? replaced.output : before.bytes;
    if (before.exists && !row.inPlace) expected.inode = before.inode + 1;  // shows as "new"
    for (std::string& name : expected.names) name = name.substr(0, name.find(' ')) + " agrees";
    const std::string expectedReport = IdentityReport(row.result, before, expected, replaced.output);
    const std::string report = IdentityReport(result, before, after, replaced.output);
    return report == expectedReport ? "as expected: " + report : "got:      " + report + "\nexpected: " + expectedReport;
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_TRUE(child.report.starts_with("as expected: ")) << child.report;
  RecordProperty("report", child.report);
  EXPECT_EQ(ReadBytes(source), text);
}

// Makes folder/out.txt with these bytes, owner and mode.
std::string MakeOutput(const std::string& folder, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  const std::string output = folder + "/out.txt";
  WriteBytes(output, bytes);
  if (chown(output.c_str(), uid, gid) != 0 || chmod(output.c_str(), mode) != 0) {
    return std::string("cannot set up the output: ") + std::strerror(errno);
  }
  return "";
}

const std::string kOldOutput = "old output\r\n";

std::vector<IdentityRow> IdentityRows() {
  auto own = [](mode_t mode) {
    return [mode](const std::string& folder) { return MakeOutput(folder, kOldOutput, geteuid(), getegid(), mode); };
  };
  return {
      {"NewOutput", false, false, [](const std::string&) { return std::string(); }, 2, false, 0},
      {"OwnOutput", false, false, own(0640), 2, false, 0},
      {"AnotherUsersOutputAsRoot", true, false,
       [](const std::string& folder) { return MakeOutput(folder, kOldOutput, kNobody, kNobody, 0600); }, 2, false, 0},
      {"SetUserIdOutputAsRoot", true, false,
       [](const std::string& folder) { return MakeOutput(folder, kOldOutput, kNobody, kNobody, 04755); }, 2, false,
       0},
      {"HardLinkedOutput", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         return link((folder + "/out.txt").c_str(), (folder + "/second.txt").c_str()) == 0
                    ? std::string()
                    : std::string("cannot link: ") + std::strerror(errno);
       },
       2, true, 0},
      {"OutputWithUserAttribute", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         if (setxattr((folder + "/out.txt").c_str(), "user.origin", "scanner", 7, 0) != 0) {
           return std::string("skip: no user attributes here: ") + std::strerror(errno);
         }
         return std::string();
       },
       2, false, 0},
      {"OutputWithAcl", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0640);
         if (!made.empty()) return made;
         const std::string acl = AclGrantingNobodyRead();
         if (setxattr((folder + "/out.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
           return std::string("skip: no ACLs here: ") + std::strerror(errno);
         }
         return std::string();
       },
       2, false, 0},
      {"WritableOutputInReadOnlyFolder", true, true,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, kNobody, kNobody, 0666);
         if (!made.empty()) return made;
         chmod(folder.c_str(), 0555);
         return std::string();
       },
       2, true, 0},
      {"ReadOnlyOutput", false, false, own(0444), kCannotWrite, true, 0},
      {"FullFileSystemInPlace", true, false,
       [](const std::string& folder) {
         // A second name keeps the output in place; the new output needs
         // more room than is left.
         const std::string made = MakeOutput(folder, Filler(kSmallFsSize / 4), geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         return link((folder + "/out.txt").c_str(), (folder + "/second.txt").c_str()) == 0
                    ? std::string()
                    : std::string("cannot link: ") + std::strerror(errno);
       },
       kCannotWrite, true, kSmallFsSize, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Reliability, OutputIdentity, ::testing::ValuesIn(IdentityRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================
// A write that returns short counts, EINTR, nothing or an error: the table
// of scripted writes is engine_test's OutputWriteTest.

// ===========================================================================
// A text file just over 4 GiB.

// The bytes of `path` at [offset, offset + length), or fewer at its end.
std::string ReadAt(const std::string& path, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t n = fd < 0 ? -1 : pread(fd, bytes.data(), length, static_cast<off_t>(offset));
  if (fd >= 0) close(fd);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

TEST(BeyondFourGiB, CountsAndReplacesEveryHit) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  TempDir dir;
  struct statvfs fs {};
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  if (available < 10 * kGiB) GTEST_SKIP() << "needs 10 GiB free in " << dir.path() << ", has " << available;

  const std::string path = dir / "huge.txt";
  const std::uint64_t size = 4 * kGiB + kPage + 123;
  // Hits before, across and past the 2 GiB and 4 GiB marks, and at the end.
  const std::vector<std::uint64_t> hits = {100,           2 * kGiB - 3, 2 * kGiB + 4096, 4 * kGiB - 2,
                                           4 * kGiB + 7, size - kFrom.size()};
  {
    const std::string block = Filler(64u << 20);  // whole lines, no zero byte
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (std::uint64_t done = 0; done < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
      const ssize_t written = write(fd, block.data(), n);
      ASSERT_GT(written, 0) << std::strerror(errno);
      done += static_cast<std::uint64_t>(written);
    }
    for (const std::uint64_t at : hits) {
      ASSERT_EQ(pwrite(fd, kFrom.data(), kFrom.size(), static_cast<off_t>(at)), static_cast<ssize_t>(kFrom.size()));
    }
    close(fd);
  }
  ASSERT_EQ(SizeOf(path), static_cast<long long>(size));

  ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(path, kFrom), static_cast<std::int64_t>(hits.size()));
  const std::string output = dir / "out.txt";
  ASSERT_EQ(engine.ReplaceTextInFile(path, output, kFrom, kTo), static_cast<std::int64_t>(hits.size()));
  const std::uint64_t growth = kTo.size() - kFrom.size();
  EXPECT_EQ(SizeOf(output), static_cast<long long>(size + hits.size() * growth));
  // Around each hit: the source's bytes with the hits in them replaced,
  // shifted by the growth of the hits before them. No window cuts a hit.
  constexpr std::uint64_t kAround = 100;
  for (const std::uint64_t at : hits) {
    SCOPED_TRACE("hit at " + std::to_string(at));
    const std::uint64_t from = at - kAround;
    const std::uint64_t before = static_cast<std::uint64_t>(std::count_if(
        hits.begin(), hits.end(), [&](std::uint64_t other) { return other < from; }));
    const std::string window = ReadAt(path, from, kAround + kFrom.size() + kAround);
    const model::ReplaceOutcome expected = model::Replace(window, kFrom, kTo);
    ASSERT_GT(expected.result, 0);
    EXPECT_EQ(ReadAt(output, from + before * growth, expected.output.size()), expected.output);
  }
  EXPECT_EQ(Joined(Listing(dir.path())), "huge.txt,out.txt");
  EXPECT_EQ(unlink(output.c_str()), 0);
  EXPECT_EQ(unlink(path.c_str()), 0);
}

// A text of 1 MiB with hits near its end, then a hole up to past 4 GiB: the
// output is the replaced text and zeros up to the source's size plus the
// growth. On tmpfs, where both files stay in memory and the row stays fast.
TEST(BeyondFourGiB, OutputOfASparseSourceHasItsSizeAndItsHits) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct statvfs fs {};
  if (statvfs("/dev/shm", &fs) != 0 || static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < 6 * kGiB) {
    GTEST_SKIP() << "needs a tmpfs at /dev/shm with 6 GiB free";
  }
  std::string folder = "/dev/shm/quillbrook-test-XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  struct Cleanup {
    std::string folder;
    ~Cleanup() { std::filesystem::remove_all(folder); }
  } cleanup{folder};
  const std::string source = folder + "/sparse.txt";
  const std::string output = folder + "/out.txt";

  std::string text = Filler(1u << 20);
  for (const std::size_t at : {std::size_t{10}, text.size() - 200, text.size() - 20, text.size() - kFrom.size()}) {
    PlaceAt(text, at, kFrom);
  }
  const std::uint64_t size = 4 * kGiB + (4u << 20) + 3;
  WriteBytes(source, text);
  ASSERT_EQ(truncate(source.c_str(), static_cast<off_t>(size)), 0);
  const model::ReplaceOutcome replacedText = model::Replace(text, kFrom, kTo);
  ASSERT_EQ(replacedText.result, 4);

  ClsMemFile engine;
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, kFrom, kTo), 4);
  const std::uint64_t outputSize = size + 4 * (kTo.size() - kFrom.size());
  EXPECT_EQ(SizeOf(output), static_cast<long long>(outputSize));
  EXPECT_TRUE(SameBytes(ReadAt(output, 0, replacedText.output.size()), replacedText.output));
  // Zeros behind the text, across 2 GiB and 4 GiB, and at the very end.
  const std::string zeros(8192, '\0');
  for (const std::uint64_t at : {std::uint64_t{replacedText.output.size()}, 2 * kGiB - 4096, 4 * kGiB - 4096,
                                 outputSize - zeros.size()}) {
    EXPECT_EQ(ReadAt(output, at, zeros.size()), zeros) << "at " << at;
  }
  EXPECT_EQ(ReadAt(output, outputSize, 1), "");
}

// ===========================================================================
// Memory: replace keeps no copy of the file; beyond the mapped source it
// needs room for the occurrences' offsets only.

long long ResidentBytesNow() {
  long long total = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const int read = std::fscanf(statm, "%lld %lld", &total, &resident);
  std::fclose(statm);
  return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

TEST(ReplaceMemory, GrowsByLessThan16MiBBeyondTheMappedSource) {
  constexpr std::size_t kSize = 64u << 20;
  constexpr long long kMiB = 1 << 20;
  TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "out.txt";
  std::int64_t hits = 0;
  {
    std::string text = Filler(kSize);
    for (std::size_t at = 100; at + kFrom.size() < text.size(); at += 8192) PlaceAt(text, at, kFrom);
    hits = model::Count(text, kFrom);
    WriteBytes(source, text);
  }
  ASSERT_LE(hits, quillbrook::kMaxReplaceHits);

  const ChildOutcome child = RunInChild([&] {
    const long long before = ResidentBytesNow();
    const std::int64_t result = RunOp(Op::kReplace, source, output);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long long peak = static_cast<long long>(usage.ru_maxrss) * 1024;
    return "result " + std::to_string(result) + " growth " + std::to_string(before < 0 ? -1 : peak - before);
  });
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  long long result = 0, growth = -1;
  ASSERT_EQ(std::sscanf(child.report.c_str(), "result %lld growth %lld", &result, &growth), 2) << child.report;
  EXPECT_EQ(result, hits);
  EXPECT_EQ(SizeOf(output), static_cast<long long>(kSize + hits * (kTo.size() - kFrom.size())));
  std::printf("replace of %zu MiB: peak resident size grew by %lld KiB\n", kSize >> 20, growth / 1024);
  EXPECT_GE(growth, 0);
  EXPECT_LT(growth, static_cast<long long>(kSize) + 16 * kMiB) << "grew by " << growth / kMiB << " MiB";
}

// ===========================================================================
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
    if (row.at == KillAt::kFileFlush) os::SetFlushFileForTesting(KillAtFileFlush);
    return "result " + std::to_string(RunOp(Op::kReplace, source, output));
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
    Reliability, KilledDuringTheReplace,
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

// ===========================================================================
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
      result = RunOp(Op::kReplace, replace.source, replace.output);
    } else {
      const rlimit limit{1u << 20, 1u << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      result = RunOp(Op::kReplace, replace.source, replace.output);
    }
    return "result " + std::to_string(result) + "; " + replace.Report();
  });
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  // An in-place rewrite writes its stable copy first: the limit stops that,
  // before a byte of the output changes.
  EXPECT_EQ(child.report, std::string("result -3; output old; folder [") +
                              (row.inPlace ? "out.txt,second.txt" : "out.txt") + "]");
}

INSTANTIATE_TEST_SUITE_P(Reliability, FileSizeLimit,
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
      os::SetFlushFileForTesting(SignalAtTheSecondFlush);
      return "result " + std::to_string(RunOp(Op::kReplace, replace.source, replace.output));
    }
    ScriptedWrites writes(kSignallingWrite);
    return "result " + std::to_string(RunOp(Op::kReplace, replace.source, replace.output));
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
  // process may send.
  const int ending[] = {SIGHUP, SIGINT,    SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                        SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
  std::vector<EndingRow> rows;
  for (int signal : ending) {
    const std::string name = std::string("Sig") + sigabbrev_np(signal);
    rows.push_back({name, signal, false, EndingPoint::kDuringTheWrite});
    rows.push_back({name + "InPlace", signal, true, EndingPoint::kDuringTheWrite});
    rows.push_back({name + "InsideTheInPlaceCopy", signal, true, EndingPoint::kInsideTheInPlaceCopy});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Reliability, EndedDuringTheWrite, ::testing::ValuesIn(EndingRows()),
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
    return "result " + std::to_string(RunOp(Op::kReplace, source, output));
  });
  ASSERT_TRUE(child.exited) << "killed by signal " << child.signal;
  EXPECT_EQ(child.report, "result " + std::to_string(expected.result));
  EXPECT_TRUE(SameBytes(ReadWhole(output), expected.output));
  EXPECT_EQ(Joined(Listing(dir.path())), "out.txt,source.txt");
}

// ===========================================================================
// The SIGBUS guard whatever the process did to SIGBUS before.

enum class BusStart { kBlocked, kIgnoredThenSent, kHandledElsewhereFirst };

struct BusRow {
  const char* name;
  BusStart start;
  Op op;
};
void PrintTo(const BusRow& row, std::ostream* out) { *out << row.name; }

class BusGuard : public ::testing::TestWithParam<BusRow> {};

TEST_P(BusGuard, AShortenedFileIsAFailureNotACrash) {
  const BusRow& row = GetParam();
  TempDir dir;
  const std::string source = dir / "big.txt";
  const std::string output = dir / "out.txt";
  std::string text = Filler(16u << 20);
  for (std::size_t at = 1000; at + kFrom.size() < text.size(); at += 1u << 20) PlaceAt(text, at, kFrom);
  WriteBytes(source, text);
  const std::string small = dir / "small.txt";
  WriteBytes(small, SmallText());

  const ChildOutcome child = RunInChild([&] {
    std::string report;
    if (row.start == BusStart::kBlocked) {
      // As a process started with SIGBUS blocked has it: the mask is inherited across exec.
      sigset_t bus;
      sigemptyset(&bus);
      sigaddset(&bus, SIGBUS);
      sigprocmask(SIG_BLOCK, &bus, nullptr);
    } else if (row.start == BusStart::kIgnoredThenSent) {
      signal(SIGBUS, SIG_IGN);
      report += "first " + std::to_string(RunOp(Op::kCount, small, "")) + "; ";
      kill(getpid(), SIGBUS);  // from outside, as kill -BUS: ignored as before, and the guard stays
    } else {
      signal(SIGBUS, SIG_DFL);  // someone replaced the engine's handler
    }
    for (int round = 0; round < 2; ++round) {
      WriteBytes(source, text);
      ShrinkPlan plan{source, 1, static_cast<off_t>(text.size() / 2)};
      ScopedMappedHook hook(ShrinkOnMapping, &plan);
      report += "shrunk " + std::to_string(RunOp(row.op, source, output)) + "; ";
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

INSTANTIATE_TEST_SUITE_P(Reliability, BusGuard,
                         ::testing::Values(BusRow{"BlockedAtStartCount", BusStart::kBlocked, Op::kCount},
                                           BusRow{"BlockedAtStartReplace", BusStart::kBlocked, Op::kReplace},
                                           BusRow{"IgnoredThenSentFromOutside", BusStart::kIgnoredThenSent, Op::kCount},
                                           BusRow{"HandlerReplacedMeanwhile", BusStart::kHandledElsewhereFirst,
                                                  Op::kReplace}),
                         [](const auto& info) { return std::string(info.param.name); });

// A SIGBUS sent from outside to a process whose SIGBUS was at its default
// action ends it, as it would have without the engine.
TEST(BusGuard, ASentSigbusAtItsDefaultActionEndsTheProcess) {
  TempDir dir;
  const std::string small = dir / "small.txt";
  WriteBytes(small, SmallText());
  const ChildOutcome child = RunInChild([&] {
    signal(SIGBUS, SIG_DFL);
    const std::string first = std::to_string(RunOp(Op::kCount, small, ""));
    kill(getpid(), SIGBUS);
    return "survived after " + first;
  });
  EXPECT_FALSE(child.exited) << child.report;
  EXPECT_EQ(child.signal, SIGBUS);
}

// ===========================================================================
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

  // The command line says so.
  WriteBytes(source, SmallText());
  plan.done = false;
  std::ostringstream out, err;
  {
    ScopedMappedHook hook(SwapSourceOnMapping, &plan);
    EXPECT_EQ(quillbrook::cli::Run({"replace", source, output, kFrom, kTo}, out, err), quillbrook::cli::kExitTrouble);
  }
  EXPECT_EQ(out.str(), "-1\n");
  EXPECT_EQ(err.str(), quillbrook::testing::AsCliMessage(quillbrook::messages::SourceChanged(source)) +
                         quillbrook::testing::CauseLine(source, "was changed or replaced while it was being replaced"));
}

INSTANTIATE_TEST_SUITE_P(Reliability, SourceReplacedDuringTheReplace,
                         ::testing::Values(SwapRow{"OutputIsTheSourcePath", true, "saved by the editor\r\n"},
                                           SwapRow{"OutputElsewhere", false, "saved by the editor\r\n"},
                                           SwapRow{"SavedShorterThanTheOccurrences", false, "tiny"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ===========================================================================
// Symbolic links are followed where the kernel follows them, and nowhere else:
// in a sticky folder anyone may write, another user's link is not followed
// when fs.protected_symlinks is on.

TEST(OutputLink, FollowedExactlyWhereTheKernelFollowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string source = dir / "source.txt";
  WriteBytes(source, SmallText());
  const std::string target = dir / "target.txt";
  WriteBytes(target, "old target\r\n");
  const std::string sticky = dir / "shared";
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string link = sticky + "/out.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);

  // What the kernel does with the link for us.
  const int probe = open(link.c_str(), O_WRONLY | O_CLOEXEC);
  const bool kernelFollows = probe >= 0;
  if (probe >= 0) close(probe);
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = -1;
  setting >> protectedLinks;
  RecordProperty("protected_symlinks", protectedLinks);
  if (protectedLinks == 1) {
    EXPECT_FALSE(kernelFollows) << "the kernel follows another user's link";
  }

  ClsMemFile engine;
  const std::int64_t result = engine.ReplaceTextInFile(source, link, kFrom, kTo);
  if (kernelFollows) {
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ReadBytes(target), model::Replace(SmallText(), kFrom, kTo).output);
  } else {
    EXPECT_EQ(result, kCannotWrite);
    EXPECT_EQ(ReadBytes(target), "old target\r\n");
  }
  EXPECT_TRUE(Capture(link).isLink);
  EXPECT_EQ(Joined(Listing(sticky)), "out.txt");
}

}  // namespace
