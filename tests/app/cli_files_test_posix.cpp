// The POSIX half of the several-files suite: a walk past links, FIFOs,
// unreadable folders and names that are not UTF-8; in place as root and as
// an unprivileged user (the file's identity kept, nothing written without an
// occurrence, a file changed during its replace); standard input and output
// through real pipes and a regular file on standard input.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <utility>
#include <span>
#include <string>
#include <vector>

#include "app/cause.h"
#include "app/cli.h"
#include "app/cli_files_test.h"
#include "app/file_walk.h"
#include "base/seams.h"
#include "platform/process.h"
#include "engine/ClsMemFile.h"
#include "engine/output/output.h"
#include "support/text.h"
#include "window/messages.h"

#ifndef QB_CLI_PATH
#error "QB_CLI_PATH must name the quillbrook-cli executable"
#endif

namespace quillbrook::cli_files_test {

const char kSeparator = '/';

namespace {

using qbt::AsCliMessage;
using qbt::CauseLine;
namespace messages = quillbrook::messages;

constexpr uid_t kNobody = 65534;

// Runs the executable through /bin/sh with `script` ("$Q" is the executable,
// "$D" the folder), its standard output and error caught in files; as the
// unprivileged user when `asNobody`.
Outcome RunShell(const std::string& script, const std::string& folder, bool asNobody = false) {
  const std::string outPath = folder + "/.stdout";
  const std::string errPath = folder + "/.stderr";
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(125);
    if (asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(124);
    setenv("Q", QB_CLI_PATH, 1);
    setenv("D", folder.c_str(), 1);
    alarm(120);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(126);
  }
  Outcome outcome;
  int status = 0;
  if (child <= 0 || waitpid(child, &status, 0) != child) {
    ADD_FAILURE() << "cannot run the shell";
    return outcome;
  }
  EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal: it hung or crashed";
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_LT(outcome.status, 124) << "the shell could not run the executable";
  outcome.out = qbt::ReadBytes(outPath);
  outcome.err = qbt::ReadBytes(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return outcome;
}

// A folder others may enter, for a run as the unprivileged user.
void OpenToAll(const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0777), 0) << path; }

// ---------------------------------------------------------------------------
// A walk past what is no regular file: links to folders and to files,
// FIFOs and sockets are skipped without a line; a folder that cannot be
// listed is -1 with the system's reason; names that are not UTF-8 are shown
// escaped. A link to a folder named as FILE is not walked either.

TEST(PosixWalk, SkipsLinksAndFifosAndShowsUnlistableFolders) {
  qbt::TempDir dir;
  OpenToAll(dir.path());
  const std::string root = dir / "tree";
  const std::string outside = dir / "outside";
  for (const std::string& folder : {root, outside, root + "/closed", root + "/open"}) {
    ASSERT_TRUE(std::filesystem::create_directory(qbt::PathOf(folder)));
    OpenToAll(folder);
  }
  qbt::WriteBytes(outside + "/secret.txt", "ab");
  qbt::WriteBytes(root + "/closed/hidden.txt", "ab");
  qbt::WriteBytes(root + "/open/seen.txt", "ab ab");
  qbt::WriteBytes(root + "/n\xff.txt", "ab");
  ASSERT_EQ(symlink(outside.c_str(), (root + "/link-to-folder").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (root + "/link-to-file").c_str()), 0);
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(chmod((root + "/closed").c_str(), 0), 0);
  for (const std::string& file : {root + "/open/seen.txt", root + "/n\xff.txt"}) {
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  }

  // As the unprivileged user, for whom the closed folder cannot be listed
  // (root lists every folder).
  const Outcome outcome = RunShell("exec \"$Q\" count -r \"$D/tree\" \"$D/tree/link-to-folder\" ab", dir.path(), true);
  const std::string closed = root + "/closed";
  const std::string link = root + "/link-to-folder";
  EXPECT_EQ(outcome.out, closed + ":-1\n" + root + "/n\\xff.txt:1\n" + root + "/open/seen.txt:2\n" + link + ":-1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OpenFailure(closed)) + CauseLine(closed, cli::kPermissionDenied) +
                             AsCliMessage(messages::Found(root + "/n\\xff.txt", "ab", 1)) +
                             AsCliMessage(messages::Found(root + "/open/seen.txt", "ab", 2)) +
                             AsCliMessage(messages::OpenFailure(link)) + CauseLine(link, cli::kIsFolder));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_TRUE(qbt::Exists(root + "/fifo"));
}

// A folder --exclude-dir leaves out is never opened: one that cannot be
// listed gives no line and no failure. A name that is not UTF-8 matches a
// glob byte by byte, "?" taking the stray byte.
TEST(PosixWalk, AnExcludedFolderIsNeverOpened) {
  qbt::TempDir dir;
  OpenToAll(dir.path());
  const std::string root = dir / "tree";
  for (const std::string& folder : {root, root + "/closed", root + "/open"}) {
    ASSERT_TRUE(std::filesystem::create_directory(qbt::PathOf(folder)));
    OpenToAll(folder);
  }
  qbt::WriteBytes(root + "/closed/hidden.txt", "ab");
  qbt::WriteBytes(root + "/open/seen.txt", "ab ab");
  qbt::WriteBytes(root + "/n\xff.txt", "ab");
  for (const std::string& file : {root + "/open/seen.txt", root + "/n\xff.txt"}) {
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  }
  ASSERT_EQ(chmod((root + "/closed").c_str(), 0), 0);

  // As the unprivileged user, for whom the closed folder cannot be listed.
  const Outcome outcome = RunShell(
      "exec \"$Q\" count -r --total --exclude-dir 'c*d' --include 'n?.txt' --include 'open/*' \"$D/tree\" ab",
      dir.path(), true);
  EXPECT_EQ(outcome.out, root + "/n\\xff.txt:1\n" + root + "/open/seen.txt:2\ntotal:3\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::Found(root + "/n\\xff.txt", "ab", 1)) +
                             AsCliMessage(messages::Found(root + "/open/seen.txt", "ab", 2)));
  EXPECT_EQ(outcome.status, cli::kExitDone);

  // Not left out, it is -1 with its reason, and -l leaves it unlisted.
  const Outcome listed = RunShell("exec \"$Q\" count -rl \"$D/tree\" ab", dir.path(), true);
  EXPECT_EQ(listed.out, root + "/n\\xff.txt\n" + root + "/open/seen.txt\n");
  EXPECT_EQ(listed.status, cli::kExitTrouble);
}

// Two names of one file in a walk are worked on in turn, never at once.
TEST(PosixWalk, TwoNamesOfOneFileAreWorkedOnInTurn) {
  qbt::TempDir dir;
  const std::string root = dir / "tree";
  ASSERT_TRUE(std::filesystem::create_directory(qbt::PathOf(root)));
  qbt::WriteBytes(root + "/a.txt", "ab-ab");
  ASSERT_EQ(link((root + "/a.txt").c_str(), (root + "/b.txt").c_str()), 0);
  for (const char* jobs : {"1", "2", "8"}) {
    SCOPED_TRACE(jobs);
    qbt::WriteBytes(root + "/a.txt", "ab-ab");
    const Outcome outcome = RunInProcess({"replace", "--in-place", "-r", "-j", jobs, root, "ab", "X"});
    EXPECT_EQ(outcome.out, root + "/a.txt:2\n" + root + "/b.txt:0\n");
    EXPECT_EQ(outcome.status, cli::kExitDone);
    EXPECT_EQ(qbt::ReadBytes(root + "/b.txt"), "X-X");
  }
}

// ---------------------------------------------------------------------------
// A walk by descriptor: a folder inside a walk is opened relative to the
// folder that listed it, a file relative to its own folder, never through a
// link, and it must be the file listed; so nothing the tree's owner renames
// or swaps for a link meanwhile takes the walk, or its commit, outside the
// tree.

// What happens to the tree between a listing and the open it leads to.
enum class Swap {
  kFileForLink,       // tree/sub/a.txt becomes a link to outside/a.txt
  kFileForOtherFile,  // another file is renamed over tree/sub/a.txt
  kFolderForLink,     // tree/sub, listed in tree, becomes a link to outside
  kFolderMovedAway,   // tree/sub, already listed, is moved and a link to outside takes its name
};

struct SwapRow {
  std::string name;
  Swap swap;
  std::int64_t result;  // of the in-place replace of what the walk hands on
  os::Error::Kind kind;  // the error it met
};

void PrintTo(const SwapRow& row, std::ostream* os) { *os << row.name; }

class WalkSwapTest : public ::testing::TestWithParam<SwapRow> {};

TEST_P(WalkSwapTest, AnEntryChangedAfterItsListingIsRefusedNeverFollowed) {
  const SwapRow& row = GetParam();
  qbt::TempDir dir;
  const std::string root = dir / "tree";
  const std::string outside = dir / "outside";
  for (const std::string& folder : {root, outside, root + "/sub"}) {
    ASSERT_TRUE(std::filesystem::create_directory(qbt::PathOf(folder)));
  }
  qbt::WriteBytes(root + "/0.txt", "first");
  qbt::WriteBytes(root + "/sub/a.txt", "hello");
  qbt::WriteBytes(outside + "/a.txt", "hello");
  const std::string sub = root + "/sub";
  auto swapFolder = [&] {
    ASSERT_EQ(rename(sub.c_str(), (dir / "moved").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), sub.c_str()), 0);
  };

  const std::vector<std::string> operands{root};
  cli::FileWalk walk(operands, true);
  cli::WalkStep step;
  ASSERT_TRUE(walk.Next(step));  // tree is listed: tree/0.txt
  ASSERT_EQ(step.file.path, root + "/0.txt");
  if (row.swap == Swap::kFolderForLink) {
    swapFolder();
    ASSERT_TRUE(walk.Next(step));
    EXPECT_EQ(step.file.path, sub);
    EXPECT_TRUE(step.unlisted);
    EXPECT_EQ(step.error.kind, row.kind);
    EXPECT_FALSE(walk.Next(step)) << "the link was entered: " << step.file.path;
  } else {
    ASSERT_TRUE(walk.Next(step));  // tree/sub is listed: tree/sub/a.txt
    ASSERT_EQ(step.file.path, sub + "/a.txt");
    switch (row.swap) {
      case Swap::kFileForLink:
        ASSERT_EQ(unlink((sub + "/a.txt").c_str()), 0);
        ASSERT_EQ(symlink((outside + "/a.txt").c_str(), (sub + "/a.txt").c_str()), 0);
        break;
      case Swap::kFileForOtherFile:
        qbt::WriteBytes(sub + "/other", "hello");
        ASSERT_EQ(rename((sub + "/other").c_str(), (sub + "/a.txt").c_str()), 0);
        break;
      default:
        swapFolder();
        break;
    }
    ClsMemFile engine;
    EXPECT_EQ(engine.ReplaceTextInPlaceAt(step.file, "hello", "HACKED"), row.result);
    EXPECT_EQ(engine.LastError().error.kind, row.kind);
  }
  EXPECT_EQ(qbt::ReadBytes(outside + "/a.txt"), "hello") << "a file outside the tree was written";
  if (row.swap == Swap::kFolderMovedAway) {
    // The file listed, in the folder it was listed in, wherever that is now.
    EXPECT_EQ(qbt::ReadBytes(dir / "moved/a.txt"), "HACKED");
    EXPECT_EQ(qbt::Listing(dir / "moved"), std::vector<std::string>{"a.txt"}) << "a temporary file was left";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WalkSwapTest,
    ::testing::Values(SwapRow{"FileForLink", Swap::kFileForLink, kCannotOpen, os::Error::Kind::kChangedInWalk},
                      SwapRow{"FileForOtherFile", Swap::kFileForOtherFile, kCannotOpen,
                              os::Error::Kind::kChangedInWalk},
                      SwapRow{"FolderForLink", Swap::kFolderForLink, kCannotOpen, os::Error::Kind::kChangedInWalk},
                      SwapRow{"FolderMovedAway", Swap::kFolderMovedAway, 1, os::Error::Kind::kNone}),
    [](const auto& info) { return info.param.name; });

// The whole command against an owner who keeps swapping a folder and a file
// of the tree for links out of it: no byte outside the tree changes, and
// what changed under the walk is -1 with its cause.
TEST(PosixWalk, NothingOutsideTheTreeIsWrittenWhileItsOwnerSwapsLinksIn) {
  qbt::TempDir dir;
  const std::string root = dir / "tree";
  const std::string outside = dir / "outside";
  for (const std::string& folder : {root, outside, root + "/sub"}) {
    ASSERT_TRUE(std::filesystem::create_directory(qbt::PathOf(folder)));
  }
  constexpr int kFiles = 40;
  auto name = [](int i) { return "f" + std::to_string(100 + i) + ".txt"; };
  // The same names inside and outside: a walk led outside finds them all.
  for (int i = 0; i < kFiles; ++i) {
    qbt::WriteBytes(outside + "/" + name(i), "hello");
    qbt::WriteBytes(root + "/sub/" + name(i), "hello");
  }
  qbt::WriteBytes(outside + "/secret.txt", "hello");
  qbt::WriteBytes(root + "/x.txt", "hello");
  const std::string sub = root + "/sub";
  const std::string file = root + "/x.txt";

  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // Swaps tree/sub for a link to outside and tree/x.txt for a link to
    // outside/secret.txt, and back, as fast as it can.
    while (!stop.load()) {
      rename(sub.c_str(), (dir / "sub.real").c_str());
      (void)!symlink(outside.c_str(), sub.c_str());
      rename(file.c_str(), (dir / "x.real").c_str());
      (void)!symlink((outside + "/secret.txt").c_str(), file.c_str());
      std::this_thread::yield();
      unlink(sub.c_str());
      rename((dir / "sub.real").c_str(), sub.c_str());
      unlink(file.c_str());
      rename((dir / "x.real").c_str(), file.c_str());
    }
  });
  for (int round = 0; round < 25; ++round) {
    const Outcome outcome = RunInProcess({"replace", "--in-place", "-r", "-j", "2", root, "hello", "HACKED"});
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(qbt::ReadBytes(outside + "/" + name(i)), "hello") << "round " << round << ": " << outcome.out;
    }
    ASSERT_EQ(qbt::ReadBytes(outside + "/secret.txt"), "hello") << "round " << round << ": " << outcome.out;
  }
  stop = true;
  owner.join();
}

// ---------------------------------------------------------------------------
// In place keeps what the file is: its mode and owner (root replaces another
// user's file and gives it back), a second name (rewritten in place, both
// names see it), and, without an occurrence, the file is not written at all.

struct InPlaceRow {
  std::string name;
  bool asNobody;
  bool ownedByNobody;
  bool hardLinked;
};

void PrintTo(const InPlaceRow& row, std::ostream* os) { *os << row.name; }

class InPlaceIdentityTest : public ::testing::TestWithParam<InPlaceRow> {};

TEST_P(InPlaceIdentityTest, KeepsTheFileAndWritesOnlyWhereFound) {
  const InPlaceRow& row = GetParam();
  qbt::TempDir dir;
  OpenToAll(dir.path());
  const std::string found = dir / "found.txt";
  const std::string missing = dir / "missing.txt";
  const std::string other = dir / "other-name.txt";
  qbt::WriteBytes(found, "ab-ab");
  qbt::WriteBytes(missing, "cd-cd");
  for (const std::string& file : {found, missing}) {
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (row.ownedByNobody || row.asNobody) {
      ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
    }
  }
  if (row.hardLinked) {
    ASSERT_EQ(link(found.c_str(), other.c_str()), 0);
  }
  // A time in the past, so that a write would show.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, missing.c_str(), past, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat(missing.c_str(), &before), 0);
  struct stat foundBefore {};
  ASSERT_EQ(stat(found.c_str(), &foundBefore), 0);

  const Outcome outcome =
      RunShell("exec \"$Q\" replace --in-place \"$D/found.txt\" \"$D/missing.txt\" ab XYZ", dir.path(), row.asNobody);
  EXPECT_EQ(outcome.out, found + ":2\n" + missing + ":0\n");
  EXPECT_EQ(outcome.status, cli::kExitDone);
  EXPECT_EQ(qbt::ReadBytes(found), "XYZ-XYZ");
  EXPECT_EQ(qbt::ReadBytes(missing), "cd-cd");

  struct stat after {};
  ASSERT_EQ(stat(found.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, foundBefore.st_uid);
  EXPECT_EQ(after.st_gid, foundBefore.st_gid);
  EXPECT_EQ(after.st_nlink, foundBefore.st_nlink);
  if (row.hardLinked) {
    EXPECT_EQ(after.st_ino, foundBefore.st_ino) << "a file with two names is rewritten in place";
    EXPECT_EQ(qbt::ReadBytes(other), "XYZ-XYZ");
  }
  struct stat untouched {};
  ASSERT_EQ(stat(missing.c_str(), &untouched), 0);
  EXPECT_EQ(untouched.st_ino, before.st_ino);
  EXPECT_EQ(untouched.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(untouched.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(untouched.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  // Nothing left behind: no temporary file, no scratch copy.
  std::vector<std::string> expected = {"found.txt", "missing.txt"};
  if (row.hardLinked) expected.push_back("other-name.txt");
  EXPECT_EQ(qbt::Listing(dir.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, InPlaceIdentityTest,
                         ::testing::Values(InPlaceRow{"AsRootOwnFile", false, false, false},
                                           InPlaceRow{"AsRootAnotherUsersFile", false, true, false},
                                           InPlaceRow{"AsRootHardLinked", false, false, true},
                                           InPlaceRow{"UnprivilegedOwnFile", true, true, false},
                                           InPlaceRow{"UnprivilegedHardLinked", true, true, true}),
                         [](const auto& info) { return info.param.name; });

// A file another program changes while it is being replaced in place: -1,
// the message that says so, and the file as the other program left it.
std::string g_changeDuring;
std::int64_t ChangingGather(quillbrook::os::FileHandle file, std::span<const quillbrook::output::Piece> pieces) {
  if (!g_changeDuring.empty()) {
    const int fd = open(g_changeDuring.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      (void)!write(fd, "+more", 5);
      close(fd);
    }
    g_changeDuring.clear();
  }
  return quillbrook::output::GatherWrite(file, pieces);
}

TEST(PosixInPlace, AFileChangedDuringItsReplaceIsLeftAsTheOtherProgramMadeIt) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab-ab");
  g_changeDuring = file;
  Outcome outcome;
  {
    quillbrook::seams::ScopedSeam changing(&quillbrook::seams::Table::gatherWrite, ChangingGather);
    outcome = RunInProcess({"replace", "--in-place", file, "ab", "X"});
  }
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::SourceChanged(file)) +
                             CauseLine(file, "was changed or replaced while it was being replaced"));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(file), "ab-ab+more");
  EXPECT_EQ(qbt::Listing(dir.path()), std::vector<std::string>{"a.txt"});
}

// A read-only file is not written in place: it cannot be opened for writing.
TEST(PosixInPlace, AReadOnlyFileIsRefused) {
  qbt::TempDir dir;
  OpenToAll(dir.path());
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  const Outcome outcome = RunShell("exec \"$Q\" replace --in-place \"$D/a.txt\" ab X", dir.path(), true);
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OpenFailure(file)) + CauseLine(file, cli::kReadOnly));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(file), "ab");
}

// ---------------------------------------------------------------------------
// Whatever ends the process removes the temporaries of every replace in
// flight, however many run at once: 64 in-place replaces held in their
// write, each with its temporary beside its file, then SIGTERM.

std::int64_t WriteNever(quillbrook::os::FileHandle, std::span<const quillbrook::output::Piece>) {
  for (;;) pause();
}

std::size_t TemporariesIn(const std::string& folder) {
  std::size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qbt::PathOf(folder))) {
    found += entry.path().filename().string().front() == '.';
  }
  return found;
}

TEST(Signals, SigtermRemovesTheTemporariesOfSixtyFourJobs) {
  qbt::TempDir dir;
  const std::string tree = dir / "tree";
  std::filesystem::create_directory(qbt::PathOf(tree));
  constexpr std::size_t kJobs = 64;
  for (std::size_t i = 0; i < kJobs; ++i) qbt::WriteBytes(tree + "/f" + std::to_string(i) + ".txt", "ab");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);
    quillbrook::os::PrepareProcess();
    const quillbrook::seams::ScopedSeam held(&quillbrook::seams::Table::gatherWrite, WriteNever);
    std::ostringstream out, err;
    cli::Run({"replace", "--in-place", "-r", "-j", std::to_string(kJobs), tree, "ab", "X"}, out, err,
             cli::Language::kEnglish);
    _exit(0);
  }
  // Every job reaches its write; a bounded wait, then the signal.
  std::size_t temporaries = 0;
  for (int waited = 0; waited < 3000 && (temporaries = TemporariesIn(tree)) < kJobs; ++waited) usleep(10000);
  EXPECT_EQ(temporaries, kJobs);
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(TemporariesIn(tree), 0u);
  for (std::size_t i = 0; i < kJobs; ++i) EXPECT_EQ(qbt::ReadBytes(tree + "/f" + std::to_string(i) + ".txt"), "ab");
}

// ---------------------------------------------------------------------------
// Standard output that cannot be written is never success: every form ends
// with status 2 and one line naming the error, a full disk and a closed
// descriptor alike.

struct UnwritableRow {
  std::string name;
  std::string script;  // $D/a.txt and $D/tree/b.txt hold "ab"
  std::string reason;  // in the line's end
};

void PrintTo(const UnwritableRow& row, std::ostream* os) { *os << row.name; }

class UnwritableOutputTest : public ::testing::TestWithParam<UnwritableRow> {};

TEST_P(UnwritableOutputTest, IsAFailureWithItsCause) {
  const UnwritableRow& row = GetParam();
  qbt::TempDir dir;
  qbt::WriteBytes(dir / "a.txt", "ab");
  std::filesystem::create_directory(qbt::PathOf(dir / "tree"));
  qbt::WriteBytes(dir / "tree/b.txt", "ab");
  const Outcome outcome = RunShell(row.script, dir.path());
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  const std::string line = "quillbrook-cli: write error on standard output: " + row.reason + "\n";
  EXPECT_TRUE(outcome.err.size() >= line.size() && outcome.err.substr(outcome.err.size() - line.size()) == line)
      << outcome.err;
  EXPECT_EQ(qbt::ReadBytes(dir / "a.txt"), "ab");
}

const std::string kFull(cli::kDiskFull);
INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableOutputTest,
    ::testing::Values(
        UnwritableRow{"CountToAFullDisk", "exec \"$Q\" count \"$D/a.txt\" ab > /dev/full", kFull},
        UnwritableRow{"SeveralFilesToAFullDisk", "exec \"$Q\" count \"$D/a.txt\" \"$D/tree/b.txt\" ab > /dev/full", kFull},
        UnwritableRow{"WalkToAFullDisk", "exec \"$Q\" -q count -r \"$D/tree\" ab > /dev/full", kFull},
        UnwritableRow{"ReplaceIntoAFileToAFullDisk",
                      "exec \"$Q\" replace \"$D/a.txt\" \"$D/o.txt\" ab X > /dev/full", kFull},
        UnwritableRow{"CountToAClosedOutput", "exec \"$Q\" count \"$D/a.txt\" ab >&-", "Bad file descriptor"},
        UnwritableRow{"WalkToAClosedOutput", "exec \"$Q\" count -r -j 4 \"$D/tree\" ab >&-", "Bad file descriptor"}),
    [](const auto& info) { return info.param.name; });

// Closed standard descriptors are taken before anything else is opened: no
// file of a walk with four jobs gets the program's own lines.
TEST(StandardDescriptors, ClosedOnesNeverLendTheirNumbersToFiles) {
  qbt::TempDir dir;
  const std::string tree = dir / "t";
  std::filesystem::create_directory(qbt::PathOf(tree));
  constexpr int kFiles = 48;
  for (int i = 0; i < kFiles; ++i) qbt::WriteBytes(tree + "/f" + std::to_string(i) + ".txt", "hello hello");
  // Without standard output the result lines cannot be written: status 2.
  const std::pair<const char*, int> kClosings[] = {
      {"<&-", cli::kExitDone}, {">&-", cli::kExitTrouble}, {"2>&-", cli::kExitDone}, {"<&- >&- 2>&-", cli::kExitTrouble}};
  for (const auto& [closing, status] : kClosings) {
    SCOPED_TRACE(closing);
    const Outcome outcome =
        RunShell(std::string("exec \"$Q\" replace --in-place -r -j 4 \"$D/t\" hello HI ") + closing, dir.path());
    EXPECT_EQ(outcome.status, status);
    for (int i = 0; i < kFiles; ++i) {
      const std::string file = tree + "/f" + std::to_string(i) + ".txt";
      EXPECT_EQ(qbt::ReadBytes(file), "HI HI") << file;
      qbt::WriteBytes(file, "hello hello");
    }
  }
}

// ---------------------------------------------------------------------------
// A replace to standard output holds a read lease on its source while it
// writes; when the pipe it writes to is full and its reader asleep, a program
// that opens the source for writing is let go at once, not after the kernel's
// whole break time (45 s), and the replace ends -1 with its cause.

// Whether /proc/locks shows a lease on the file with inode `inode`.
bool LeaseHeldOn(ino_t inode) {
  const std::string locks = qbt::ReadBytes("/proc/locks");
  const std::string needle = ":" + std::to_string(inode) + " ";
  for (std::size_t at = 0; (at = locks.find("LEASE", at)) != std::string::npos; ++at) {
    const std::size_t end = locks.find('\n', at);
    if (locks.substr(at, end - at).find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(Lease, AWriterWaitsAMomentForAReplaceBlockedOnAPipe) {
  qbt::TempDir dir;
  const std::string big = dir / "big.txt";
  qbt::WriteBytes(big, qbt::Repeat("hello ", std::size_t{4} << 20));  // 24 MiB: more than any pipe holds
  struct stat st {};
  ASSERT_EQ(stat(big.c_str(), &st), 0);
  // The reader never reads: the replace blocks in its write, lease held.
  int toReader[2];
  ASSERT_EQ(pipe(toReader), 0);
  const std::string errPath = dir / "err.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(toReader[1], 1);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(toReader[0]);
    alarm(120);
    execl(QB_CLI_PATH, "quillbrook-cli", "replace", big.c_str(), "-", "hello", "bye", static_cast<char*>(nullptr));
    _exit(126);
  }
  close(toReader[1]);
  bool held = false;
  for (int waited = 0; waited < 1000 && !(held = LeaseHeldOn(st.st_ino)); ++waited) usleep(10000);
  ASSERT_TRUE(held) << "the replace never took its lease";
  usleep(200000);  // well into its blocked write

  const auto before = std::chrono::steady_clock::now();
  const int writer = open(big.c_str(), O_WRONLY);
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(writer, 0);
  if (writer >= 0) close(writer);
  EXPECT_LT(waited, std::chrono::seconds(5)) << "the writer waited for the lease's break time";

  close(toReader[0]);  // the replace, if still writing, meets a broken pipe
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), cli::kExitTrouble);
  const std::string err = qbt::ReadBytes(errPath);
  EXPECT_NE(err.find("was changed or replaced while it was being replaced"), std::string::npos) << err;
  EXPECT_EQ(err.find("write error"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------
// Standard input and output: a pipe read whole (64 MiB through it), a
// regular file on standard input, replaced content to standard output with no
// result line, and a failure while standard output is written.

struct PipeRow {
  std::string name;
  std::string script;  // $D/in.txt holds the input
  std::string out;     // "{replaced}": the replaced input
  std::string err;     // with {in}
  int status;
};

void PrintTo(const PipeRow& row, std::ostream* os) { *os << row.name; }

class PipeTest : public ::testing::TestWithParam<PipeRow> {};

std::string BigInput() {
  // 64 MiB with an occurrence at each end and one across every MiB boundary.
  std::string bytes(std::size_t{64} << 20, 'z');
  for (std::size_t at = 0; at + 2 <= bytes.size(); at += std::size_t{1} << 20) bytes.replace(at == 0 ? 0 : at - 1, 2, "ab");
  bytes.replace(bytes.size() - 2, 2, "ab");
  return bytes;
}

TEST_P(PipeTest, GivesWhatTheFileWouldGive) {
  const PipeRow& row = GetParam();
  qbt::TempDir dir;
  const std::string in = dir / "in.txt";
  static const std::string big = BigInput();
  qbt::WriteBytes(in, big);
  std::string replaced = big;
  for (std::size_t at = replaced.find("ab"); at != std::string::npos; at = replaced.find("ab", at + 3)) {
    replaced.replace(at, 2, "XYZ");
  }
  const Outcome outcome = RunShell(row.script, dir.path());
  const std::string expectedOut = Fill(row.out, {{"replaced", replaced}, {"in", in}, {"input", big}});
  EXPECT_EQ(outcome.out.size(), expectedOut.size());
  EXPECT_TRUE(outcome.out == expectedOut) << "standard output differs";
  EXPECT_EQ(outcome.err, Fill(row.err, {{"in", in}, {"out", dir / "out.txt"}}));
  EXPECT_EQ(outcome.status, row.status);
  EXPECT_EQ(qbt::ReadBytes(in), big);
}

const std::string kHits = "65";
INSTANTIATE_TEST_SUITE_P(
    Table, PipeTest,
    ::testing::Values(
        PipeRow{"CountThroughAPipe", "cat \"$D/in.txt\" | \"$Q\" count - ab", kHits + "\n",
                AsCliMessage(messages::Found("-", "ab", 65)), cli::kExitDone},
        PipeRow{"CountOfARegularFileOnStandardInput", "exec \"$Q\" count - ab < \"$D/in.txt\"", kHits + "\n",
                AsCliMessage(messages::Found("-", "ab", 65)), cli::kExitDone},
        PipeRow{"CountOfStandardInputAmongFiles", "cat \"$D/in.txt\" | \"$Q\" count \"$D/in.txt\" - ab",
                "{in}:65\n-:65\n",
                AsCliMessage(messages::Found("{in}", "ab", 65)) + AsCliMessage(messages::Found("-", "ab", 65)),
                cli::kExitDone},
        PipeRow{"ReplacePipeToStandardOutput", "cat \"$D/in.txt\" | \"$Q\" replace - - ab XYZ", "{replaced}",
                AsCliMessage(messages::ReplaceSuccess("-", "ab", "XYZ", 65, "-")), cli::kExitDone},
        PipeRow{"ReplaceFileToStandardOutput", "exec \"$Q\" replace \"$D/in.txt\" - ab XYZ", "{replaced}",
                AsCliMessage(messages::ReplaceSuccess("{in}", "ab", "XYZ", 65, "-")), cli::kExitDone},
        PipeRow{"ReplacePipeToAFile",
                "cat \"$D/in.txt\" | \"$Q\" replace - \"$D/out.txt\" ab XYZ && cat \"$D/out.txt\" && rm \"$D/out.txt\"",
                "65\n{replaced}", AsCliMessage(messages::ReplaceSuccess("-", "ab", "XYZ", 65, "{out}")), cli::kExitDone},
        // Standard output always carries the text: a replace that finds
        // nothing passes its input through, as sed does.
        PipeRow{"NotFoundPassesTheInputThrough", "cat \"$D/in.txt\" | \"$Q\" replace - - nothing XYZ", "{input}",
                AsCliMessage(messages::NotFound("-", "nothing")), cli::kExitNotFound},
        PipeRow{"NotFoundInAFilePassesItThrough", "exec \"$Q\" replace \"$D/in.txt\" - nothing XYZ", "{input}",
                AsCliMessage(messages::NotFound("{in}", "nothing")), cli::kExitNotFound},
        // A text refused before the input is read: nothing written, and why.
        PipeRow{"ARefusedTextWritesNothing", "cat \"$D/in.txt\" | \"$Q\" replace - - ab \"$(printf '\\360\\237\\230\\200')\"",
                "", AsCliMessage(messages::TextOutsideCodePage(messages::RefusedText::kReplacement, "\xF0\x9F\x98\x80", {0, 4, 0x1F600})),
                cli::kExitTrouble},
        PipeRow{"EmptyPipeIsNotFound", "\"$Q\" count - ab < /dev/null", "0\n",
                AsCliMessage(messages::NotFound("-", "ab")), cli::kExitNotFound},
        // Mapped, not read: an empty regular file cannot be mapped (-1),
        // where an empty pipe holds no occurrence (0).
        PipeRow{"EmptyRegularFileOnStandardInputIsMapped", ": > \"$D/empty\" && exec \"$Q\" count - ab < \"$D/empty\"",
                "-1\n", AsCliMessage(messages::OpenFailure("-")) + CauseLine("-", cli::kEmptyFile), cli::kExitTrouble},
        PipeRow{"StandardOutputFull", "exec \"$Q\" replace \"$D/in.txt\" - ab XYZ > /dev/full", "",
                AsCliMessage(messages::OutputIncomplete("-")) + CauseLine("-", cli::kDiskFull), cli::kExitTrouble}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillbrook::cli_files_test
