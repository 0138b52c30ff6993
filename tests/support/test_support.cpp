/*
 * Holds the portable helpers: scoped environment variables, whole files as bytes, folder creation,
 * field-by-field "unchanged" checks and the shared test text. Every file access goes through
 * PathOf, so UTF-8 names also work on Windows.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/same_bytes.h"

namespace quillbrook::testing {

ScopedVariable::ScopedVariable(const char* name, std::optional<std::string> value) : m_name(name) {
  // An unset variable leaves m_old empty, so the destructor unsets it again.
  if (const char* old = std::getenv(name)) m_old = old;
  Set(name, value);
}

ScopedVariable::~ScopedVariable() { Set(m_name, m_old); }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  // A missing file gives an unopened stream and so an empty string, not an error.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  // Also false when the folder already exists; errors go to ec rather than throwing.
  return std::filesystem::create_directory(PathOf(path), ec);
}

void ExpectUnchanged(const FileState& before, const std::string& path) {
  SCOPED_TRACE("unchanged: " + path);
  // Fields are compared one by one so a failure names the one that changed; mtime and inode catch
  // a rewrite with the same bytes, or a rename over the path.
  const FileState after = Capture(path);
  EXPECT_EQ(after.exists, before.exists);
  EXPECT_EQ(after.isLink, before.isLink);
  EXPECT_EQ(after.linkTarget, before.linkTarget);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.mtimeNs, before.mtimeNs);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.inode, before.inode);
  // Large files: report sizes and the first difference, not the bytes.
  EXPECT_TRUE(SameBytes(after.bytes, before.bytes));
}

std::string TestTextWith(std::string_view ab) {
  // あいうえお in code page 932, four times.
  const std::string kana = "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8";
  std::string text = kana + kana + kana + kana;
  // Each line is CR LF, `ab` and 24 letters; for "ab" the text is 20 + 9 × 28 + 2 + 24 + 1 = 299
  // bytes.
  for (int i = 0; i < 9; ++i) text += "\r\n" + std::string(ab) + "cdefghijklmnopqrstuvwxyz";
  text += "\r\n";
  // Nine line occurrences plus these twelve make the 21.
  for (int i = 0; i < 12; ++i) text += ab;
  return text + "a";
}

}  // namespace quillbrook::testing
