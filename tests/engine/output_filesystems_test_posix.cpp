// The output commit against what POSIX file systems and other users can do
// to it: a folder swapped for a link while root replaces in it, a file system
// without fallocate, an append-only folder, inode flags, a folder that cannot
// be read, a folder's default ACL, and a full disk under the practice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "support/child.h"
#include "support/engine_fixture.h"
#include "support/reference_model.h"
#include "support/text.h"
#include "support/test_support.h"

namespace {

namespace qbt = quillbrook::testing;
using quillbrook::ClsMemFile;

using qbt::Joined;

// Runs the body in a child with a mount namespace of its own, so that what
// it mounts goes with it; "skip: ..." when it cannot.
qbt::ChildOutcome InOwnMounts(const std::function<std::string()>& body) {
  return qbt::RunInChild([&]() -> std::string {
    if (const std::string why = qbt::UsePrivateMounts(); !why.empty()) return "skip: " + why;
    return body();
  });
}

int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------------------
// Root replaces into a folder another user controls while that user swaps
// the folder with a link to another folder, again and again. Whatever the
// replace finds, no file in the other folder ever becomes the other user's.

constexpr uid_t kAttacker = 12345;

TEST(FolderSwappedDuringTheCommit, NeverGivesAFileInAnotherFolderAway) {
  if (geteuid() != 0) GTEST_SKIP() << "the attack needs root as the victim (it gives root's files away)";
  qbt::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);  // the other user reaches att/
  const std::string att = dir / "att";
  const std::string other = dir / "other";
  ASSERT_EQ(mkdir(att.c_str(), 0777), 0);
  ASSERT_EQ(chmod(att.c_str(), 0777), 0);  // whatever the umask: the other user may rename in it
  ASSERT_EQ(mkdir((att + "/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  qbt::WriteBytes(att + "/d/passwd", "the other user's file\n");
  ASSERT_EQ(chown((att + "/d").c_str(), kAttacker, kAttacker), 0);
  ASSERT_EQ(chown((att + "/d/passwd").c_str(), kAttacker, kAttacker), 0);
  qbt::WriteBytes(other + "/passwd", "root's file\n");
  ASSERT_EQ(symlink("../other", (att + "/link").c_str()), 0);
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, "ab ab\n");

  // The other user swaps "d" and "link" in a loop until told to stop.
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    alarm(20);
    if (setgid(kAttacker) != 0 || setuid(kAttacker) != 0) _exit(2);
    const int folder = open(att.c_str(), O_PATH | O_DIRECTORY);
    if (folder < 0) _exit(3);
    for (;;) renameat2(folder, "d", folder, "link", RENAME_EXCHANGE);
  }
  ClsMemFile engine;
  const std::string output = att + "/d/passwd";
  int replaced = 0;
  struct stat st {};
  timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int round = 0; round < 400; ++round) {
    if (engine.ReplaceTextInFile(source, output, "ab", "X") == 2) ++replaced;
    ASSERT_EQ(stat((other + "/passwd").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, 0u) << "root's file became the other user's after " << round + 1 << " replaces";
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 5) break;  // bounded in time, whatever the machine
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_GT(replaced, 0) << "no replace ever went through: the rows prove nothing";
}

// ---------------------------------------------------------------------------
// File systems and folders: each row prepares a folder (in a child with its
// own mounts), replaces into an output there and reports what it found.

struct PlaceRow {
  const char* name;
  // Prepares `folder`; returns "" or "skip: why".
  std::string (*prepare)(const std::string& folder);
  bool secondName;   // a hard link keeps the output in place
  bool existing;     // else a new output
  bool unprivileged; // the replace runs as the unprivileged user
  // Checked after the replace, with the output's path; "" when it holds.
  std::string (*check)(const std::string& output);
  // Undoes what would keep the test's folder from being removed.
  void (*undo)(const std::string& folder);
};
void PrintTo(const PlaceRow& row, std::ostream* out) { *out << row.name; }

std::string NoCheck(const std::string&) { return ""; }
void NoUndo(const std::string&) {}

int FlagsOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  int flags = -1;
  if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) close(fd);
  return flags;
}

bool SetFlags(const std::string& path, int add, int remove = 0) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  int flags = 0;
  bool done = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = (flags | add) & ~remove;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return done;
}

// ext2 knows no fallocate: an image made and mounted in the child.
std::string MountExt2(const std::string& folder) {
  const std::string image = folder + ".img";
  if (RunShell("command -v mkfs.ext2 >/dev/null") != 0) return "skip: mkfs.ext2 is not installed (e2fsprogs)";
  if (RunShell("truncate -s 8M '" + image + "' && mkfs.ext2 -q -F '" + image + "' >/dev/null 2>&1") != 0) {
    return "skip: mkfs.ext2 failed";
  }
  if (RunShell("mount -o loop '" + image + "' '" + folder + "' 2>/dev/null") != 0) {
    return "skip: no loop device to mount an ext2 image on";
  }
  const int fd = open((folder + "/probe").c_str(), O_CREAT | O_RDWR, 0644);
  const bool offered = fd >= 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 4096) == 0;
  if (fd >= 0) close(fd);
  unlink((folder + "/probe").c_str());
  if (offered) return "skip: this ext2 offers fallocate";
  return "";
}

std::string AppendOnly(const std::string& folder) {
  return SetFlags(folder, FS_APPEND_FL) ? "" : std::string("skip: no append-only flag here: ") + std::strerror(errno);
}
void UndoAppendOnly(const std::string& folder) { SetFlags(folder, 0, FS_APPEND_FL); }

constexpr int kKeptFlags = FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL;
std::string OutputFlags(const std::string& output) {
  const int flags = FlagsOf(output);
  return (flags & kKeptFlags) == kKeptFlags ? "" : "flags " + std::to_string(flags) + " lost";
}

// The folder can be written and entered, or only entered, but not read.
std::string Unreadable0333(const std::string& folder) {
  return chmod(folder.c_str(), 0333) == 0 ? "" : "skip: chmod";
}
std::string Unreadable0111(const std::string& folder) {
  return chmod(folder.c_str(), 0111) == 0 ? "" : "skip: chmod";
}
void Readable(const std::string& folder) { chmod(folder.c_str(), 0755); }

// A default ACL that gives another user read and write and sets the mask.
std::string DefaultAcl(const std::string& folder) {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, ~0u}, {0x02, 6, 12345}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  if (setxattr(folder.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) != 0) {
    return std::string("skip: no ACLs here: ") + std::strerror(errno);
  }
  umask(077);  // ignored under a default ACL, as a plain create shows
  return "";
}
// The new output has what a plain create in its folder gives: the same mode
// and the same access ACL.
std::string LikeAPlainCreate(const std::string& output) {
  const std::string probe = output + ".probe";
  const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
  if (fd < 0) return "probe not created";
  close(fd);
  struct stat made {}, plain {};
  stat(output.c_str(), &made);
  stat(probe.c_str(), &plain);
  char a[256], b[256];
  const ssize_t na = getxattr(output.c_str(), "system.posix_acl_access", a, sizeof a);
  const ssize_t nb = getxattr(probe.c_str(), "system.posix_acl_access", b, sizeof b);
  unlink(probe.c_str());
  if ((made.st_mode & 07777) != (plain.st_mode & 07777)) {
    return "mode " + std::to_string(made.st_mode & 07777) + " where a plain create gives " +
           std::to_string(plain.st_mode & 07777);
  }
  if (na != nb || (na > 0 && std::memcmp(a, b, static_cast<std::size_t>(na)) != 0)) return "access ACL differs";
  return "";
}

// An attribute only a process with CAP_SYS_ADMIN sees: a user who owns the
// file cannot list it, so a rename could not carry it over.
// Its owner could not read the trusted attribute, so nothing it runs could
// keep it: the rename goes ahead, and the attribute stays with the old file.
std::string TrustedAttributeGone(const std::string& output) {
  char value[16] = {};
  const ssize_t n = getxattr(output.c_str(), "trusted.quillbrook", value, sizeof value);
  return n < 0 && errno == ENODATA ? "" : "trusted attribute still there";
}

class OutputPlaceTest : public ::testing::TestWithParam<PlaceRow> {};

TEST_P(OutputPlaceTest, ReplacesAndLeavesNothingBehind) {
  const PlaceRow& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "the rows mount, set inode flags or drop to another user: they need root";
  qbt::TempDir dir;
  const std::string folder = dir / "place";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string source = dir / "source.txt";
  qbt::WriteBytes(source, "ab ab, a growing output\n");
  const std::string output = folder + "/out.txt";

  const qbt::ChildOutcome child = InOwnMounts([&]() -> std::string {
    const std::string prepared = row.prepare(folder);
    if (!prepared.empty()) return prepared;
    if (row.existing) {
      qbt::WriteBytes(output, "old");
      if (row.secondName && link(output.c_str(), (folder + "/second.txt").c_str()) != 0) return "link failed";
      if (row.check == OutputFlags && !SetFlags(output, kKeptFlags)) {
        return std::string("skip: no inode flags here: ") + std::strerror(errno);
      }
      if (row.check == TrustedAttributeGone && setxattr(output.c_str(), "trusted.quillbrook", "kept", 4, 0) != 0) {
        return std::string("skip: no trusted attributes here: ") + std::strerror(errno);
      }
    }
    if (row.unprivileged) {
      for (const std::string& path : {output, source, dir.path(), folder}) {
        if (chown(path.c_str(), qbt::kNobody, qbt::kNobody) != 0) return "chown failed";
      }
    }
    auto replaceAndReport = [&]() -> std::string {
      ClsMemFile engine;
      const std::int32_t result = engine.ReplaceTextInFile(source, output, "ab", "X");
      std::string report = "result " + std::to_string(result) + "; output " +
                           (qbt::ReadBytes(output) == "X X, a growing output\n" ? "new" : "OTHER");
      if (row.secondName) {
        report += qbt::ReadBytes(folder + "/second.txt") == qbt::ReadBytes(output) ? "; one file" : "; TWO FILES";
      }
      return report;
    };
    std::string report;
    if (row.unprivileged) {
      // A grandchild drops root's rights for good; this child looks afterwards.
      const qbt::ChildOutcome replace = qbt::RunInChild([&]() -> std::string {
        return qbt::DropPrivileges() ? replaceAndReport() : std::string("skip: cannot drop root's rights");
      });
      if (replace.report.starts_with("skip: ")) return replace.report;
      report = replace.exited ? replace.report : "killed by signal " + std::to_string(replace.signal);
    } else {
      report = replaceAndReport();
    }
    // Checked as root, who sees what the replace could not.
    if (const std::string checked = row.check(output); !checked.empty()) report += "; " + checked;
    Readable(folder);
    std::vector<std::string> names = qbt::Listing(folder);
    std::erase(names, std::string("lost+found"));  // ext2's own
    report += "; folder [" + Joined(names) + "]";
    row.undo(folder);
    return report;
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  std::string expected = "result 2; output new";
  if (row.secondName) expected += "; one file";
  expected += row.secondName ? "; folder [out.txt,second.txt]" : "; folder [out.txt]";
  EXPECT_EQ(child.report, expected);
  row.undo(folder);
  Readable(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Commit, OutputPlaceTest,
    ::testing::Values(
        // No fallocate: an in-place rewrite that grows the output reserves by writing.
        PlaceRow{"Ext2GrowsInPlace", MountExt2, true, true, false, NoCheck, NoUndo},
        PlaceRow{"Ext2NewOutput", MountExt2, false, false, false, NoCheck, NoUndo},
        // Nothing can leave an append-only folder: no temporary is ever left there.
        PlaceRow{"AppendOnlyFolderExisting", AppendOnly, false, true, false, NoCheck, UndoAppendOnly},
        PlaceRow{"AppendOnlyFolderNew", AppendOnly, false, false, false, NoCheck, UndoAppendOnly},
        PlaceRow{"InodeFlagsKept", [](const std::string&) { return std::string(); }, false, true, false, OutputFlags,
                 NoUndo},
        // The in-place path needs no readable folder.
        PlaceRow{"FolderWritableNotReadable", Unreadable0333, false, true, true, NoCheck, Readable},
        PlaceRow{"FolderEnterableOnly", Unreadable0111, false, true, true, NoCheck, Readable},
        PlaceRow{"DefaultAclOnANewOutput", DefaultAcl, false, false, false, LikeAPlainCreate, NoUndo},
        // Its owner cannot see a trusted attribute: a rename all the same.
        PlaceRow{"TrustedAttributeOfAnOwnerWithoutPrivilege", [](const std::string&) { return std::string(); }, false,
                 true, true, TrustedAttributeGone, NoUndo}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// An output rewritten in place on a file system that shares extents (XFS,
// btrfs): the stable copy is cloned over the output instead of copied. The
// output is exact whether it grows or shrinks, across partial last blocks.

struct CloneRow {
  const char* name;
  const char* mkfs;       // the command that makes the file system on an image
  std::size_t oldSize;    // the output before
};
void PrintTo(const CloneRow& row, std::ostream* out) { *out << row.name; }

class InPlaceOnASharingFileSystem : public ::testing::TestWithParam<CloneRow> {};

TEST_P(InPlaceOnASharingFileSystem, WritesTheExactOutput) {
  const CloneRow& row = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "mounting an image needs root";
  qbt::TempDir dir;
  const std::string folder = dir / "fs";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string image = dir / "fs.img";
  std::string text = qbt::Filler((1u << 20) + 123);
  for (std::size_t at = 700; at + 6 < text.size(); at += 65536) qbt::PlaceAt(text, at, "needle");
  const quillbrook::model::ReplaceOutcome expected = quillbrook::model::Replace(text, "needle", "NEEDLE!");

  const qbt::ChildOutcome child = InOwnMounts([&]() -> std::string {
    const std::string tool = std::string(row.mkfs).substr(0, std::string(row.mkfs).find(' '));
    if (RunShell("command -v " + tool + " >/dev/null") != 0) return "skip: " + tool + " is not installed";
    if (RunShell("truncate -s 320M '" + image + "' && " + row.mkfs + " '" + image + "' >/dev/null 2>&1") != 0) {
      return "skip: " + tool + " failed";
    }
    if (RunShell("mount -o loop '" + image + "' '" + folder + "' 2>/dev/null") != 0) {
      return "skip: no loop device to mount the image on";
    }
    const std::string source = folder + "/source.txt";
    const std::string output = folder + "/out.txt";
    qbt::WriteBytes(source, text);
    qbt::WriteBytes(output, qbt::Filler(row.oldSize));
    if (link(output.c_str(), (folder + "/second.txt").c_str()) != 0) return "link failed";  // in place
    ClsMemFile engine;
    const std::int64_t result = engine.ReplaceTextInFile(source, output, "needle", "NEEDLE!");
    const std::string now = qbt::ReadBytes(output);
    return "result " + std::to_string(result) + "; output " + (now == expected.output ? "exact" : "WRONG") +
           "; second name " + (qbt::ReadBytes(folder + "/second.txt") == now ? "agrees" : "DIFFERS");
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_EQ(child.report, "result " + std::to_string(expected.result) + "; output exact; second name agrees");
}

INSTANTIATE_TEST_SUITE_P(
    Commit, InPlaceOnASharingFileSystem,
    ::testing::Values(CloneRow{"XfsGrows", "mkfs.xfs -q -f", 3}, CloneRow{"XfsShrinks", "mkfs.xfs -q -f", 3u << 20},
                      CloneRow{"BtrfsGrows", "mkfs.btrfs -q -f", 3},
                      CloneRow{"BtrfsShrinks", "mkfs.btrfs -q -f", (3u << 20) + 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The practice on a full disk: the file is sparse, so its edits need space
// the disk does not have. The practice says the edits could not be saved and
// changes nothing.

TEST(PracticeOnAFullDisk, CouldNotBeSavedAndChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  qbt::TempDir dir;
  const std::string folder = dir / "full";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const qbt::ChildOutcome child = InOwnMounts([&]() -> std::string {
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return std::string("skip: mount tmpfs: ") + std::strerror(errno);
    }
    const std::string path = folder + "/Practice.txt";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    const bool sparse = fd >= 0 && ftruncate(fd, 32 << 10) == 0;  // no page of it allocated
    if (fd >= 0) close(fd);
    qbt::WriteBytes(folder + "/filler", std::string(64 << 10, 'f'));  // fills the rest, as far as it goes
    if (!sparse) return "sparse file not made";
    ClsMemFile engine;
    const std::int32_t result = engine.Practice(path, "012");
    const bool zeros = qbt::ReadBytes(path) == std::string(32 << 10, '\0');
    return "result " + std::to_string(result) + "; reason " +
           std::to_string(static_cast<int>(engine.LastFailure())) + "; file " + (zeros ? "unchanged" : "CHANGED");
  });
  if (child.report.starts_with("skip: ")) GTEST_SKIP() << child.report;
  ASSERT_TRUE(child.exited) << "the child was killed by signal " << child.signal;
  EXPECT_EQ(child.report, "result " + std::to_string(quillbrook::kCannotOpen) + "; reason " +
                              std::to_string(static_cast<int>(quillbrook::FailureReason::kNotSaved)) +
                              "; file unchanged");
}

}  // namespace
