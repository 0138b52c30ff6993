// An allocation that fails in the middle of an engine call throws out of it
// with the file open, mapped and locked; destroying the object releases all
// three, so that another process can take the file's lock at once. Texts are
// converted before the file is opened: a throw there leaves nothing open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "engine/ClsMemFile.h"
#include "test_support.h"

namespace {

// While armed, the next allocation of at least this many bytes fails, once.
std::size_t g_failFrom = 0;
bool g_armed = false;

void ArmFailingAllocation(std::size_t atLeast) {
  g_failFrom = atLeast;
  g_armed = true;
}

}  // namespace

void* operator new(std::size_t size) {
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
  bool openWhenThrown;  // the file is open, mapped and locked when the allocation fails
  // Calls the engine on `file` (in `dir`); the allocation is armed just before.
  std::function<void(ClsMemFile&, const std::string& dir, std::string file)> call;
};

void PrintTo(const ThrowingCall& c, std::ostream* os) { *os << c.name; }

class ReleaseOnThrowTest : public ::testing::TestWithParam<ThrowingCall> {
 protected:
  qbt::TempDir dir;
};

TEST_P(ReleaseOnThrowTest, TheDestructorReleasesViewMappingAndLock) {
  const ThrowingCall& c = GetParam();
  const std::string file = dir / "source.txt";
  qbt::WriteBytes(file, "ab ab ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  {
    ClsMemFile engine;
    EXPECT_THROW(c.call(engine, dir.path(), file), std::bad_alloc);
    EXPECT_FALSE(g_armed) << "the armed allocation never came";
    // Cut short with everything open, the state the destructor has to clean
    // up; or before anything was opened.
    EXPECT_EQ(engine.IsClosed(), !c.openWhenThrown);
    EXPECT_EQ(Mapped(file), c.openWhenThrown);
    qbt::LockHolder whileOpen(file);
    EXPECT_EQ(whileOpen.holding(), !c.openWhenThrown);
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
        ThrowingCall{"CountConvertingTheText", false,
                     [](ClsMemFile& engine, const std::string&, std::string file) {
                       std::string text = kLongText;
                       ArmFailingAllocation(2000);
                       engine.GetHitCount(std::move(file), std::move(text));
                     }},
        ThrowingCall{"PracticeConvertingTheHead", false,
                     [](ClsMemFile& engine, const std::string&, std::string file) {
                       std::string head = kLongText;
                       ArmFailingAllocation(2000);
                       engine.Practice(std::move(file), std::move(head));
                     }},
        // Replace converts its texts before it maps the source; it fails here
        // while resolving an output that is a link, with the source mapped.
        ThrowingCall{"ReplaceResolvingTheOutput", true,
                     [](ClsMemFile& engine, const std::string& dir, std::string file) {
                       const std::string output = dir + "/output.txt";
                       ASSERT_EQ(symlink("target.txt", output.c_str()), 0);
                       ArmFailingAllocation(4000);
                       engine.ReplaceTextInFile(std::move(file), output, "ab", "X");
                     }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
