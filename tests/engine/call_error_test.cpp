// The error a failed call keeps: the first step that failed, at which file,
// and what the system (or the engine's rules) said there. It is taken when
// the step fails, so it still says why after the path has changed, and a
// later call starts without it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "engine/output/output.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace quillbrook::testing {
namespace {

using At = CallError::At;
using Kind = os::Error::Kind;

#ifdef _WIN32
constexpr int kNoSuchFile = ERROR_FILE_NOT_FOUND;
constexpr int kNoSuchFolder = ERROR_PATH_NOT_FOUND;
constexpr int kDiskFull = ERROR_DISK_FULL;
#else
constexpr int kNoSuchFile = ENOENT;
constexpr int kNoSuchFolder = ENOENT;
constexpr int kDiskFull = ENOSPC;
#endif

// Every write of an output fails as a full disk does.
std::int64_t DiskFull(os::FileHandle, std::span<const output::Piece>) {
  errno = ENOSPC;
#ifdef _WIN32
  SetLastError(ERROR_DISK_FULL);
#endif
  return -1;
}

struct Expected {
  ResultCode result;
  At at;
  Kind kind;
  int system = 0;  // for Kind::kSystem
  bool atFolder = false;
};

struct Row {
  const char* name;
  // Makes what the call meets in `dir` and calls the engine.
  std::function<ResultCode(ClsMemFile& engine, const std::string& dir)> call;
  Expected expected;
};

std::string In(const std::string& dir, const char* name) { return (PathOf(dir) / name).string(); }

std::string Sample(const std::string& dir) {
  const std::string path = In(dir, "source.txt");
  WriteBytes(path, "ab ab ab");
  return path;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"MissingSource",
       [](ClsMemFile& engine, const std::string& dir) {
         return static_cast<ResultCode>(engine.GetHitCount(In(dir, "missing.txt"), "ab"));
       },
       {kCannotOpen, At::kSource, Kind::kSystem, kNoSuchFile}},
      {"EmptySource",
       [](ClsMemFile& engine, const std::string& dir) {
         WriteBytes(In(dir, "empty.txt"), "");
         return static_cast<ResultCode>(engine.GetHitCount(In(dir, "empty.txt"), "ab"));
       },
       {kCannotOpen, At::kSource, Kind::kEmpty}},
      {"FolderAsSource",
       [](ClsMemFile& engine, const std::string& dir) {
         MakeFolder(In(dir, "folder"));
         return static_cast<ResultCode>(engine.GetHitCount(In(dir, "folder"), "ab"));
       },
       {kCannotOpen, At::kSource, Kind::kIsFolder}},
      {"ReadOnlyPractice",
       [](ClsMemFile& engine, const std::string& dir) {
         const std::string path = Sample(dir);
         MakeReadOnly(path);
         return engine.Practice(path, "x");
       },
       {kCannotOpen, At::kSource, Kind::kReadOnly}},
      {"OutputInMissingFolder",
       [](ClsMemFile& engine, const std::string& dir) {
         return engine.ReplaceTextInFile(Sample(dir), In(dir, "missing/out.txt"), "ab", "c");
       },
       {kCannotWrite, At::kOutput, Kind::kSystem, kNoSuchFolder, true}},
      {"OutputIsTheSource",
       [](ClsMemFile& engine, const std::string& dir) {
         const std::string path = Sample(dir);
         return engine.ReplaceTextInFile(path, path, "ab", "c");
       },
       {kCannotWrite, At::kOutput, Kind::kIsSource}},
      {"OutputIsAFolder",
       [](ClsMemFile& engine, const std::string& dir) {
         MakeFolder(In(dir, "folder"));
         return engine.ReplaceTextInFile(Sample(dir), In(dir, "folder"), "ab", "c");
       },
       {kCannotWrite, At::kOutput, Kind::kIsFolder}},
      {"ReadOnlyOutput",
       [](ClsMemFile& engine, const std::string& dir) {
         WriteBytes(In(dir, "out.txt"), "old");
         MakeReadOnly(In(dir, "out.txt"));
         return engine.ReplaceTextInFile(Sample(dir), In(dir, "out.txt"), "ab", "c");
       },
       {kCannotWrite, At::kOutput, Kind::kReadOnly}},
      {"DiskFullWritingTheOutput",
       [](ClsMemFile& engine, const std::string& dir) {
         seams::ScopedSeam full(&seams::Table::gatherWrite, DiskFull);
         return engine.ReplaceTextInFile(Sample(dir), In(dir, "out.txt"), "ab", "c");
       },
       {kCannotWrite, At::kOutput, Kind::kSystem, kDiskFull}},
  };
  return rows;
}

class CallErrorTest : public ::testing::TestWithParam<Row> {};

TEST_P(CallErrorTest, KeepsTheFirstFailedStepAndClearsItOnTheNextCall) {
  const Row& row = GetParam();
  TempDir dir;
  ClsMemFile engine;
  ASSERT_EQ(row.call(engine, dir.path()), row.expected.result);
  const CallError& error = engine.LastError();
  EXPECT_EQ(error.at, row.expected.at);
  EXPECT_EQ(error.error.kind, row.expected.kind);
  if (row.expected.kind == Kind::kSystem) {
    EXPECT_EQ(error.error.system, row.expected.system);
  }
  EXPECT_EQ(error.error.atFolder, row.expected.atFolder);

  // A call that succeeds leaves no error behind.
  const std::string good = In(dir.path(), "good.txt");
  WriteBytes(good, "ab");
  EXPECT_EQ(engine.GetHitCount(good, "ab"), 1);
  EXPECT_EQ(engine.LastError().at, At::kNone);
  EXPECT_FALSE(engine.LastError().error);
}

INSTANTIATE_TEST_SUITE_P(Steps, CallErrorTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The error says what the step met, not what the path holds later: a
// source held elsewhere is still "held" after the holder has gone.
TEST(CallError, IsWhatTheStepMetNotWhatThePathHoldsLater) {
  TempDir dir;
  const std::string path = Sample(dir.path());
  ClsMemFile engine;
  {
    LockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    ASSERT_EQ(engine.GetHitCount(path, "ab"), kCannotOpen);
  }
  ASSERT_TRUE(FreeToHold(path));
  const CallError& error = engine.LastError();
  EXPECT_EQ(error.at, At::kSource);
#ifdef _WIN32
  EXPECT_EQ(error.error.kind, Kind::kSystem);
  EXPECT_EQ(error.error.system, ERROR_SHARING_VIOLATION);
#else
  EXPECT_EQ(error.error.kind, Kind::kHeldElsewhere);
#endif
}

}  // namespace
}  // namespace quillbrook::testing
