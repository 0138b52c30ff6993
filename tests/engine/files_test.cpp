// Files the engine cannot work on: paths it cannot open or map, for every
// operation (-1, nothing changed, nothing left open), and files another
// program or this one holds (refused while held, served once free). The
// POSIX half adds FIFOs, sockets, devices, /proc, symbolic links and users
// without the rights.
#include "engine/files_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "support/engine_fixture.h"
#include "support/reference_model.h"
#include "support/scripted_write.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::testing::files {

std::vector<UnopenableCase> UnopenableCases(const std::vector<Blocker>& blockers, bool blockerFirst) {
  std::vector<UnopenableCase> cases;
  for (const Blocker& blocker : blockers) {
    for (const Operation op : kEveryOperation) {
      if (blocker.practiceOnly && op != Operation::kPractice) continue;
      const std::string opName = OperationName(op);
      cases.push_back(
          {blockerFirst ? blocker.name + "_" + opName : opName + "_" + blocker.name, op, blocker});
    }
  }
  return cases;
}

namespace {

namespace os = quillbrook::os;

// ---------------------------------------------------------------------------
// Files that cannot be opened or mapped: -1 from every operation, nothing changed

TEST_P(UnopenableTest, ReturnsCannotOpenAndChangesNothing) {
  const UnopenableCase& c = GetParam();
  const std::string path = c.blocker.make(dir.path());
  ASSERT_FALSE(HasFailure()) << "the path could not be made";
  const std::string output = dir / "output.txt";
  const bool ownFile = path.starts_with(dir.path());  // not /dev or /proc
  if (ownFile && Exists(path)) SetOldTimes(path);
  const FileState before = Capture(path);
  const std::vector<std::string> listed = Listing(dir.path());

  const GuardedCall call = CallGuarded(engine, [&] { return Call(engine, c.op, path, output, kAbTexts); });

  ASSERT_TRUE(call.returned) << "the call did not return";
  EXPECT_EQ(call.result, quillbrook::kCannotOpen);
  EXPECT_EQ(call.mappings.value_or(0), 0u) << "a file mapping was made";
  EXPECT_TRUE(call.closed);
  if (ownFile) ExpectUnchanged(before, path);
  EXPECT_FALSE(Exists(output));
  EXPECT_EQ(Listing(dir.path()), listed);
  EXPECT_TRUE(engine.IsClosed());
  if (before.isRegular && ownFile) ExpectReleased(path);
}

// In the folder: a missing file, a folder, an empty file (nothing to map)
// and a read-only file; then, named the other way round, a subfolder and a
// missing path.
std::string InFolder(const std::string& folder, const char* name) { return folder + "/" + name; }

INSTANTIATE_TEST_SUITE_P(
    Table, UnopenableTest,
    ::testing::ValuesIn([] {
      std::vector<UnopenableCase> cases = UnopenableCases(
          {
              {"Missing", [](const std::string& folder) { return InFolder(folder, "target.txt"); }},
              {"Folder",
               [](const std::string& folder) {
                 const std::string path = InFolder(folder, "target.txt");
                 EXPECT_TRUE(MakeFolder(path));
                 return path;
               }},
              {"Empty",
               [](const std::string& folder) {
                 const std::string path = InFolder(folder, "target.txt");
                 WriteBytes(path, "");
                 return path;
               }},
              {"ReadOnly",
               [](const std::string& folder) {
                 const std::string path = InFolder(folder, "target.txt");
                 WriteBytes(path, std::string(kAlphabet));
                 EXPECT_TRUE(MakeReadOnly(path));
                 return path;
               },
               true},
          },
          false);
      const std::vector<UnopenableCase> paths = UnopenableCases(
          {
              {"Folder",
               [](const std::string& folder) {
                 const std::string path = InFolder(folder, "sub");
                 EXPECT_TRUE(MakeFolder(path));
                 return path;
               }},
              {"MissingPath", [](const std::string& folder) { return InFolder(folder, "missing.txt"); }},
          },
          true);
      cases.insert(cases.end(), paths.begin(), paths.end());
      return cases;
    }()),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A file held elsewhere: another process holds the source or the output the
// way the engine holds a file, or this process holds the source through the
// engine's own open and the engine reaches it again, by the same name or
// another. Each call is refused (-1 for the source, -3 for the output), a
// held source without a mapping or a write; nothing changes and the holder
// keeps the file, a view of it still readable. Once it lets go, the same
// calls succeed.

// The handle this process holds a file by, closed when the object goes.
class OwnHold {
 public:
  explicit OwnHold(const std::string& path) : m_file(os::OpenExclusive(path, true, m_error)) {}
  ~OwnHold() {
    if (m_file != os::kInvalidFile) os::CloseFile(m_file);
  }
  OwnHold(const OwnHold&) = delete;
  OwnHold& operator=(const OwnHold&) = delete;
  os::FileHandle file() const { return m_file; }

 private:
  os::Error m_error;  // before m_file, which its open fills in
  os::FileHandle m_file;
};

TEST_P(HeldFileTest, RefusedWhileHeldAndServedOnceFree) {
  const HeldCase& c = GetParam();
  const std::string folder = dir / "work";
  ASSERT_TRUE(MakeFolder(folder));
  const std::string text = std::string(kAlphabet) + " ab ab";
  const std::string sourceFile = folder + "/src.txt";
  const std::string outputFile = folder + "/out.txt";
  WriteBytes(sourceFile, text);
  if (c.held == Held::Output) WriteBytes(outputFile, "previous output");
  ASSERT_TRUE(MakeHardLink(sourceFile, folder + "/hard.txt"));
  if (c.throughSymlink) {
    std::error_code ec;
    std::filesystem::create_symlink("src.txt", PathOf(folder + "/link.txt"), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  ScopedWorkingFolder inFolder(folder);
  ASSERT_TRUE(inFolder.ok());
  const std::string named = c.path.starts_with("@/") ? folder + c.path.substr(1) : c.path;
  const std::string source = c.held == Held::Source ? named : sourceFile;
  const std::string output = c.held == Held::Output ? named : outputFile;
  const std::string heldFile = c.held == Held::Source ? sourceFile : outputFile;
  SetOldTimes(sourceFile);
  if (Exists(outputFile)) SetOldTimes(outputFile);
  const FileState sourceBefore = Capture(sourceFile);
  const FileState outputBefore = Capture(outputFile);
  const std::vector<std::string> listed = Listing(folder);

  {
    // Held only now: on Windows a held file cannot be read, not even to capture it.
    std::unique_ptr<LockHolder> other;
    std::unique_ptr<OwnHold> own;
    if (c.holder == Holder::OtherProcess) {
      other = std::make_unique<LockHolder>(heldFile);
      ASSERT_TRUE(other->holding());
    } else {
      own = std::make_unique<OwnHold>(heldFile);
      ASSERT_NE(own->file(), os::kInvalidFile);
    }
    const WriteScript everyByte{"EveryByte", 0, 0, UINT64_MAX, 0, true};
    ScriptedWrites writes(everyByte);
    const std::optional<std::uint64_t> mappings = FileMappingsCounted();
    for (const Operation op : c.ops) {
      SCOPED_TRACE(OperationName(op));
      EXPECT_EQ(Call(engine, op, source, output, kAbTexts),
                c.held == Held::Source ? quillbrook::kCannotOpen : quillbrook::kCannotWrite);
      EXPECT_TRUE(engine.IsClosed());
    }
    if (c.held == Held::Source) {
      EXPECT_EQ(FileMappingsCounted().value_or(0) - mappings.value_or(0), 0u) << "a file mapping was made";
      EXPECT_EQ(writes.calls(), 0u);
    }
    EXPECT_FALSE(FreeToHold(heldFile)) << "the holder lost the file";
    if (own) {
      os::Error error;
      os::MappingHandle mapping = os::CreateMapping(own->file(), true, error);
      ASSERT_TRUE(mapping);
      void* view = os::MapView(own->file(), mapping, error);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(view), mapping.size), text);
      os::UnmapView(view, mapping);
      os::CloseMapping(mapping);
    }
  }
  ExpectUnchanged(sourceBefore, sourceFile);
  ExpectUnchanged(outputBefore, outputFile);
  EXPECT_EQ(Listing(folder), listed);
  ExpectNoLeftovers();

  // Free again: every call does its work.
  std::string file = text;
  for (const Operation op : c.ops) {
    SCOPED_TRACE(std::string("once free, ") + OperationName(op));
    switch (op) {
      case Operation::kCount:
        EXPECT_EQ(Call(engine, op, source, output, kAbTexts), model::Count(file, "ab"));
        break;
      case Operation::kReplace: {
        const model::ReplaceOutcome expected = model::Replace(file, "ab", "XYZ");
        EXPECT_EQ(Call(engine, op, source, output, kAbTexts), expected.result);
        EXPECT_EQ(ReadBytes(outputFile), expected.output);
        break;
      }
      case Operation::kPractice: {
        const model::PracticeOutcome expected = model::Practice(file, "012");
        EXPECT_EQ(Call(engine, op, source, output, kAbTexts), expected.result);
        file = expected.file;
        break;
      }
    }
  }
  EXPECT_EQ(ReadBytes(sourceFile), file);
  ExpectReleased(sourceFile);
  if (Exists(outputFile)) ExpectReleased(outputFile);
  ExpectNoLeftovers();
}

// Another process holds the file, named by an absolute or a relative path;
// this process holds the source, reached by the same name or another.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldFileTest,
    ::testing::Values(
        HeldCase{"OtherProcessSourceCountAbsolute", Holder::OtherProcess, Held::Source, {Operation::kCount},
                 "@/src.txt"},
        HeldCase{"OtherProcessSourceReplaceAbsolute", Holder::OtherProcess, Held::Source, {Operation::kReplace},
                 "@/src.txt"},
        HeldCase{"OtherProcessSourcePracticeAbsolute", Holder::OtherProcess, Held::Source, {Operation::kPractice},
                 "@/src.txt"},
        HeldCase{"OtherProcessSourceCountRelative", Holder::OtherProcess, Held::Source, {Operation::kCount},
                 "src.txt"},
        HeldCase{"OtherProcessSourceReplaceRelative", Holder::OtherProcess, Held::Source, {Operation::kReplace},
                 "src.txt"},
        HeldCase{"OtherProcessSourcePracticeRelative", Holder::OtherProcess, Held::Source, {Operation::kPractice},
                 "src.txt"},
        HeldCase{"OtherProcessOutputAbsolute", Holder::OtherProcess, Held::Output, {Operation::kReplace},
                 "@/out.txt"},
        HeldCase{"OtherProcessOutputRelative", Holder::OtherProcess, Held::Output, {Operation::kReplace},
                 "out.txt"},
        HeldCase{"ThisProcessSamePath", Holder::ThisProcess, Held::Source, kEveryOperation, "@/src.txt"},
        HeldCase{"ThisProcessDotRelative", Holder::ThisProcess, Held::Source, kEveryOperation, "./src.txt"},
        HeldCase{"ThisProcessDotDotRelative", Holder::ThisProcess, Held::Source, kEveryOperation,
                 "../work/src.txt"},
        HeldCase{"ThisProcessHardLink", Holder::ThisProcess, Held::Source, kEveryOperation, "hard.txt"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillbrook::testing::files
