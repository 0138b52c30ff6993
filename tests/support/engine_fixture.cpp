/*
 * Builds the platform-neutral half of the engine suites' fixture: leftover listing, the scan-mode
 * and lease seams, and one dispatcher that maps each Operation both onto a ClsMemFile call and
 * onto the reference model's expected result. CallOnce and the EngineTest checks add expectations
 * that the engine closed everything and that the file can be held again. ScopedWorkingFolder
 * switches the working folder and restores it.
 */
#include "support/engine_fixture.h"

#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "support/reference_model.h"

namespace quillbrook::testing {

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  // Example: {"a","b"} gives "a,b". The comma depends on the text so far, so an empty first name
  // puts no comma before the second.
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::vector<std::string> Leftovers(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // Errors end the walk quietly through error_code, so a missing folder gives an empty list. Only
  // the file name is tested for a leading dot, but the whole path is collected.
  for (auto it = std::filesystem::recursive_directory_iterator(PathOf(folder), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (NameOf(it->path().filename()).starts_with(".")) found.push_back(NameOf(it->path()));
  }
  return found;
}

const char* ModeSuffix(ScanMode mode) { return mode == ScanMode::kScanAhead ? "ScanAhead" : ""; }
const char* ModeName(ScanMode mode) { return mode == ScanMode::kScanAhead ? "scan ahead" : "scan in turn"; }

ScanModeScope::ScanModeScope(ScanMode mode)
    : m_seam(&seams::Table::scanAheadFrom, mode == ScanMode::kScanAhead ? 0 : UINT64_MAX) {}

WithoutLeases::WithoutLeases() : m_seam(&seams::Table::takeReadLease, [](os::FileHandle) { return os::Lease::kNone; }) {}

const char* OperationName(Operation op) {
  switch (op) {
    case Operation::kCount: return "Count";
    case Operation::kReplace: return "Replace";
    case Operation::kPractice: return "Practice";
  }
  return "?";
}

std::int64_t Call(ClsMemFile& engine, Operation op, const std::string& source, const std::string& output,
                  const OperationTexts& texts) {
  switch (op) {
    case Operation::kCount: return engine.GetHitCount(source, texts.from);
    case Operation::kReplace: return engine.ReplaceTextInFile(source, output, texts.from, texts.to);
    case Operation::kPractice: return engine.Practice(source, texts.head);
  }
  return 0;
}

std::int64_t CallOnce(Operation op, const std::string& source, const std::string& output,
                      const OperationTexts& texts) {
  ClsMemFile engine;
  const std::int64_t result = Call(engine, op, source, output, texts);
  EXPECT_TRUE(engine.IsClosed()) << OperationName(op) << " left something open";
  return result;
}

std::int64_t ExpectedResult(Operation op, const std::string& bytes, const OperationTexts& texts) {
  switch (op) {
    case Operation::kCount: return model::Count(bytes, texts.from);
    case Operation::kReplace: return model::Replace(bytes, texts.from, texts.to).result;
    case Operation::kPractice: return model::Practice(bytes, texts.head).result;
  }
  return 0;
}

std::string EngineTest::Write(const std::string& name, const std::string& bytes) {
  const std::string path = dir / name;
  WriteBytes(path, bytes);
  return path;
}

void EngineTest::ExpectReleased(const std::string& path) {
  SCOPED_TRACE("released: " + path);
  EXPECT_TRUE(engine.IsClosed());
  EXPECT_TRUE(FreeToHold(path)) << "the file cannot be held again: " << path;
}

void EngineTest::ExpectNoLeftovers() {
  const std::vector<std::string> left = Leftovers(dir.path());
  EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? "" : left.front());
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) {
  std::error_code ec;
  // When the current folder cannot be read, no change is made and m_ok is false. m_previous then
  // stays empty, so the destructor restores nothing.
  m_previous = std::filesystem::current_path(ec);
  if (!ec) std::filesystem::current_path(PathOf(folder), ec);
  m_ok = !ec;
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code ec;
  if (!m_previous.empty()) std::filesystem::current_path(m_previous, ec);
}

}  // namespace quillbrook::testing
