// The Windows counterpart of the output's identity: the output keeps its
// attributes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/engine_fixture.h"
#include "support/test_support.h"

namespace {

namespace qbt = quillbrook::testing;
using qbt::EngineTest;

TEST_F(EngineTest, ReplaceKeepsTheOutputsAttributes) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", "previous output");
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_NE(SetFileAttributesW(qbt::PathOf(output).c_str(), kept), 0);

  // The source "ab ab" holds "ab" twice, so the call reports 2 replacements and the output becomes
  // "X X".
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);

  EXPECT_EQ(qbt::ReadBytes(output), "X X");
  // Only the hidden, archive and read-only bits are compared: losing hidden or archive, or gaining
  // read-only, fails the check, while any other attribute is ignored.
  EXPECT_EQ(GetFileAttributesW(qbt::PathOf(output).c_str()) & (kept | FILE_ATTRIBUTE_READONLY), kept);
  ExpectNoLeftovers();
}

}  // namespace
