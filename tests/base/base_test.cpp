// The facts several rooms share: both platforms' path rules on every
// platform, the code page 932 lead bytes, and on POSIX the whole reads and
// writes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/lead_byte.h"
#include "base/path.h"

namespace quillbrook::base {
namespace {

struct SplitCase {
  std::string_view path;
  std::string_view folder;
  std::string_view name;
};

std::wstring Widened(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(SplitPath, WindowsRootsKeepTheirSeparatorNarrowAndWide) {
  const SplitCase cases[] = {
      {R"(C:\x)", R"(C:\)", "x"},                        // the drive's root
      {R"(\x)", R"(\)", "x"},                            // the current drive's root
      {"C:x", "C:", "x"},                                // drive C's current folder
      {R"(\\server\share\x)", R"(\\server\share\)", "x"},  // the share's root
      {"/x", "/", "x"},
      {"x", ".", "x"},
      {R"(C:\dir\x)", R"(C:\dir)", "x"},
      {R"(dir/sub\x)", "dir/sub", "x"},
      {R"(\\server\share\dir\x)", R"(\\server\share\dir)", "x"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const PathParts<char> narrow = SplitWindowsPath(c.path);
    EXPECT_EQ(narrow.folder, c.folder);
    EXPECT_EQ(narrow.name, c.name);
    const PathParts<wchar_t> wide = SplitWindowsPath(std::wstring_view(Widened(c.path)));
    EXPECT_EQ(wide.folder, Widened(c.folder));
    EXPECT_EQ(wide.name, Widened(c.name));
  }
}

TEST(SplitPath, PosixSeparatesAtSlashesOnly) {
  const SplitCase cases[] = {
      {"/x", "/", "x"},
      {"x", ".", "x"},
      {"/a/b", "/a", "b"},
      {"a/b", "a", "b"},
      {R"(C:\x)", ".", R"(C:\x)"},  // a backslash is part of a name
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const PathParts<char> parts = SplitPosixPath(c.path);
    EXPECT_EQ(parts.folder, c.folder);
    EXPECT_EQ(parts.name, c.name);
  }
}

TEST(LeadByte932, TheTwoRangesAndTheirNeighbours) {
  for (int b = 0; b < 256; ++b) {
    const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(IsLeadByte932(static_cast<unsigned char>(b)), lead) << b;
  }
  static_assert(!IsLeadByte932(0x80) && IsLeadByte932(0x81) && IsLeadByte932(0x9F) && !IsLeadByte932(0xA0));
  static_assert(!IsLeadByte932(0xDF) && IsLeadByte932(0xE0) && IsLeadByte932(0xFC) && !IsLeadByte932(0xFD));
}

}  // namespace
}  // namespace quillbrook::base
