// The output of a replace: outputs that must not be written, outputs that
// are the source under another name, flushes that fail, and the write itself
// returning short counts, interruptions, nothing or an error. The output is
// complete, or the old one stays. The POSIX half adds FIFOs, sockets,
// symbolic links, the folder's flush and a full file system.
#include "engine/output_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/output/output.h"
#include "engine/output/output_commit.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/engine_fixture.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/scripted_write.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing::output_rows {
namespace {

using namespace std::string_literals;
namespace os = quillbrook::os;
namespace output = quillbrook::output;

// ---------------------------------------------------------------------------
// Outputs that must not be written. Each is refused with -3 before anything
// is touched: the source and whatever the output path holds stay as they
// were, and no temporary file is left.

TEST_P(OutputTrapTest, RefusesWithCannotWriteAndTouchesNothing) {
  const std::string source = Write("source.txt", TestTextBytes());
  const std::string output = GetParam().make(dir.path());
  ASSERT_FALSE(HasFailure()) << "the output could not be made";
  SetOldTimes(source);
  if (Exists(output)) SetOldTimes(output);
  const FileState sourceBefore = Capture(source);
  const FileState outputBefore = Capture(output);
  const std::vector<std::string> listed = Listing(dir.path());

  // Guarded: an output FIFO with no reader must not hold the call up.
  const GuardedCall call =
      CallGuarded(engine, [&]() -> std::int64_t { return engine.ReplaceTextInFile(source, output, "ab", "XYZ"); });

  ASSERT_TRUE(call.returned) << "the call did not return";
  EXPECT_EQ(call.result, quillbrook::kCannotWrite);
  EXPECT_TRUE(call.closed);
  EXPECT_EQ(Listing(dir.path()), listed);
  ExpectUnchanged(sourceBefore, source);
  ExpectUnchanged(outputBefore, output);
  EXPECT_FALSE(Exists(dir / "missing"));
  ExpectNoLeftovers();
  ExpectReleased(source);
}

// A read-only file, a name in a missing folder, a folder in the output's
// place, and a folder named as the output.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputTrapTest,
    ::testing::Values(TrapCase{"ReadOnlyFile",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/output.txt";
                                 WriteBytes(output, "previous output");
                                 EXPECT_TRUE(MakeReadOnly(output));
                                 return output;
                               }},
                      TrapCase{"MissingFolder",
                               [](const std::string& folder) { return folder + "/missing/output.txt"; }},
                      TrapCase{"Folder",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/output.txt";
                                 EXPECT_TRUE(MakeFolder(output));
                                 return output;
                               }},
                      TrapCase{"SubFolder",
                               [](const std::string& folder) {
                                 const std::string output = folder + "/sub";
                                 EXPECT_TRUE(MakeFolder(output));
                                 return output;
                               }}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Replace: an output that is the source under another name. The folder
// "work" holds src.txt, a hard link to it and, for the POSIX rows, symbolic
// links that lead to it; each row names the source and the output from inside that
// folder or by absolute path. The replace is refused with -3 before a single
// byte is written, every name stays as it was, and the write layer itself
// says why: the output is the source, not merely a file the lock refuses.

TEST_P(OutputIsSourceTest, RefusedBeforeAnyWrite) {
  const SourceAliasCase& c = GetParam();
  const std::string folder = dir / "work";
  ASSERT_TRUE(MakeFolder(folder));
  const std::string file = folder + "/src.txt";
  WriteBytes(file, TestTextBytes());
  ASSERT_TRUE(MakeHardLink(file, folder + "/hard.txt"));
  if (c.throughSymlink) {
    std::error_code ec;
    std::filesystem::create_symlink("src.txt", PathOf(folder + "/link.txt"), ec);
    if (!ec) std::filesystem::create_symlink("link.txt", PathOf(folder + "/link2.txt"), ec);
    if (!ec) std::filesystem::create_symlink(PathOf(file), PathOf(folder + "/abslink.txt"), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  const auto spelled = [&](const std::string& name) {
    return name.starts_with("@/") ? folder + name.substr(1) : name;
  };
  const std::string source = spelled(c.source);
  const std::string output = spelled(c.output);
  ScopedWorkingFolder inFolder(folder);
  ASSERT_TRUE(inFolder.ok());
  SetOldTimes(file);
  const FileState sourceBefore = Capture(source);
  const FileState outputBefore = Capture(output);
  const std::vector<std::string> listed = Listing(folder);

  const WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
  ScriptedWrites writes(everyByte);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "XYZ"), quillbrook::kCannotWrite);
  EXPECT_TRUE(engine.IsClosed());
  // The lock alone would refuse here as well: the identity check must say why.
  os::Error error;
  const os::FileHandle held = os::OpenExclusive(source, true, error);
  ASSERT_NE(held, os::kInvalidFile);
  const std::string_view bytes = "new bytes";
  const output::Piece piece{bytes.data(), bytes.size()};
  os::FileStamp stamp;
  ASSERT_TRUE(os::TakeStamp(held, stamp));
  EXPECT_EQ(output::Commit(output, {&piece, 1}, bytes.size(), {held, source, stamp}, error),
            output::WriteStatus::kIsSource);
  EXPECT_EQ(error.kind, os::Error::Kind::kIsSource);
  os::CloseFile(held);
  EXPECT_EQ(writes.calls(), 0u);

  ExpectUnchanged(sourceBefore, source);
  ExpectUnchanged(outputBefore, output);
  EXPECT_EQ(Listing(folder), listed);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"work"});
  ExpectNoLeftovers();
  ExpectReleased(file);
}

// Every alias by a name relative to the working folder and by an absolute one.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputIsSourceTest,
    ::testing::Values(SourceAliasCase{"SamePathRelative", "src.txt", "src.txt", false},
                      SourceAliasCase{"SamePathAbsolute", "@/src.txt", "@/src.txt", false},
                      SourceAliasCase{"DotSpellingRelative", "src.txt", "./src.txt", false},
                      SourceAliasCase{"DotSpellingAbsolute", "@/src.txt", "@/./src.txt", false},
                      SourceAliasCase{"DotDotSpellingRelative", "src.txt", "../work/src.txt", false},
                      SourceAliasCase{"HardLinkRelative", "src.txt", "hard.txt", false},
                      SourceAliasCase{"HardLinkAbsolute", "@/src.txt", "@/hard.txt", false}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Flushes that fail, through the engine's msync and fsync seams.

bool FailingSync(void*, std::uint64_t) {
  errno = EIO;
  return false;
}


TEST_F(FlushFailureTest, PracticeWhoseFlushFailsIsAFailure) {
  const std::string path = Write("practice.txt", std::string(kAlphabet));
  {
    seams::ScopedSeam failing(&seams::Table::flushView, FailingSync);
    EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kCannotOpen);
    EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNotSaved);
    ExpectReleased(path);
  }
  EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kPracticeDone);
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  EXPECT_EQ(ReadBytes(path), "012\0EfghijkLMN@@@@\0TUVWXYZ"s);
}

std::atomic<int> g_flushCalls{0};
std::atomic<int> g_failingFlush{0};

// Fails the chosen flush; the others succeed without waiting for the disk.
bool FailingNthFsync(os::FileHandle) {
  if (++g_flushCalls == g_failingFlush.load()) {
    errno = EIO;
    return false;
  }
  return true;
}

TEST_P(ReplaceFlushFailureTest, KeepsTheOldOutputUntilItChangesAndSaysWhatFailed) {
  const FlushFailure& row = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  if (row.secondName) {
    ASSERT_TRUE(MakeHardLink(output, dir / "second.txt"));
  }
  SetOldTimes(output);
  const FileState before = Capture(output);
  g_flushCalls = 0;
  g_failingFlush = row.failingFlush;
  {
    seams::ScopedSeam failing(&seams::Table::flushFile, FailingNthFsync);
    EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), quillbrook::kCannotWrite);
  }
  EXPECT_EQ(engine.LastFailure(), row.reason);
  if (row.outputChanged) {
    EXPECT_EQ(ReadBytes(output), "X X");
  } else {
    ExpectUnchanged(before, output);
  }
  if (row.secondName) {
    EXPECT_EQ(ReadBytes(dir / "second.txt"), ReadBytes(output));
  }
  ExpectNoLeftovers();
  ExpectReleased(source);

  // Nothing stays broken: the same replace succeeds once flushes do.
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(ReadBytes(output), "X X");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceFlushFailureTest,
    ::testing::Values(FlushFailure{"RenameTemporary", false, 1, quillbrook::FailureReason::kNone, false},
                      FlushFailure{"InPlaceStableCopy", true, 1, quillbrook::FailureReason::kNone, false},
                      FlushFailure{"InPlaceOutput", true, 2, quillbrook::FailureReason::kOutputIncomplete, true}),
    [](const ::testing::TestParamInfo<FlushFailure>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Replace: the output write itself, through the engine's write seam, by the
// scripted write fake. A row writes the replaced test text, or 64 KiB of
// filler with a hit every 3000 bytes, onto no output and onto an existing
// one: the output is complete, or the old one stays.

struct WriteText {
  std::string name;
  std::string bytes;
  std::string from;
  std::string to;
  std::int64_t result;
  std::string output;
};

WriteText TestTextWrite() { return {"test text", TestTextWith("ab"), "ab", "XYZ", 21, TestTextWith("XYZ")}; }

WriteText FillerWrite() {
  std::string filler = Filler(64u << 10);
  for (std::size_t at = 100; at < filler.size(); at += 3000) PlaceAt(filler, at, "needle");
  const quillbrook::model::ReplaceOutcome model = quillbrook::model::Replace(filler, "needle", "NEEDLE!");
  return {"filler", filler, "needle", "NEEDLE!", model.result, model.output};
}

struct WriteRow {
  WriteScript script;
  WriteText (*text)();
};

void PrintTo(const WriteRow& row, std::ostream* out) { *out << row.script.name; }

class OutputWriteTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<WriteRow, ScanMode>> {};

TEST_P(OutputWriteTest, CommitsACompleteWriteOnly) {
  const WriteScript& script = std::get<0>(GetParam()).script;
  const WriteText text = std::get<0>(GetParam()).text();
  const ScanModeScope mode(std::get<1>(GetParam()));
  SCOPED_TRACE(text.name);
  TempDir folder;
  const std::string source = folder / "source.txt";
  WriteBytes(source, text.bytes);
  ScriptedWrites writes(script);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing output" : "no output");
    const std::string output = folder / (existing ? "existing.txt" : "none.txt");
    if (existing) {
      WriteBytes(output, "old output\r\n");
      SetOldTimes(output);
    }
    const FileState before = Capture(output);
    writes.Restart();

    const quillbrook::ResultCode result = engine.ReplaceTextInFile(source, output, text.from, text.to);

    if (script.completes) {
      EXPECT_EQ(result, text.result);
      EXPECT_TRUE(SameBytes(ReadBytes(output), text.output));
    } else {
      EXPECT_EQ(result, quillbrook::kCannotWrite);
      ExpectUnchanged(before, output);
    }
    EXPECT_TRUE(Leftovers(folder.path()).empty());
    ExpectReleased(source);
  }
  std::vector<std::string> expected = {"existing.txt", "source.txt"};
  if (script.completes) expected.insert(expected.begin() + 1, "none.txt");
  EXPECT_EQ(Listing(folder.path()), expected);
  EXPECT_EQ(ReadBytes(source), text.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputWriteTest,
    ::testing::Combine(::testing::Values(
        WriteRow{{"ShortAndInterrupted", 0, 2, UINT64_MAX, 0, true, PieceCut::kAnywhere, 3}, TestTextWrite},
        WriteRow{{"DiskFull", 0, 0, 4, ENOSPC, false}, TestTextWrite},
        WriteRow{{"Stalled", 0, 0, 0, 0, false}, TestTextWrite},
        WriteRow{{"ShortCountsOf1To7Bytes", 7, 0, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"InterruptedEveryOtherCall", 0, 2, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"ShortCountsAndInterruptions", 4093, 3, UINT64_MAX, 0, true}, FillerWrite},
        WriteRow{{"NothingWrittenAfter1000Bytes", 0, 0, 1000, 0, false}, FillerWrite},
        WriteRow{{"NoSpaceAfter1000Bytes", 333, 0, 1000, ENOSPC, false}, FillerWrite},
        WriteRow{{"IoErrorAtOnce", 0, 0, 0, EIO, false}, FillerWrite},
        WriteRow{{"InterruptedThenNoSpace", 0, 2, 5000, ENOSPC, false}, FillerWrite},
        WriteRow{{"EndingAtPieceEnds", 0, 0, UINT64_MAX, 0, true, PieceCut::kFirstPieceEnd}, FillerWrite},
        WriteRow{{"EndingAtPieceEndsInterrupted", 0, 2, UINT64_MAX, 0, true, PieceCut::kFirstPieceEnd}, FillerWrite},
        WriteRow{{"EndingInsidePieces", 0, 0, UINT64_MAX, 0, true, PieceCut::kInsideSecondPiece}, FillerWrite},
        WriteRow{{"EndingInsidePiecesInterrupted", 0, 3, UINT64_MAX, 0, true, PieceCut::kInsideSecondPiece},
                 FillerWrite}),
                       ::testing::ValuesIn(kScanModes)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).script.name) + ModeSuffix(std::get<1>(info.param));
    });

// More pieces than one gather call takes: a run and a replacement for each of
// 3000 occurrences, the last run, and the zero tail behind a zero byte.
TEST_F(EngineTest, ReplaceWritesMorePiecesThanOneCallTakes) {
  constexpr int kHits = 3000;
  const std::string tail = "\0behind the text, written as zeros"s;
  const std::string source = Write("source.txt", Repeat("ab-123;", kHits) + "end" + tail);
  const std::string output = dir / "output.txt";
  for (const ScanMode mode : kScanModes) {
    SCOPED_TRACE(ModeName(mode));
    const ScanModeScope scope(mode);
    std::uint64_t writeCalls = 0;
    quillbrook::ResultCode result;
    {
      const WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
      ScriptedWrites writes(everyByte);
      result = engine.ReplaceTextInFile(source, output, "ab", "XYZ");
      writeCalls = writes.calls();
    }
    EXPECT_EQ(result, kHits);
    EXPECT_EQ(ReadBytes(output), Repeat("XYZ-123;", kHits) + "end" + std::string(tail.size(), '\0'));
    EXPECT_GE(writeCalls, (2 * kHits + 2 + 1023) / 1024u);
    ExpectNoLeftovers();
  }
}

}  // namespace
}  // namespace quillbrook::testing::output_rows
