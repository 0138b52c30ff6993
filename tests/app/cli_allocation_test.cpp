// Allocations that fail after a replace has committed its output: the
// command line still reports the replace's result and exit status (its
// message may be left out), and never ends the process. A binary of its own:
// it replaces the global operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <streambuf>
#include <string>
#include <ostream>
#include <vector>

#include "app/cli.h"
#include "base/seams.h"
#include "platform/file.h"
#include "support/test_support.h"

namespace {

// 0: no failure armed; n: the n-th allocation from now fails, once.
int g_failingInTurn = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (g_failingInTurn > 0 && --g_failingInTurn == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace cli = quillbrook::cli;
namespace os = quillbrook::os;
namespace seams = quillbrook::seams;
namespace qbt = quillbrook::testing;

// A stream over a fixed block: writing to it allocates nothing, so what the
// command prints survives the failing allocation.
class FixedStream : public std::ostream {
 public:
  FixedStream() : std::ostream(&m_buffer) {}
  std::string text() const { return m_buffer.text(); }

 private:
  class Buffer : public std::streambuf {
   public:
    Buffer() { setp(m_bytes, m_bytes + sizeof m_bytes); }
    std::string text() const { return std::string(pbase(), pptr()); }

   private:
    char m_bytes[16384];
  };
  Buffer m_buffer;
};

// The allocation to fail, counted from the commit: armed by the output's
// last flush (the folder's after a rename, the output's own in place).
int g_armAt = 0;
int g_flushes = 0;
bool ArmingAtTheSecondFlush(os::FileHandle) {
  if (++g_flushes == 2) g_failingInTurn = g_armAt;
  return true;
}

struct AllocationRow {
  const char* name;
  bool inPlace;  // a second name keeps the output in place
};
void PrintTo(const AllocationRow& row, std::ostream* out) { *out << row.name; }

class AllocationAfterTheCommit : public ::testing::TestWithParam<AllocationRow> {};

TEST_P(AllocationAfterTheCommit, GivesTheResultNeverAnAbort) {
  const AllocationRow& row = GetParam();
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  qbt::WriteBytes(source, "ab ab");
  qbt::WriteBytes(output, "previous output");
  if (row.inPlace) {
    ASSERT_TRUE(qbt::MakeHardLink(output, dir / "second.txt"));
  }
  const std::vector<std::string> args = {"replace", source, output, "ab", "X"};
  bool completed = false;
  int shortened = 0;
  for (int failing = 1; !completed && failing < 500; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing) + " after the commit");
    qbt::WriteBytes(output, "previous output");
    FixedStream out;
    FixedStream err;
    g_armAt = failing;
    g_flushes = 0;
    int status = 0;
    {
      seams::ScopedSeam arming(&seams::Table::flushFile, ArmingAtTheSecondFlush);
      status = cli::Run(args, out, err);
    }
    completed = g_failingInTurn > 0;  // the armed allocation never came
    g_failingInTurn = 0;
    ASSERT_EQ(g_flushes, 2) << "the commit did not come as far as its last flush";
    EXPECT_EQ(out.text(), "2\n");
    EXPECT_EQ(status, cli::kExitDone) << err.text();
    EXPECT_EQ(qbt::ReadBytes(output), "X X");
    if (err.text().find("out of memory") != std::string::npos) ++shortened;
  }
  EXPECT_TRUE(completed) << "more allocations than the test follows";
  EXPECT_GT(shortened, 0) << "no failure reached the report";
}

INSTANTIATE_TEST_SUITE_P(Table, AllocationAfterTheCommit,
                         ::testing::Values(AllocationRow{"Renamed", false}, AllocationRow{"InPlace", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
