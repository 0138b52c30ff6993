// The output keeps its identity: its owner, mode, links, attributes and ACL
// after a replace, whichever way it is committed (renamed over, or rewritten
// in place where a rename would not reproduce it), and symbolic links
// followed exactly where the kernel follows them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/engine_fixture_posix.h"
#include "support/reference_model.h"
#include "support/test_support.h"
#include "support/text.h"

// Every umask call of this program is counted: the engine must make none.
std::atomic<int> g_umaskCalls{0};

extern "C" mode_t umask(mode_t mask) noexcept {
  ++g_umaskCalls;
  static const auto next = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
  return next(mask);
}

namespace quillbrook::testing {
namespace {

namespace os = quillbrook::os;
using quillbrook::ClsMemFile;
using quillbrook::kCannotWrite;

const std::string& kFrom = kNeedleTexts.from;
const std::string& kTo = kNeedleTexts.to;

// ---------------------------------------------------------------------------
// An existing output keeps its mode; a new one gets what a plain create
// under the process's umask gives. An output path that is a symbolic link
// keeps the link, and the file it leads to receives the bytes, created when
// missing. Names as long as the file system allows still leave room for the
// temporary file beside them.
struct KeptCase {
  std::string name;
  mode_t mode;         // of the file that receives the bytes; 0: created new
  mode_t umask;        // the process's, during the replace
  std::string target;  // that file, relative to the folder
  std::string link;    // the link handed over as the output; "" for none
  std::string linkTo;  // what the link says; "" for the target's absolute path, "chain" for a link to a link
};

const std::string kLongName(255, 'L');
const std::string kLongJapaneseName = Repeat("\u3042", 85);  // three bytes each in UTF-8

// The engine reads the umask once at start-up: after changing it, a test
// has it read again.
class OutputKeptTest : public EngineTest, public ::testing::WithParamInterface<KeptCase> {
 protected:
  void TearDown() override {
    ::umask(m_savedUmask);
    os::ReadUmaskForTesting();
  }
  mode_t m_savedUmask = ::umask(022);
};

TEST_P(OutputKeptTest, KeepsModeAndLinkAndWritesTheTarget) {
  const KeptCase& c = GetParam();
  const std::string source = Write("source.txt", "ab ab");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const std::string target = dir / c.target;
  if (c.mode != 0) {
    WriteBytes(target, "previous output, longer than the new one");
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
  }
  std::string output = target;
  std::string linkTo;
  if (!c.link.empty()) {
    output = dir / c.link;
    linkTo = c.linkTo.empty() ? target : c.linkTo;
    if (c.linkTo == "chain") {
      ASSERT_EQ(symlink(c.target.c_str(), (dir / "middle").c_str()), 0);
      linkTo = "middle";
    }
    ASSERT_EQ(symlink(linkTo.c_str(), output.c_str()), 0);
  }
  ::umask(c.umask);
  os::ReadUmaskForTesting();
  std::vector<std::string> expectedListing = Listing(dir.path());
  if (c.mode == 0 && c.target.find('/') == std::string::npos) expectedListing.push_back(c.target);
  std::sort(expectedListing.begin(), expectedListing.end());

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);

  EXPECT_EQ(ReadBytes(target), "X X");
  EXPECT_EQ(ModeOf(target), c.mode != 0 ? c.mode : (0666 & ~c.umask));
  EXPECT_FALSE(Capture(target).isLink);
  if (!c.link.empty()) {
    const FileState link = Capture(output);
    EXPECT_TRUE(link.isLink);
    EXPECT_EQ(link.linkTarget, linkTo);
  }
  EXPECT_EQ(Listing(dir.path()), expectedListing);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputKeptTest,
    ::testing::Values(KeptCase{"Existing0600", 0600, 022, "output.txt", "", ""},
                      KeptCase{"Existing0664UnderUmask077", 0664, 077, "output.txt", "", ""},
                      KeptCase{"NewUnderUmask022", 0, 022, "output.txt", "", ""},
                      KeptCase{"NewUnderUmask077", 0, 077, "output.txt", "", ""},
                      KeptCase{"LinkRelativeIntoSubfolder", 0644, 022, "sub/target.txt", "link.txt", "sub/target.txt"},
                      KeptCase{"LinkDangling", 0, 022, "sub/new.txt", "link.txt", "sub/new.txt"},
                      KeptCase{"Mode0640", 0640, 022, "out.txt", "", ""},
                      KeptCase{"Mode0604", 0604, 022, "out.txt", "", ""},
                      KeptCase{"RelativeSymlink", 0600, 022, "target.txt", "out.txt", "target.txt"},
                      KeptCase{"AbsoluteSymlink", 0640, 022, "target.txt", "out.txt", ""},
                      KeptCase{"SymlinkChain", 0600, 022, "target.txt", "out.txt", "chain"},
                      KeptCase{"DanglingSymlink", 0, 022, "target.txt", "out.txt", "target.txt"},
                      KeptCase{"NewLongestName", 0, 022, kLongName, "", ""},
                      KeptCase{"ExistingLongestName", 0600, 022, kLongName, "", ""},
                      KeptCase{"NewLongestJapaneseName", 0, 022, kLongJapaneseName, "", ""}),
    [](const auto& info) { return info.param.name; });

// The umask is process-wide: the engine must not set it, even for a moment,
// or a file another thread creates then gets the wrong mode.
TEST_F(EngineTest, ReplaceNeverChangesTheUmask) {
  const std::string source = Write("source.txt", "ab ab");
  WriteBytes(dir / "existing.txt", "previous output");
  const int before = g_umaskCalls.load();
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "new.txt", "ab", "X"), 2);
  EXPECT_EQ(engine.ReplaceTextInFile(source, dir / "existing.txt", "ab", "X"), 2);
  EXPECT_EQ(g_umaskCalls.load() - before, 0);
  EXPECT_EQ(ReadBytes(dir / "new.txt"), "X X");
  EXPECT_EQ(ReadBytes(dir / "existing.txt"), "X X");
}

// The output keeps its identity: every kind of output, and what a replace
// leaves of it. A rename is used only where it reproduces the file; where it
// would not, the output is rewritten in place; an output that can be written
// neither way is refused.

// Extended attributes of what a path leads to, names and values.
std::string Attributes(const std::string& path) {
  std::vector<char> names(65536);
  const ssize_t size = listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return std::string("unlisted: ") + std::strerror(errno);
  std::vector<std::string> entries;
  for (ssize_t at = 0; at < size;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    std::vector<char> value(65536);
    const ssize_t n = getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    std::string shown;
    for (ssize_t i = 0; i < n; ++i) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(value[static_cast<std::size_t>(i)]));
      shown += hex;
    }
    entries.push_back(name + "=" + shown);
  }
  std::sort(entries.begin(), entries.end());
  return Joined(entries);
}

// A POSIX access ACL in the kernel's attribute format: the owner reads and
// writes, the user nobody reads, the group reads, others nothing.
std::string AclGrantingNobodyRead() {
  std::string acl;
  auto put16 = [&](std::uint16_t v) { acl.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](std::uint32_t v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
  constexpr std::uint32_t kUndefined = 0xffffffffu;
  put32(2);  // version
  put16(0x01), put16(6), put32(kUndefined);  // owner rw
  put16(0x02), put16(4), put32(kNobody);     // user nobody r
  put16(0x04), put16(4), put32(kUndefined);  // group r
  put16(0x10), put16(4), put32(kUndefined);  // mask r
  put16(0x20), put16(0), put32(kUndefined);  // others none
  return acl;
}

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

struct IdentityRow {
  const char* name;
  bool needsRoot;           // to give the output another owner, mount a file system or drop to nobody
  bool asNobody;            // the replace runs as the unprivileged user
  // Makes the output (folder/out.txt) and anything around it; returns "" or
  // "skip: why". Runs as root where needsRoot, in the child.
  std::function<std::string(const std::string& folder)> setup;
  std::int64_t result;
  bool inPlace;             // the output is the same file afterwards (its inode)
  std::size_t sourceSize;   // 0: the small text
  bool tmpfs = false;       // the folder is a small file system of its own
};
void PrintTo(const IdentityRow& row, std::ostream* out) { *out << row.name; }

constexpr std::size_t kSmallFsSize = 256u << 10;

std::string SourceText(std::size_t size) {
  if (size == 0) return SmallText();
  std::string text = Filler(size);
  for (std::size_t at = 5000; at + kFrom.size() < text.size(); at += 100000) PlaceAt(text, at, kFrom);
  return text;
}

// Everything a test compares about an output and its folder.
struct OutputFacts {
  bool exists = false;
  std::string bytes;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  ino_t inode = 0;
  std::string attributes;
  std::vector<std::string> names;  // bytes of the output's other names agree with it
  std::string listing;
};

OutputFacts Facts(const std::string& folder) {
  OutputFacts facts;
  const std::string output = folder + "/out.txt";
  struct stat st {};
  facts.listing = Joined(Listing(folder));
  if (stat(output.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.bytes = ReadWhole(output);
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  facts.mode = st.st_mode & 07777;
  facts.links = st.st_nlink;
  facts.inode = st.st_ino;
  facts.attributes = Attributes(output);
  for (const std::string& name : Listing(folder)) {
    struct stat other {};
    if (name != "out.txt" && stat((folder + "/" + name).c_str(), &other) == 0 && other.st_ino == st.st_ino) {
      facts.names.push_back(name + (ReadWhole(folder + "/" + name) == facts.bytes ? " agrees" : " DIFFERS"));
    }
  }
  return facts;
}

// One line of what happened, compared whole against what should have.
std::string IdentityReport(std::int64_t result, const OutputFacts& before, const OutputFacts& after,
                           const std::string& newBytes) {
  std::ostringstream report;
  report << "result " << result << "; output "
         << (!after.exists ? "missing" : after.bytes == newBytes ? "new" : after.bytes == before.bytes ? "old" : "PARTIAL");
  report << "; owner " << after.uid << ":" << after.gid << "; mode " << Octal(after.mode) << "; links " << after.links;
  if (before.exists) report << "; inode " << (after.inode == before.inode ? "same" : "new");
  report << "; attributes " << (after.attributes == before.attributes ? "kept" : "CHANGED") << " [" << after.attributes
         << "]";
  report << "; other names [" << Joined(after.names) << "]; folder [" << after.listing << "]";
  return report.str();
}

class OutputIdentity : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(OutputIdentity, KeepsTheOutputTheSameFileOrRefuses) {
  const IdentityRow& row = GetParam();
  if (row.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user must reach the files
  const std::string source = dir / "source.txt";
  const std::string text = SourceText(row.sourceSize);
  WriteBytes(source, text);
  ASSERT_EQ(chmod(source.c_str(), 0644), 0);
  const std::string folder = dir / "target";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const model::ReplaceOutcome replaced = model::Replace(text, kFrom, kTo);

  // In a child: it may mount a file system of its own or drop root.
  const ChildOutcome child = RunInChild([&]() -> std::string {
    if (row.tmpfs) {
      if (const std::string why = MountTmpfs(folder, kSmallFsSize); !why.empty()) return "skip: " + why;
      chmod(folder.c_str(), 0755);
    }
    if (const std::string why = row.setup(folder); !why.empty()) return why;
    const OutputFacts before = Facts(folder);
    if (row.asNobody && geteuid() == 0 && !DropPrivileges()) return "cannot drop privileges";
    const std::int64_t result = CallOnce(Operation::kReplace, source, folder + "/out.txt", kNeedleTexts);
    const OutputFacts after = Facts(folder);
    // The expectation, from the facts before: the output's own owner, group,
    // mode, links and attributes; a new output is ours, under the umask.
    OutputFacts expected = before;
    const bool written = row.result > 0;
    if (!before.exists) {
      expected.exists = true;
      expected.uid = geteuid();
      expected.gid = getegid();
      expected.mode = 0666 & ~static_cast<mode_t>(os::ProcessUmask());
      expected.links = 1;
      expected.names = {};
      expected.listing = "out.txt";
    }
    expected.bytes = written ? replaced.output : before.bytes;
    if (before.exists && !row.inPlace) expected.inode = before.inode + 1;  // shows as "new"
    for (std::string& name : expected.names) name = name.substr(0, name.find(' ')) + " agrees";
    const std::string expectedReport = IdentityReport(row.result, before, expected, replaced.output);
    const std::string report = IdentityReport(result, before, after, replaced.output);
    return report == expectedReport ? "as expected: " + report : "got:      " + report + "\nexpected: " + expectedReport;
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_TRUE(child.report.starts_with("as expected: ")) << child.report;
  RecordProperty("report", child.report);
  EXPECT_EQ(ReadBytes(source), text);
}

// Makes folder/out.txt with these bytes, owner and mode.
std::string MakeOutput(const std::string& folder, const std::string& bytes, uid_t uid, gid_t gid, mode_t mode) {
  const std::string output = folder + "/out.txt";
  WriteBytes(output, bytes);
  if (chown(output.c_str(), uid, gid) != 0 || chmod(output.c_str(), mode) != 0) {
    return std::string("cannot set up the output: ") + std::strerror(errno);
  }
  return "";
}

const std::string kOldOutput = "old output\r\n";

// The unprivileged user's own output in a folder of its own, with a user
// attribute and an ACL; "skip: why" where the file system has neither.
std::string UnprivilegedOwnOutput(const std::string& folder) {
  if (chown(folder.c_str(), kNobody, kNobody) != 0) return std::string("cannot chown: ") + std::strerror(errno);
  const std::string made = MakeOutput(folder, kOldOutput, kNobody, kNobody, 0640);
  if (!made.empty()) return made;
  const std::string output = folder + "/out.txt";
  if (setxattr(output.c_str(), "user.origin", "scanner", 7, 0) != 0) {
    return std::string("skip: no user attributes here: ") + std::strerror(errno);
  }
  const std::string acl = AclGrantingNobodyRead();
  if (setxattr(output.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    return std::string("skip: no ACLs here: ") + std::strerror(errno);
  }
  return "";
}

std::vector<IdentityRow> IdentityRows() {
  auto own = [](mode_t mode) {
    return [mode](const std::string& folder) { return MakeOutput(folder, kOldOutput, geteuid(), getegid(), mode); };
  };
  return {
      {"NewOutput", false, false, [](const std::string&) { return std::string(); }, 2, false, 0},
      {"OwnOutput", false, false, own(0640), 2, false, 0},
      {"AnotherUsersOutputAsRoot", true, false,
       [](const std::string& folder) { return MakeOutput(folder, kOldOutput, kNobody, kNobody, 0600); }, 2, false, 0},
      {"SetUserIdOutputAsRoot", true, false,
       [](const std::string& folder) { return MakeOutput(folder, kOldOutput, kNobody, kNobody, 04755); }, 2, false,
       0},
      {"HardLinkedOutput", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         return link((folder + "/out.txt").c_str(), (folder + "/second.txt").c_str()) == 0
                    ? std::string()
                    : std::string("cannot link: ") + std::strerror(errno);
       },
       2, true, 0},
      {"OutputWithUserAttribute", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         if (setxattr((folder + "/out.txt").c_str(), "user.origin", "scanner", 7, 0) != 0) {
           return std::string("skip: no user attributes here: ") + std::strerror(errno);
         }
         return std::string();
       },
       2, false, 0},
      {"OutputWithAcl", false, false,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, geteuid(), getegid(), 0640);
         if (!made.empty()) return made;
         const std::string acl = AclGrantingNobodyRead();
         if (setxattr((folder + "/out.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
           return std::string("skip: no ACLs here: ") + std::strerror(errno);
         }
         return std::string();
       },
       2, false, 0},
      // An ordinary user's re-run: its own output, with a user attribute and
      // an ACL, in its own folder, is renamed over (a new inode) and keeps
      // all it was, on the disk's file system and on tmpfs.
      {"UnprivilegedOwnOutput", true, true, UnprivilegedOwnOutput, 2, false, 0},
      {"UnprivilegedOwnOutputOnTmpfs", true, true, UnprivilegedOwnOutput, 2, false, 0, true},
      {"WritableOutputInReadOnlyFolder", true, true,
       [](const std::string& folder) {
         const std::string made = MakeOutput(folder, kOldOutput, kNobody, kNobody, 0666);
         if (!made.empty()) return made;
         chmod(folder.c_str(), 0555);
         return std::string();
       },
       2, true, 0},
      {"ReadOnlyOutput", false, false, own(0444), kCannotWrite, true, 0},
      {"FullFileSystemInPlace", true, false,
       [](const std::string& folder) {
         // A second name keeps the output in place; the new output needs
         // more room than is left.
         const std::string made = MakeOutput(folder, Filler(kSmallFsSize / 4), geteuid(), getegid(), 0644);
         if (!made.empty()) return made;
         return link((folder + "/out.txt").c_str(), (folder + "/second.txt").c_str()) == 0
                    ? std::string()
                    : std::string("cannot link: ") + std::strerror(errno);
       },
       kCannotWrite, true, kSmallFsSize, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Table, OutputIdentity, ::testing::ValuesIn(IdentityRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Symbolic links are followed where the kernel follows them, and nowhere else:
// in a sticky folder anyone may write, another user's link is not followed
// when fs.protected_symlinks is on.

TEST(OutputLink, FollowedExactlyWhereTheKernelFollowsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string source = dir / "source.txt";
  WriteBytes(source, SmallText());
  const std::string target = dir / "target.txt";
  WriteBytes(target, "old target\r\n");
  const std::string sticky = dir / "shared";
  ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const std::string link = sticky + "/out.txt";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);

  // What the kernel does with the link for us.
  const int probe = open(link.c_str(), O_WRONLY | O_CLOEXEC);
  const bool kernelFollows = probe >= 0;
  if (probe >= 0) close(probe);
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int protectedLinks = -1;
  setting >> protectedLinks;
  RecordProperty("protected_symlinks", protectedLinks);
  if (protectedLinks == 1) {
    EXPECT_FALSE(kernelFollows) << "the kernel follows another user's link";
  }

  ClsMemFile engine;
  const std::int64_t result = engine.ReplaceTextInFile(source, link, kFrom, kTo);
  if (kernelFollows) {
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ReadBytes(target), model::Replace(SmallText(), kFrom, kTo).output);
  } else {
    EXPECT_EQ(result, kCannotWrite);
    EXPECT_EQ(ReadBytes(target), "old target\r\n");
  }
  EXPECT_TRUE(Capture(link).isLink);
  EXPECT_EQ(Joined(Listing(sticky)), "out.txt");
}

}  // namespace
}  // namespace quillbrook::testing
