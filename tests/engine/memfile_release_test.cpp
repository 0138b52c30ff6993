// An allocation that fails in the middle of an engine call throws out of it.
// Texts are converted before the file is opened, so a throw there leaves
// nothing open: no view, no mapping, no lock. Replace's allocations after the
// source is mapped fail in turn below.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "support/text.h"
#include "support/test_support.h"

namespace {

// While armed, the next allocation of at least this many bytes fails, once.
std::size_t g_failFrom = 0;
bool g_armed = false;
// While above zero, counts allocations down; the one that reaches zero fails.
long g_failingInTurn = 0;

void ArmFailingAllocation(std::size_t atLeast) {
  g_failFrom = atLeast;
  g_armed = true;
}

}  // namespace

void* operator new(std::size_t size) {
  if (g_failingInTurn > 0 && --g_failingInTurn == 0) throw std::bad_alloc();
  if (g_armed && size >= g_failFrom) {
    g_armed = false;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace qbt = quillbrook::testing;
using quillbrook::ClsMemFile;

// Whether this process maps `path`, as /proc/self/maps lists its mappings.
bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(" " + path)) return true;
  }
  return false;
}

struct ThrowingCall {
  std::string name;
  // Calls the engine on `file` (in `dir`); the allocation is armed just before.
  std::function<void(ClsMemFile&, const std::string& dir, std::string file)> call;
};

void PrintTo(const ThrowingCall& c, std::ostream* os) { *os << c.name; }

class ReleaseOnThrowTest : public ::testing::TestWithParam<ThrowingCall> {
 protected:
  qbt::TempDir dir;
};

TEST_P(ReleaseOnThrowTest, AThrowWhileConvertingLeavesNothingOpen) {
  const ThrowingCall& c = GetParam();
  const std::string file = dir / "source.txt";
  qbt::WriteBytes(file, "ab ab ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  {
    ClsMemFile engine;
    EXPECT_THROW(c.call(engine, dir.path(), file), std::bad_alloc);
    EXPECT_FALSE(g_armed) << "the armed allocation never came";
    EXPECT_TRUE(engine.IsClosed());
    EXPECT_FALSE(Mapped(file));
    qbt::LockHolder whileThrown(file);
    EXPECT_TRUE(whileThrown.holding());
  }
  EXPECT_FALSE(Mapped(file));
  qbt::LockHolder holder(file);
  EXPECT_TRUE(holder.holding()) << "another process takes the lock at once";
}

// Texts long enough that their conversion makes the only allocation of that
// size; a moved argument costs no allocation before the call.
const std::string kLongText(1000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, ReleaseOnThrowTest,
    ::testing::Values(
        ThrowingCall{"CountConvertingTheText",
                     [](ClsMemFile& engine, const std::string&, std::string file) {
                       std::string text = kLongText;
                       ArmFailingAllocation(2000);
                       engine.GetHitCount(std::move(file), std::move(text));
                     }},
        ThrowingCall{"PracticeConvertingTheHead",
                     [](ClsMemFile& engine, const std::string&, std::string file) {
                       std::string head = kLongText;
                       ArmFailingAllocation(2000);
                       engine.Practice(std::move(file), std::move(head));
                     }}),
    [](const auto& info) { return info.param.name; });

// Every allocation of a replace fails in turn, the first, the second, and so
// on until one replace needs no more. Whatever fails, nothing is left beside
// the output and the output is all old or all new: an allocation that fails
// once a temporary file exists is a failure to write, never an end of the
// process with the file left behind.
struct AllocationRow {
  const char* name;
  bool existingOutput;
  bool secondName;  // in place
  bool scanAhead;
};

class FailingAllocationTest : public ::testing::TestWithParam<AllocationRow> {
 protected:
  qbt::TempDir dir;
};

TEST_P(FailingAllocationTest, LeavesNoTemporaryAndAWholeOutput) {
  const AllocationRow& row = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  qbt::WriteBytes(source, "ab ab ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  quillbrook::seams::ScopedSeam mode(&quillbrook::seams::Table::scanAheadFrom, row.scanAhead ? 1 : UINT64_MAX);
  bool completed = false;
  for (long failing = 1; !completed && failing < 2000; ++failing) {
    if (row.existingOutput) qbt::WriteBytes(output, "previous output");
    if (row.secondName) {
      ::unlink((dir / "second.txt").c_str());
      ASSERT_EQ(::link(output.c_str(), (dir / "second.txt").c_str()), 0);
    }
    std::vector<std::string> expected = qbt::Listing(dir.path());
    if (!row.existingOutput) expected.push_back("output.txt");
    std::sort(expected.begin(), expected.end());
    std::int32_t result = 0;
    bool threw = false;
    {
      ClsMemFile engine;
      g_failingInTurn = failing;
      try {
        result = engine.ReplaceTextInFile(source, output, "ab", "X");
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      completed = g_failingInTurn > 0;  // the armed allocation never came
      g_failingInTurn = 0;
    }
    SCOPED_TRACE("allocation " + std::to_string(failing));
    std::vector<std::string> listed = qbt::Listing(dir.path());
    listed.erase(std::remove(listed.begin(), listed.end(), std::string("output.txt")), listed.end());
    expected.erase(std::remove(expected.begin(), expected.end(), std::string("output.txt")), expected.end());
    EXPECT_EQ(listed, expected) << "a temporary file was left behind";
    if (!threw && result == 2) {
      EXPECT_EQ(qbt::ReadBytes(output), "X X ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    } else {
      EXPECT_TRUE(threw || result == quillbrook::kCannotWrite) << result;
      if (row.existingOutput) {
        EXPECT_EQ(qbt::ReadBytes(output), "previous output");
      }
    }
    if (completed) {
      EXPECT_EQ(result, 2);
    }
  }
  EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Table, FailingAllocationTest,
                         ::testing::Values(AllocationRow{"NewOutput", false, false, false},
                                           AllocationRow{"NewOutputScanAhead", false, false, true},
                                           AllocationRow{"RenamedOver", true, false, false},
                                           AllocationRow{"RenamedOverScanAhead", true, false, true},
                                           AllocationRow{"InPlace", true, true, false},
                                           AllocationRow{"InPlaceScanAhead", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
