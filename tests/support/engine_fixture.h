// What the engine's suites share: the fixture that gives each test a folder
// and an engine object, the two scan modes of a replace, the one dispatcher
// of the three operations, and a call that may hang run under guard. The
// platform parts are engine_fixture_posix.cpp and engine_fixture_win32.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "platform/file.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing {

// A small text with two "needle"s and the practice's "FGHIJK".
inline std::string SmallText() { return "alpha needle beta\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nneedle gamma\r\n"; }

// Names joined by commas, for a folder's listing compared whole.
std::string Joined(const std::vector<std::string>& names);

// Files a committed write may have left behind in `folder` or below it: its
// temporaries start with ".".
std::vector<std::string> Leftovers(const std::string& folder);

// A replace scans before it writes (small sources), or scans on a second
// thread with the write behind the scan (large ones); tests run both on small
// files by moving the size where the second begins.
enum class ScanMode { kInTurn, kScanAhead };
inline constexpr ScanMode kScanModes[] = {ScanMode::kInTurn, ScanMode::kScanAhead};
// "" or "ScanAhead", appended to a row's name.
const char* ModeSuffix(ScanMode mode);
const char* ModeName(ScanMode mode);

class ScanModeScope {
 public:
  explicit ScanModeScope(ScanMode mode);

 private:
  seams::ScopedSeam<std::optional<std::uint64_t>> m_seam;
};

// While one lives, the engine takes no read lease on a source, as for a file
// this process may not lease: the stamp and the fault guard alone then see a
// change. For tests that change a source from inside a call, which a lease
// would hold back until the call ends.
class WithoutLeases {
 public:
  WithoutLeases();

 private:
  seams::ScopedSeam<os::Lease (*)(os::FileHandle)> m_seam;
};

// The three public operations, dispatched one way for every table.
enum class Operation { kCount, kReplace, kPractice };
const char* OperationName(Operation op);

// The texts an operation is called with: the search and replacement texts of
// a count or replace, the head of a practice.
struct OperationTexts {
  std::string from;
  std::string to;
  std::string head;
};
// For the small files the tables write.
inline const OperationTexts kAbTexts{"ab", "XYZ", "012"};
// For filler text (support/text.h), which holds no "needle" by chance.
inline const OperationTexts kNeedleTexts{"needle", "NEEDLE!", "012"};

std::int64_t Call(ClsMemFile& engine, Operation op, const std::string& source, const std::string& output,
                  const OperationTexts& texts);
// With an object of its own, which must let everything go.
std::int64_t CallOnce(Operation op, const std::string& source, const std::string& output,
                      const OperationTexts& texts);
// The result an unhindered call gives on a file holding `bytes`.
std::int64_t ExpectedResult(Operation op, const std::string& bytes, const OperationTexts& texts);

// Every table's fixture: a fresh folder and an engine object.
class EngineTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes);
  // Nothing stays open in the engine, and another open can take the file
  // exclusively again.
  void ExpectReleased(const std::string& path);
  void ExpectNoLeftovers();

  TempDir dir;
  ClsMemFile engine;
};

// Makes `folder` the working folder until the object goes.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
  bool ok() const { return m_ok; }

 private:
  std::filesystem::path m_previous;
  bool m_ok = false;
};

// File mappings this process has made so far, where the platform's tests can
// count them (POSIX, through the mapping guard); none on Windows.
std::optional<std::uint64_t> FileMappingsCounted();

// A call that might hang (a FIFO open waiting for its other end) runs
// guarded: on POSIX in a child under an alarm, which reports the result, the
// file mappings it made and whether the engine let everything go; on
// Windows, which has no FIFO in the file system, in this process.
struct GuardedCall {
  bool returned = false;
  std::int64_t result = 0;
  std::optional<std::uint64_t> mappings;  // where they are counted
  bool closed = false;
};
GuardedCall CallGuarded(const ClsMemFile& engine, const std::function<std::int64_t()>& call);

}  // namespace quillbrook::testing
