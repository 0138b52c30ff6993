// The command line over several files: the lines in argument order, the
// messages, the combined exit status for each mix of outcomes; folders
// walked with -r; the pool giving the same bytes as one file at a time;
// replace --in-place; standard input and output as "-"; the options and
// their usage errors. What runs on one platform only is in
// cli_files_test_posix.cpp.
#include "app/cli_files_test.h"

#include <map>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/cause.h"
#include "app/cli.h"
#include "app/name_filter.h"
#include "app/ordered_pool.h"
#include "app/terminal_text.h"
#include "engine/result_codes.h"
#include "support/test_support.h"
#include "support/text.h"
#include "window/messages.h"

namespace quillbrook::cli_files_test {

std::map<std::string, std::string> TreeBytes(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(qbt::PathOf(root))) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    files[path.substr(root.size())] = qbt::ReadBytes(path);
  }
  return files;
}

std::string ManyOccurrences(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += "ab ";
  return bytes;
}

namespace {

using qbt::AsCliMessage;
using qbt::CauseLine;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Several files in each mix of outcomes: one PATH:RESULT line per file in
// argument order, each file's message as the one-file form gives it, and the
// first status that applies: 2 any failed (under -q 0 when any was found), 3
// any refused, 0 any found, 1 otherwise. More occurrences than the window's
// replace takes are no refusal here, and an empty file holds nothing.

enum class Kind { kFound, kNotFound, kMissing, kMany, kEmpty };

struct FileMix {
  std::string name;
  bool inPlace;  // replace --in-place, else count
  std::vector<Kind> files;
  int status;
  int quietStatus;
};

void PrintTo(const FileMix& mix, std::ostream* os) { *os << mix.name; }

class SeveralFilesTest : public ::testing::TestWithParam<FileMix> {
 protected:
  qbt::TempDir dir;
};

TEST_P(SeveralFilesTest, OneLinePerFileInOrderAndTheCombinedStatus) {
  const FileMix& mix = GetParam();
  std::vector<std::string> args = {mix.inPlace ? "replace" : "count"};
  if (mix.inPlace) args.push_back("--in-place");
  std::string expectedOut;
  std::string expectedErr;
  std::vector<std::pair<std::string, std::string>> after;  // each file's bytes afterwards
  for (std::size_t i = 0; i < mix.files.size(); ++i) {
    // Names out of byte order: the lines follow the arguments.
    const std::string path = dir / ("f" + std::to_string(mix.files.size() - i) + ".txt");
    args.push_back(path);
    std::string result;
    std::string message;
    switch (mix.files[i]) {
      case Kind::kFound:
        qbt::WriteBytes(path, "ab-ab");
        after.emplace_back(path, mix.inPlace ? "X-X" : "ab-ab");
        result = "2";
        message = AsCliMessage(mix.inPlace ? messages::ReplaceSuccess(path, "ab", "X", 2, path)
                                           : messages::Found(path, "ab", 2));
        break;
      case Kind::kNotFound:
        qbt::WriteBytes(path, "cd-cd");
        after.emplace_back(path, "cd-cd");
        result = "0";
        message = AsCliMessage(messages::NotFound(path, "ab"));
        break;
      case Kind::kMissing:
        result = "-1";
        message = AsCliMessage(messages::OpenFailure(path)) + CauseLine(path, cli::kNoSuchFile);
        break;
      case Kind::kMany: {
        const std::int64_t hits = kMaxReplaceHits + 1;
        const std::string many = ManyOccurrences(static_cast<std::size_t>(hits));
        qbt::WriteBytes(path, many);
        after.emplace_back(path, mix.inPlace ? qbt::Repeat("X ", static_cast<std::size_t>(hits)) : many);
        result = std::to_string(hits);
        message = AsCliMessage(mix.inPlace ? messages::ReplaceSuccess(path, "ab", "X", hits, path)
                                           : messages::Found(path, "ab", hits));
        break;
      }
      case Kind::kEmpty:
        qbt::WriteBytes(path, "");
        after.emplace_back(path, "");
        result = "0";  // and no message: there is nothing to say about it
        break;
    }
    expectedOut += path + ":" + result + "\n";
    expectedErr += message;
  }
  args.push_back("ab");
  if (mix.inPlace) args.push_back("X");

  const Outcome outcome = RunInProcess(args);
  EXPECT_EQ(outcome.out, expectedOut);
  EXPECT_EQ(outcome.err, expectedErr);
  EXPECT_EQ(outcome.status, mix.status);
  for (const auto& [path, bytes] : after) EXPECT_EQ(qbt::ReadBytes(path), bytes) << path;

  // Quiet: the same lines, no message, and success when any was found.
  if (mix.inPlace) {
    for (std::size_t i = 0; i < mix.files.size(); ++i) {
      if (mix.files[i] == Kind::kFound) qbt::WriteBytes(args[2 + i], "ab-ab");
      if (mix.files[i] == Kind::kMany) qbt::WriteBytes(args[2 + i], ManyOccurrences(kMaxReplaceHits + 1));
    }
  }
  args.insert(args.begin() + 1, "-q");
  const Outcome quiet = RunInProcess(args);
  EXPECT_EQ(quiet.out, expectedOut);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.status, mix.quietStatus);
}

constexpr int kDone = cli::kExitDone;
constexpr int kNone = cli::kExitNotFound;
constexpr int kFail = cli::kExitTrouble;

INSTANTIATE_TEST_SUITE_P(
    Table, SeveralFilesTest,
    ::testing::Values(
        FileMix{"CountFoundFound", false, {Kind::kFound, Kind::kFound}, kDone, kDone},
        FileMix{"CountFoundNotFound", false, {Kind::kFound, Kind::kNotFound}, kDone, kDone},
        FileMix{"CountNotFoundNotFound", false, {Kind::kNotFound, Kind::kNotFound}, kNone, kNone},
        FileMix{"CountMissingFound", false, {Kind::kMissing, Kind::kFound}, kFail, kDone},
        FileMix{"CountNotFoundMissing", false, {Kind::kNotFound, Kind::kMissing}, kFail, kFail},
        FileMix{"CountMissingMissing", false, {Kind::kMissing, Kind::kMissing}, kFail, kFail},
        FileMix{"CountThreeMixed", false, {Kind::kNotFound, Kind::kFound, Kind::kMissing}, kFail, kDone},
        FileMix{"InPlaceFoundFound", true, {Kind::kFound, Kind::kFound}, kDone, kDone},
        FileMix{"InPlaceFoundNotFound", true, {Kind::kFound, Kind::kNotFound}, kDone, kDone},
        FileMix{"InPlaceNotFoundNotFound", true, {Kind::kNotFound, Kind::kNotFound}, kNone, kNone},
        FileMix{"InPlaceMissingFound", true, {Kind::kMissing, Kind::kFound}, kFail, kDone},
        FileMix{"InPlaceMissingNotFound", true, {Kind::kMissing, Kind::kNotFound}, kFail, kFail},
        FileMix{"CountManyEmpty", false, {Kind::kMany, Kind::kEmpty}, kDone, kDone},
        FileMix{"CountEmptyEmpty", false, {Kind::kEmpty, Kind::kEmpty}, kNone, kNone},
        FileMix{"InPlaceManyFound", true, {Kind::kMany, Kind::kFound}, kDone, kDone},
        FileMix{"InPlaceManyNotFound", true, {Kind::kMany, Kind::kNotFound}, kDone, kDone},
        FileMix{"InPlaceManyMissing", true, {Kind::kMany, Kind::kMissing}, kFail, kDone},
        FileMix{"InPlaceEmptyNotFound", true, {Kind::kEmpty, Kind::kNotFound}, kNone, kNone},
        FileMix{"InPlaceAllFive", true,
                {Kind::kFound, Kind::kNotFound, Kind::kMissing, Kind::kMany, Kind::kEmpty}, kFail, kDone}),
    [](const auto& info) { return info.param.name; });

// A file named more than once is worked on each time, in turn, never twice
// at once (the engine holds a file exclusively): the same lines with any
// number of files at once, an in-place replace finding nothing the second
// time.
TEST(SeveralFiles, AFileNamedSeveralTimesIsWorkedOnInTurn) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"count", "-j", jobs};
    std::string expected;
    for (int i = 0; i < 12; ++i) {
      args.push_back(file);
      expected += file + ":1\n";
    }
    args.push_back("ab");
    const Outcome outcome = RunInProcess(args);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.status, cli::kExitDone);

    qbt::WriteBytes(file, "ab-ab");
    const Outcome replaced = RunInProcess({"replace", "--in-place", "-j", jobs, file, file, file, "ab", "X"});
    EXPECT_EQ(replaced.out, file + ":2\n" + file + ":0\n" + file + ":0\n");
    EXPECT_EQ(replaced.status, cli::kExitDone);
    EXPECT_EQ(qbt::ReadBytes(file), "X-X");
    qbt::WriteBytes(file, "ab");
  }
}

// What used to be a usage error (a count with an extra argument) is now a
// count over two files: the text's place is taken by the second file.
TEST(SeveralFiles, CountWithAnExtraArgumentCountsTwoFiles) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab cd");
  const Outcome outcome = RunInProcess({"count", file, "ab", "cd"});
  EXPECT_EQ(outcome.out, file + ":1\nab:-1\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(file), "ab cd");
}

// ---------------------------------------------------------------------------
// A walk: depth first, in byte order of the paths (a folder's name as if
// the separator followed it), regular files only; a folder without -r is -1
// with its cause, as it always was.

TEST(Walk, GoesDepthFirstInByteOrderOfThePaths) {
  qbt::TempDir dir;
  const std::string root = dir / "tree";
  for (const char* folder : {"tree", "tree/b", "tree/b/a", "tree/Z", "tree/empty"}) {
    std::filesystem::create_directories(qbt::PathOf(dir / folder));
  }
  for (const char* file : {"b.txt", "b/x", "b/a/y", "Z/z", "a", "b-c", "c"}) {
    qbt::WriteBytes(root + "/" + file, "ab");
  }
  const Outcome outcome = RunInProcess({"count", "-r", root, "ab"});
  std::string expected;
  for (std::string file : {"Z/z", "a", "b-c", "b.txt", "b/a/y", "b/x", "c"}) {
    for (char& c : file) c = c == '/' ? kSeparator : c;
    expected += root + kSeparator + file + ":1\n";
  }
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.status, cli::kExitDone);
}

// An empty file in a walk holds nothing: 0 and no message, for a count and
// an in-place replace alike (a walk used to end with status 2 for it).
TEST(Walk, AnEmptyFileIsNotFoundWithoutAMessage) {
  qbt::TempDir dir;
  const std::string root = dir / "tree";
  std::filesystem::create_directories(qbt::PathOf(root));
  qbt::WriteBytes(root + "/a.csv", "ab");
  qbt::WriteBytes(root + "/b.csv", "");
  const std::string a = root + kSeparator + "a.csv";
  const std::string b = root + kSeparator + "b.csv";
  const Outcome count = RunInProcess({"count", "-r", root, "ab"});
  EXPECT_EQ(count.out, a + ":1\n" + b + ":0\n");
  EXPECT_EQ(count.err, AsCliMessage(messages::Found(a, "ab", 1)));
  EXPECT_EQ(count.status, cli::kExitDone);
  const Outcome replaced = RunInProcess({"replace", "--in-place", "-r", root, "ab", "X"});
  EXPECT_EQ(replaced.out, a + ":1\n" + b + ":0\n");
  EXPECT_EQ(replaced.err, AsCliMessage(messages::ReplaceSuccess(a, "ab", "X", 1, a)));
  EXPECT_EQ(replaced.status, cli::kExitDone);
  EXPECT_EQ(qbt::ReadBytes(b), "");
}

TEST(Walk, AFolderWithoutRIsAFailureWithItsCause) {
  qbt::TempDir dir;
  const std::string folder = dir / "folder";
  std::filesystem::create_directory(qbt::PathOf(folder));
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  const Outcome outcome = RunInProcess({"count", folder, file, "ab"});
  EXPECT_EQ(outcome.out, folder + ":-1\n" + file + ":1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OpenFailure(folder)) + CauseLine(folder, cli::kIsFolder) +
                             AsCliMessage(messages::Found(file, "ab", 1)));
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
}

TEST(Walk, AFileGivenWithROrAnEmptyFolderWalked) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  const std::string empty = dir / "empty";
  std::filesystem::create_directory(qbt::PathOf(empty));
  const Outcome outcome = RunInProcess({"count", "-r", file, empty, "ab"});
  EXPECT_EQ(outcome.out, file + ":1\n");
  EXPECT_EQ(outcome.status, cli::kExitDone);
  // Nothing at all walked: not found.
  const Outcome none = RunInProcess({"count", "-r", empty, "ab"});
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.status, cli::kExitNotFound);
}

// ---------------------------------------------------------------------------
// -l and --total over a small tree and a file that cannot be opened: the
// paths of the files found (replaced) alone, a last line total:N, the sum of
// the results above 0; standard error and the exit status are those of the
// same run without them. The one-file forms print the path when found and
// add the total line after their result.

struct ListRow {
  std::string name;
  bool inPlace;                       // replace --in-place, else count
  std::vector<std::string> kept;      // options of the run without the ones under test too
  std::vector<std::string> options;   // under test
  std::vector<std::string> operands;  // {tree}, {none}, or a file of the tree: {a}, {b}
  std::string text;                   // searched for ("ab" occurs in {a} and {c})
  std::string out;                    // {a}, {b}, {c}, {e}: the tree's files; {none}: the missing one
  int status;
};

void PrintTo(const ListRow& row, std::ostream* os) { *os << row.name; }

class ListTest : public ::testing::TestWithParam<ListRow> {
 protected:
  qbt::TempDir dir;
  const std::string tree = dir / "tree";

  // a.txt holds 2 occurrences, b.txt none, sub/c.txt 1, empty.txt nothing.
  void MakeTree() {
    std::filesystem::remove_all(qbt::PathOf(tree));
    std::filesystem::create_directories(qbt::PathOf(tree + "/sub"));
    qbt::WriteBytes(tree + "/a.txt", "ab-ab");
    qbt::WriteBytes(tree + "/b.txt", "cd");
    qbt::WriteBytes(tree + "/sub/c.txt", "ab");
    qbt::WriteBytes(tree + "/empty.txt", "");
  }
  std::string Filled(const std::string& text) const {
    const std::string in = tree + kSeparator;
    return Fill(text, {{"tree", tree},
                       {"none", dir / "none.txt"},
                       {"a", in + "a.txt"},
                       {"b", in + "b.txt"},
                       {"c", in + "sub" + kSeparator + "c.txt"},
                       {"e", in + "empty.txt"}});
  }
  Outcome Run(const ListRow& row, bool withOptions) {
    MakeTree();
    std::vector<std::string> args = {row.inPlace ? "replace" : "count"};
    if (row.inPlace) args.push_back("--in-place");
    args.insert(args.end(), row.kept.begin(), row.kept.end());
    if (withOptions) args.insert(args.end(), row.options.begin(), row.options.end());
    for (const std::string& operand : row.operands) args.push_back(Filled(operand));
    args.push_back(row.text);
    if (row.inPlace) args.push_back("X");
    return RunInProcess(args);
  }
};

TEST_P(ListTest, PrintsWhatTheRowSaysAndKeepsMessagesAndStatus) {
  const ListRow& row = GetParam();
  const Outcome plain = Run(row, false);
  const Outcome outcome = Run(row, true);
  EXPECT_EQ(outcome.out, Filled(row.out));
  EXPECT_EQ(outcome.status, row.status);
  EXPECT_EQ(outcome.err, plain.err);
  EXPECT_EQ(outcome.status, plain.status);
  if (row.inPlace) {  // the options change what is printed, never what is written
    EXPECT_EQ(qbt::ReadBytes(tree + "/a.txt"), row.text == "ab" ? "X-X" : "ab-ab");
    EXPECT_EQ(qbt::ReadBytes(tree + "/b.txt"), "cd");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListTest,
    ::testing::Values(
        ListRow{"CountLinesAsBefore", false, {"-r"}, {}, {"{none}", "{tree}"}, "ab",
                "{none}:-1\n{a}:2\n{b}:0\n{e}:0\n{c}:1\n", kFail},
        ListRow{"CountList", false, {"-r"}, {"-l"}, {"{none}", "{tree}"}, "ab", "{a}\n{c}\n", kFail},
        ListRow{"CountListLong", false, {"-r"}, {"--files-with-matches"}, {"{tree}"}, "ab", "{a}\n{c}\n", kDone},
        ListRow{"CountTotal", false, {"-r"}, {"--total"}, {"{none}", "{tree}"}, "ab",
                "{none}:-1\n{a}:2\n{b}:0\n{e}:0\n{c}:1\ntotal:3\n", kFail},
        ListRow{"CountListTotal", false, {"-r"}, {"-l", "--total"}, {"{none}", "{tree}"}, "ab", "{a}\n{c}\ntotal:3\n", kFail},
        ListRow{"CountListQuiet", false, {"-q", "-r"}, {"-l"}, {"{none}", "{tree}"}, "ab", "{a}\n{c}\n", kDone},
        ListRow{"CountNothingFound", false, {"-r"}, {"-l", "--total"}, {"{tree}"}, "zz", "total:0\n", kNone},
        ListRow{"CountSeveralFilesWithoutR", false, {}, {"-l", "--total"}, {"{b}", "{a}", "{none}"}, "ab",
                "{a}\ntotal:2\n", kFail},
        ListRow{"InPlaceList", true, {"-r"}, {"-l"}, {"{none}", "{tree}"}, "ab", "{a}\n{c}\n", kFail},
        ListRow{"InPlaceTotal", true, {"-r"}, {"--total"}, {"{none}", "{tree}"}, "ab",
                "{none}:-1\n{a}:2\n{b}:0\n{e}:0\n{c}:1\ntotal:3\n", kFail},
        ListRow{"InPlaceListTotal", true, {"-r"}, {"-l", "--total"}, {"{tree}"}, "ab", "{a}\n{c}\ntotal:3\n", kDone},
        ListRow{"InPlaceNothingReplaced", true, {"-r"}, {"-l", "--total"}, {"{tree}"}, "zz", "total:0\n", kNone},
        ListRow{"OneFileListFound", false, {}, {"-l"}, {"{a}"}, "ab", "{a}\n", kDone},
        ListRow{"OneFileListNotFound", false, {}, {"-l"}, {"{b}"}, "ab", "", kNone},
        ListRow{"OneFileListMissing", false, {}, {"-l"}, {"{none}"}, "ab", "", kFail},
        ListRow{"OneFileTotal", false, {}, {"--total"}, {"{a}"}, "ab", "2\ntotal:2\n", kDone},
        ListRow{"OneFileTotalMissing", false, {}, {"--total"}, {"{none}"}, "ab", "-1\ntotal:0\n", kFail},
        ListRow{"OneFileListTotal", false, {}, {"-l", "--total"}, {"{b}"}, "ab", "total:0\n", kNone},
        ListRow{"OneFileInPlaceList", true, {}, {"-l"}, {"{a}"}, "ab", "{a}\n", kDone},
        ListRow{"OneFileInPlaceTotal", true, {}, {"--total"}, {"{a}"}, "ab", "2\ntotal:2\n", kDone}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Choosing the files of a walk: --include and --exclude against a file's
// name, or its path below the walked folder when the glob holds "/";
// --exclude-dir against a folder's, which is then not entered. Operands are
// always taken.

struct FilterRow {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> operands;  // {tree}, or a path below it as tree/...
  std::vector<std::string> taken;     // the lines' paths below {dir}, "/" between names
};

void PrintTo(const FilterRow& row, std::ostream* os) { *os << row.name; }

class FilterTest : public ::testing::TestWithParam<FilterRow> {
 protected:
  qbt::TempDir dir;
};

TEST_P(FilterTest, TakesTheFilesTheRowNames) {
  const FilterRow& row = GetParam();
  for (const char* folder : {"tree/src/deep", "tree/build", "tree/docs/build"}) {
    std::filesystem::create_directories(qbt::PathOf(dir / folder));
  }
  for (const char* file : {"tree/a.c", "tree/a.txt", "tree/.hidden.c", "tree/src/b.c", "tree/src/deep/c.c",
                           "tree/src/deep/c.txt", "tree/build/d.c", "tree/docs/build/e.c", "tree/docs/e.md"}) {
    qbt::WriteBytes(dir / file, "ab");
  }
  auto native = [&](std::string below) {
    for (char& c : below) c = c == '/' ? kSeparator : c;
    return dir.path() + kSeparator + below;
  };
  std::vector<std::string> args = {"count", "-r"};
  args.insert(args.end(), row.options.begin(), row.options.end());
  for (const std::string& operand : row.operands) args.push_back(native(operand));
  args.push_back("ab");
  std::string expected;
  for (const std::string& below : row.taken) expected += native(below) + ":1\n";
  const Outcome outcome = RunInProcess(args);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.status, row.taken.empty() ? kNone : kDone);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FilterTest,
    ::testing::Values(
        FilterRow{"NoFilter", {}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/a.txt", "tree/build/d.c", "tree/docs/build/e.c",
                   "tree/docs/e.md", "tree/src/b.c", "tree/src/deep/c.c", "tree/src/deep/c.txt"}},
        FilterRow{"IncludeByName", {"--include=*.c"}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/build/d.c", "tree/docs/build/e.c", "tree/src/b.c",
                   "tree/src/deep/c.c"}},
        FilterRow{"IncludeEither", {"--include", "*.txt", "--include", "*.md"}, {"tree"},
                  {"tree/a.txt", "tree/docs/e.md", "tree/src/deep/c.txt"}},
        FilterRow{"IncludePathOneLevel", {"--include", "src/*.c"}, {"tree"}, {"tree/src/b.c"}},
        FilterRow{"IncludePathTwoLevels", {"--include=*/*/*.c"}, {"tree"}, {"tree/docs/build/e.c", "tree/src/deep/c.c"}},
        FilterRow{"IncludeSetAndRange", {"--include=[a-b].?"}, {"tree"}, {"tree/a.c", "tree/src/b.c"}},
        FilterRow{"IncludeNegatedSet", {"--include=[!.a]*.c"}, {"tree"},
                  {"tree/build/d.c", "tree/docs/build/e.c", "tree/src/b.c", "tree/src/deep/c.c"}},
        FilterRow{"ExcludeByName", {"--exclude=*.c"}, {"tree"}, {"tree/a.txt", "tree/docs/e.md", "tree/src/deep/c.txt"}},
        FilterRow{"ExcludeOverInclude", {"--include=*.c", "--exclude", "[a-d].c", "--exclude=.*"}, {"tree"},
                  {"tree/docs/build/e.c"}},
        FilterRow{"ExcludePath", {"--exclude=src/deep/*"}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/a.txt", "tree/build/d.c", "tree/docs/build/e.c",
                   "tree/docs/e.md", "tree/src/b.c"}},
        FilterRow{"ExcludeDirByNameAtEveryDepth", {"--exclude-dir", "build"}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/a.txt", "tree/docs/e.md", "tree/src/b.c", "tree/src/deep/c.c",
                   "tree/src/deep/c.txt"}},
        FilterRow{"ExcludeDirTrailingSlash", {"--exclude-dir=build/", "--exclude-dir=d??p"}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/a.txt", "tree/docs/e.md", "tree/src/b.c"}},
        FilterRow{"ExcludeDirByPath", {"--exclude-dir=docs/build", "--exclude-dir=*/deep"}, {"tree"},
                  {"tree/.hidden.c", "tree/a.c", "tree/a.txt", "tree/build/d.c", "tree/docs/e.md", "tree/src/b.c"}},
        FilterRow{"OperandFileAlwaysTaken", {"--include=*.md", "--exclude=a.*"}, {"tree/a.txt", "tree"},
                  {"tree/a.txt", "tree/docs/e.md"}},
        FilterRow{"OperandFolderAlwaysWalked", {"--exclude-dir=tree", "--exclude-dir=src", "--include=*.c"},
                  {"tree", "tree/src"},
                  {"tree/.hidden.c", "tree/a.c", "tree/build/d.c", "tree/docs/build/e.c", "tree/src/b.c",
                   "tree/src/deep/c.c"}},
        FilterRow{"PathBelowTheOperandFolder", {"--include=deep/*"}, {"tree/src"},
                  {"tree/src/deep/c.c", "tree/src/deep/c.txt"}},
        FilterRow{"NothingTaken", {"--include=*.none"}, {"tree"}, {}}),
    [](const auto& info) { return info.param.name; });

// The matcher itself, the same on every platform: what each wildcard takes,
// "/" matched only by "/", sets, quoting, and a UTF-8 character as one.
TEST(GlobMatches, MatchesAsTheShellWouldWithSlashesApart) {
  struct Case {
    const char* glob;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"*.c", "a.c", true},          {"*.c", "a.h", false},         {"*.c", ".c", true},
      {"?.c", "ab.c", false},        {"a*b*c", "aXbYc", true},      {"a*b*c", "aXbY", false},
      {"*ab*ab", "xabyabzab", true}, {"*a*", "bbb", false},         {"a*", "a", true},
      {"src/*.c", "src/a.c", true},  {"src/*.c", "src/x/a.c", false}, {"*", "a/b", false},
      {"*/*", "a/b", true},          {"a?b", "a/b", false},         {"a[/]b", "a/b", false},
      {"[a-c]x", "bx", true},        {"[!a-c]x", "bx", false},      {"[^a-c]x", "dx", true},
      {"[]]x", "]x", true},          {"[a-]", "-", true},           {"[x", "[x", true},
      {"\\*", "*", true},            {"\\*", "a", false},           {"[\\]]", "]", true},
      {"?", "\xe7\x8c\xab", true},   {"??", "\xe7\x8c\xab", false}, {"[\xe7\x8a\xac\xe7\x8c\xab]", "\xe7\x8c\xab", true},
      {"?", "\xff", true},           {"?", "\xe7\x8c", false},      {"A*", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::GlobMatches(c.glob, c.text), c.matches) << c.glob << " against " << c.text;
  }
}

// ---------------------------------------------------------------------------
// The pool: every row of a mixed tree gives the same bytes, the same messages
// and the same status with one file at a time as with many at once.

void MakeMixedTree(const std::string& root, bool withLargeFile) {
  if (withLargeFile) {
    // Larger than a count reads into its buffer, and first in the walk: its
    // result holds up the printing of all the others, never their work.
    std::filesystem::create_directories(qbt::PathOf(root + "/a"));
    std::string large(std::size_t{12} << 20, 'z');
    for (std::size_t at = 0; at + 2 <= large.size(); at += 4093) large.replace(at, 2, "ab");
    qbt::WriteBytes(root + "/a/large.txt", large);
  }
  for (int f = 0; f < 6; ++f) {
    const std::string folder = root + "/d" + std::to_string(f);
    std::filesystem::create_directories(qbt::PathOf(folder));
    for (int i = 0; i < 12; ++i) {
      const std::string path = folder + "/f" + std::to_string(i) + ".txt";
      switch ((f + i) % 5) {
        case 0: qbt::WriteBytes(path, "ab-ab-" + std::string(static_cast<std::size_t>(i) * 1000, 'z') + "ab"); break;
        case 1: qbt::WriteBytes(path, "nothing here"); break;
        case 2: qbt::WriteBytes(path, ""); break;  // empty: cannot be mapped
        case 3: qbt::WriteBytes(path, ManyOccurrences(kMaxReplaceHits + 1)); break;
        default: qbt::WriteBytes(path, "\x82\xa0" "ab" "\x81" "ab"); break;  // a trail byte "ab" is no occurrence
      }
    }
  }
}

struct PoolRow {
  std::string name;
  std::vector<std::string> args;  // {tree}
  bool withLargeFile = false;
};

class PoolTest : public ::testing::TestWithParam<PoolRow> {};

TEST_P(PoolTest, ManyAtOnceGiveTheBytesOfOneAtATime) {
  std::vector<Outcome> outcomes;
  std::vector<std::string> trees;
  qbt::TempDir dir;
  for (const char* jobs : {"1", "2", "7", "64"}) {
    const std::string tree = dir / (std::string("tree") + jobs);
    MakeMixedTree(tree, GetParam().withLargeFile);
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args) args.push_back(arg == "{tree}" ? tree : arg);
    args.insert(args.begin() + 1, {"-j", jobs});
    Outcome outcome = RunInProcess(args);
    // The same bytes once the tree's own name is the same.
    for (std::string* text : {&outcome.out, &outcome.err}) {
      for (std::size_t at = text->find(tree); at != std::string::npos; at = text->find(tree, at)) {
        text->replace(at, tree.size(), "TREE");
      }
    }
    outcomes.push_back(outcome);
    trees.push_back(tree);
  }
  ASSERT_FALSE(outcomes[0].out.empty());
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outcomes[i].out, outcomes[0].out);
    EXPECT_EQ(outcomes[i].err, outcomes[0].err);
    EXPECT_EQ(outcomes[i].status, outcomes[0].status);
    EXPECT_EQ(TreeBytes(trees[i]), TreeBytes(trees[0]));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PoolTest,
                         ::testing::Values(PoolRow{"Count", {"count", "-r", "{tree}", "ab"}},
                                           PoolRow{"CountQuiet", {"count", "-q", "-r", "{tree}", "ab"}},
                                           PoolRow{"InPlace", {"replace", "--in-place", "-r", "{tree}", "ab", "XYZ"}},
                                           PoolRow{"InPlaceShorter", {"replace", "--in-place", "-r", "{tree}", "ab-", ""}},
                                           PoolRow{"CountListTotal", {"count", "-r", "-l", "--total", "{tree}", "ab"}},
                                           PoolRow{"InPlaceChosenTotal",
                                                   {"replace", "--in-place", "-r", "--total", "--exclude-dir=d[13]",
                                                    "--include=f1*", "{tree}", "ab", "XYZ"}},
                                           PoolRow{"CountWithALargeFile", {"count", "-r", "{tree}", "ab"}, true},
                                           PoolRow{"InPlaceWithALargeFile",
                                                   {"replace", "--in-place", "-r", "{tree}", "ab", "XYZ"},
                                                   true}),
                         [](const auto& info) { return info.param.name; });

// The pool itself: a slow first task holds up the printing, never the work.
// The first task waits until 900 later ones have run, which only a ring far
// wider than the workers allows; every result still comes out in order.
TEST(OrderedPool, ASlowFirstTaskHoldsUpThePrintingNotTheWork) {
  constexpr std::size_t kTasks = 3000;
  std::mutex mutex;
  std::condition_variable ran;
  std::size_t finished = 0;
  std::size_t given = 0;
  std::vector<std::size_t> delivered;
  bool othersRanMeanwhile = false;
  cli::RunInOrder(
      4,
      [&](cli::Task& task) {
        if (given == kTasks) return false;
        const std::size_t index = given++;
        task = [&, index] {
          std::unique_lock lock(mutex);
          if (index == 0) {
            // Bounded, so that a pool that cannot get there fails rather than hangs.
            othersRanMeanwhile = ran.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= 900; });
          }
          ++finished;
          ran.notify_all();
          return cli::Finished{std::to_string(index), "", 0};
        };
        return true;
      },
      [&](cli::Finished& result) { delivered.push_back(std::stoul(result.out)); });
  EXPECT_TRUE(othersRanMeanwhile);
  ASSERT_EQ(delivered.size(), kTasks);
  for (std::size_t i = 0; i < kTasks; ++i) ASSERT_EQ(delivered[i], i);
}

// ---------------------------------------------------------------------------
// In place: the replaced content over the file itself; the one-file form
// prints its result alone; no occurrence writes nothing; the two-path form
// still refuses an output that is the source.

TEST(InPlace, OneFileHasItsResultLineAlone) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab-ab");
  const Outcome outcome = RunInProcess({"replace", "--in-place", file, "ab", "XYZ"});
  EXPECT_EQ(outcome.out, "2\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::ReplaceSuccess(file, "ab", "XYZ", 2, file)));
  EXPECT_EQ(outcome.status, cli::kExitDone);
  EXPECT_EQ(qbt::ReadBytes(file), "XYZ-XYZ");
}

// ---------------------------------------------------------------------------
// A zero byte ends the text every command searches; in place, the bytes from
// it to the end are written back unchanged, and every command that read that
// far says where the text ended and how much was not searched.

struct ZeroByteRow {
  std::string name;
  std::string bytes;     // the file before
  std::string replaced;  // after replace --in-place ab XYZ
  int hits;
  std::size_t zeroAt;    // the first zero byte
};

void PrintTo(const ZeroByteRow& row, std::ostream* os) { *os << row.name; }

class ZeroByteTest : public ::testing::TestWithParam<ZeroByteRow> {
 protected:
  qbt::TempDir dir;
  std::string file = dir / "z.txt";

  std::string Note(bool kept) const {
    const ZeroByteRow& row = GetParam();
    return "quillbrook-cli: " + file + ": the text ends at a zero byte at offset " + std::to_string(row.zeroAt) +
           "; the " + std::to_string(row.bytes.size() - row.zeroAt) + " bytes from there on were not searched" +
           (kept ? " and are kept as they were\n" : "\n");
  }
};

TEST_P(ZeroByteTest, InPlaceKeepsEveryByteBehindIt) {
  const ZeroByteRow& row = GetParam();
  qbt::WriteBytes(file, row.bytes);
  const Outcome outcome = RunInProcess({"replace", "--in-place", file, "ab", "XYZ"});
  EXPECT_EQ(outcome.out, std::to_string(row.hits) + "\n");
  const std::string message = row.hits > 0 ? AsCliMessage(messages::ReplaceSuccess(file, "ab", "XYZ", row.hits, file))
                                           : AsCliMessage(messages::NotFound(file, "ab"));
  EXPECT_EQ(outcome.err, message + Note(true));
  EXPECT_EQ(qbt::ReadBytes(file), row.replaced);
  EXPECT_EQ(row.replaced.substr(row.replaced.size() - (row.bytes.size() - row.zeroAt)), row.bytes.substr(row.zeroAt));

  // Quiet: the result line alone.
  qbt::WriteBytes(file, row.bytes);
  const Outcome quiet = RunInProcess({"-q", "replace", "--in-place", file, "ab", "XYZ"});
  EXPECT_EQ(quiet.out, std::to_string(row.hits) + "\n");
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(qbt::ReadBytes(file), row.replaced);
}

TEST_P(ZeroByteTest, ACountAndAReplaceIntoAFileSayWhereTheTextEnded) {
  const ZeroByteRow& row = GetParam();
  qbt::WriteBytes(file, row.bytes);
  const Outcome count = RunInProcess({"count", file, "ab"});
  EXPECT_EQ(count.out, std::to_string(row.hits) + "\n");
  const std::string counted =
      row.hits > 0 ? AsCliMessage(messages::Found(file, "ab", row.hits)) : AsCliMessage(messages::NotFound(file, "ab"));
  EXPECT_EQ(count.err, counted + Note(false));
  if (row.hits == 0) return;
  // The window's replace into a new file: zeros behind the text, as always.
  const std::string output = dir / "out.txt";
  const Outcome replaced = RunInProcess({"replace", file, output, "ab", "XYZ"});
  EXPECT_EQ(replaced.err, AsCliMessage(messages::ReplaceSuccess(file, "ab", "XYZ", row.hits, output)) + Note(false));
  const std::size_t behind = row.bytes.size() - row.zeroAt;
  EXPECT_EQ(qbt::ReadBytes(output), row.replaced.substr(0, row.replaced.size() - behind) + std::string(behind, '\0'));
  EXPECT_EQ(qbt::ReadBytes(file), row.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ZeroByteTest,
    ::testing::Values(
        ZeroByteRow{"AtTheStart", "\0ab cd\n"s, "\0ab cd\n"s, 0, 0},
        ZeroByteRow{"InTheMiddle", "ab\0ab cd\n"s, "XYZ\0ab cd\n"s, 1, 2},
        ZeroByteRow{"AtTheEnd", "ab-ab\0"s, "XYZ-XYZ\0"s, 2, 5},
        ZeroByteRow{"SeveralZeroBytes", "ab\0\0ab\0\0\0ab"s, "XYZ\0\0ab\0\0\0ab"s, 1, 2},
        ZeroByteRow{"NoOccurrenceBeforeIt", "cd\0ab"s, "cd\0ab"s, 0, 2},
        // A crashed log: a run of zero bytes, then text again.
        ZeroByteRow{"ARunOfZerosThenText", "ab ab\n" + std::string(4096, '\0') + "ab tail\n",
                    "XYZ XYZ\n" + std::string(4096, '\0') + "ab tail\n", 2, 6}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The command line's own forms take any number of occurrences; the two-path
// form keeps the window's limit and says where there is none.

TEST(AnyNumber, InPlaceAndStandardOutputTakeThirtyThousand) {
  qbt::TempDir dir;
  const std::size_t hits = 30000;
  const std::string many = ManyOccurrences(hits);
  const std::string replaced = qbt::Repeat("X ", hits);
  const std::string file = dir / "many.txt";
  qbt::WriteBytes(file, many);

  const Outcome piped = RunInProcess({"replace", file, "-", "ab", "X"});
  EXPECT_EQ(piped.status, cli::kExitDone);
  EXPECT_TRUE(piped.out == replaced) << "standard output differs";
  EXPECT_EQ(qbt::ReadBytes(file), many);

  const Outcome inPlace = RunInProcess({"-q", "replace", "--in-place", file, "ab", "X"});
  EXPECT_EQ(inPlace.out, "30000\n");
  EXPECT_EQ(inPlace.status, cli::kExitDone);
  EXPECT_TRUE(qbt::ReadBytes(file) == replaced) << "file differs";

  // The window's form: refused, the output not made, and the way out named.
  qbt::WriteBytes(file, many);
  const std::string output = dir / "out.txt";
  const Outcome twoPath = RunInProcess({"replace", file, output, "ab", "X"});
  EXPECT_EQ(twoPath.out, "-2\n");
  EXPECT_EQ(twoPath.status, cli::kExitRefused);
  EXPECT_NE(twoPath.err.find("replace --in-place and an OUTPUT of - take any number"), std::string::npos)
      << twoPath.err;
  EXPECT_FALSE(std::filesystem::exists(qbt::PathOf(output)));
}

// grep's order, the text first: the cause line says the text goes last.
TEST(TextFirst, TheCauseLineSaysTheTextGoesLast) {
  qbt::TempDir dir;
  const std::string file = dir / "sales.csv";
  qbt::WriteBytes(file, "ab");
  const std::string text = dir / "ab";  // no such file
  const Outcome outcome = RunInProcess({"count", text, file});
  EXPECT_EQ(outcome.out, "-1\n");
  EXPECT_EQ(outcome.err, AsCliMessage(messages::OpenFailure(text)) + "quillbrook-cli: " + text + ": " +
                             std::string(cli::kNoSuchFile) + " (the text goes last: usage: count FILE TEXT)\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  // A text that names no file: the cause line alone.
  const Outcome plain = RunInProcess({"count", text, "ab"});
  EXPECT_EQ(plain.err, AsCliMessage(messages::OpenFailure(text)) + CauseLine(text, cli::kNoSuchFile));
}

TEST(InPlace, TheTwoPathFormStillRefusesTheSourceAsOutput) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  const Outcome outcome = RunInProcess({"replace", file, file, "ab", "X"});
  EXPECT_EQ(outcome.out, "-3\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(file), "ab");
}

TEST(InPlace, ATextOutsideTheCodePageTouchesNoFile) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "ab");
  const Outcome outcome = RunInProcess({"replace", "--in-place", file, "ab", "\xF0\x9F\x98\x80"});
  EXPECT_EQ(outcome.out, "-4\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(file), "ab");
}

// ---------------------------------------------------------------------------
// Options: after the command, before the operands; -- ends them; a text or
// file after the first operand is never an option.

struct OptionRow {
  std::string name;
  std::vector<std::string> args;  // {a}: a file holding "ab -r", {b}: one holding "cd"
  std::string out;                // with {a}, {b}
  int status;
};

class OptionTest : public ::testing::TestWithParam<OptionRow> {
 protected:
  qbt::TempDir dir;
};

TEST_P(OptionTest, IsReadAsTheRowSays) {
  const std::string a = dir / "a.txt";
  const std::string b = dir / "-b.txt";
  qbt::WriteBytes(a, "ab -r");
  qbt::WriteBytes(b, "cd");
  auto fill = [&](const std::string& text) { return Fill(text, {{"a", a}, {"b", b}}); };
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(fill(arg));
  const Outcome outcome = RunInProcess(args);
  EXPECT_EQ(outcome.out, fill(GetParam().out));
  EXPECT_EQ(outcome.status, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OptionTest,
    ::testing::Values(OptionRow{"TextLikeAnOptionAfterTheFile", {"count", "{a}", "-r"}, "1\n", kDone},
                      OptionRow{"TextAfterDashDash", {"count", "--", "{a}", "-r"}, "1\n", kDone},
                      OptionRow{"FileWithADashAfterDashDash", {"count", "--", "{b}", "cd"}, "1\n", kDone},
                      OptionRow{"QuietBeforeAndAfterTheCommand", {"-q", "count", "-q", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"JobsGlued", {"count", "-j2", "{a}", "{a}", "ab"}, "{a}:1\n{a}:1\n", kDone},
                      OptionRow{"JobsLong", {"count", "--jobs=3", "{a}", "{a}", "ab"}, "{a}:1\n{a}:1\n", kDone},
                      OptionRow{"JobsLongSeparate", {"count", "--jobs", "3", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"FlagsBundled", {"count", "-qrj1", "{a}", "ab"}, "{a}:1\n", kDone},
                      OptionRow{"EncodingCp932", {"count", "-E", "cp932", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"EncodingGlued", {"count", "-Ecp932", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"EncodingLong", {"count", "--encoding=cp932", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"RecursiveOnAFile", {"count", "--recursive", "{a}", "ab"}, "{a}:1\n", kDone},
                      OptionRow{"InPlaceOneFile", {"replace", "--in-place", "--", "{b}", "cd", "-r"}, "1\n", kDone},
                      OptionRow{"ListBundled", {"count", "-lrj1", "{a}", "{b}", "ab"}, "{a}\n", kDone},
                      OptionRow{"TextLikeListAfterTheFile", {"count", "{a}", "-l"}, "0\n", kNone},
                      OptionRow{"IncludeTakesTheNextArgument", {"count", "--include", "-l", "{a}", "ab"}, "1\n", kDone},
                      OptionRow{"IncludeNeverFiltersAnOperand", {"count", "-r", "--include=*.none", "{a}", "ab"},
                                "{a}:1\n", kDone},
                      OptionRow{"TotalAfterDashDashIsAFile", {"count", "--total", "--", "{b}", "--total", "cd"},
                                "{b}:1\n--total:-1\ntotal:1\n", kFail}),
    [](const auto& info) { return info.param.name; });

// Every name -E takes is accepted by count and replace; the engine is told
// (what each does to the bytes is the engine's suite's).
TEST(Options, EveryEncodingNameIsAccepted) {
  qbt::TempDir dir;
  const std::string file = dir / "a.txt";
  qbt::WriteBytes(file, "plain text");
  for (const char* name : {"cp932", "utf-8", "utf-16le", "utf-16be", "auto"}) {
    SCOPED_TRACE(name);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"count", "-E", name, file, "zz"},
          std::vector<std::string>{"replace", "-E", name, file, dir / "out.txt", "zz", "y"},
          std::vector<std::string>{"replace", "--in-place", "--encoding", name, file, "zz", "y"}}) {
      const Outcome outcome = RunInProcess(args);
      EXPECT_EQ(outcome.out, "0\n");
      EXPECT_EQ(outcome.status, cli::kExitNotFound);
    }
  }
  EXPECT_EQ(qbt::ReadBytes(file), "plain text");
}

// A usage error: one line naming what is wrong, one pointing to --help,
// status 2, nothing on standard output, no file touched.
struct UsageRow {
  std::string name;
  std::vector<std::string> args;  // {a}: an existing file
  std::string why;
};

class NewUsageErrorTest : public ::testing::TestWithParam<UsageRow> {
 protected:
  qbt::TempDir dir;
};

TEST_P(NewUsageErrorTest, IsOneLineAndAPointerToHelp) {
  const std::string a = dir / "a.txt";
  qbt::WriteBytes(a, "ab");
  std::vector<std::string> args;
  for (const std::string& arg : GetParam().args) args.push_back(Fill(arg, {{"a", a}}));
  const Outcome outcome = RunInProcess(args);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quillbrook-cli: " + GetParam().why + "\nTry 'quillbrook-cli --help'.\n");
  EXPECT_EQ(outcome.status, cli::kExitTrouble);
  EXPECT_EQ(qbt::ReadBytes(a), "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Table, NewUsageErrorTest,
    ::testing::Values(
        UsageRow{"UnknownShortOption", {"count", "-x", "{a}", "ab"}, "unknown option '-x' for count"},
        UsageRow{"UnknownLongOption", {"count", "--frobnicate", "{a}", "ab"}, "unknown option '--frobnicate'"},
        UsageRow{"OptionWithAControl", {"count", "--\x1b[2J", "{a}", "ab"}, "unknown option '--\\x1b[2J'"},
        UsageRow{"InPlaceForCount", {"count", "--in-place", "{a}", "ab"}, "unknown option '--in-place' for count"},
        UsageRow{"RecursiveForPractice", {"practice", "-r", "{a}"}, "unknown option '-r' for practice"},
        UsageRow{"JobsZero", {"count", "-j", "0", "{a}", "ab"},
                 "-j takes a number of files at once from 1 to 1024, not '0'"},
        UsageRow{"JobsNotANumber", {"count", "-jx", "{a}", "ab"},
                 "-j takes a number of files at once from 1 to 1024, not 'x'"},
        UsageRow{"JobsTooMany", {"count", "--jobs=1025", "{a}", "ab"},
                 "-j takes a number of files at once from 1 to 1024, not '1025'"},
        UsageRow{"JobsWithoutNumber", {"count", "-j"}, "-j needs a number"},
        UsageRow{"JobsEmptyLong", {"count", "--jobs=", "{a}", "ab"}, "--jobs needs a number"},
        UsageRow{"EncodingUnknown", {"count", "-E", "latin1", "{a}", "ab"},
                 "unknown encoding 'latin1' (cp932, utf-8, utf-16le, utf-16be or auto)"},
        UsageRow{"EncodingWithoutName", {"count", "--encoding"}, "--encoding needs an encoding name"},
        UsageRow{"FlagWithAValue", {"count", "--recursive=yes", "{a}", "ab"}, "option '--recursive' takes no value"},
        UsageRow{"RecursiveReplaceWithoutInPlace", {"replace", "-r", "{a}", "{a}.out", "ab", "X"},
                 "replace -r needs --in-place"},
        UsageRow{"InPlaceWithoutTo", {"replace", "--in-place", "{a}", "ab"},
                 "replace --in-place takes FILE, FROM and TO"},
        UsageRow{"InPlaceOverStandardInput", {"replace", "--in-place", "-", "ab", "X"},
                 "replace --in-place cannot write over standard input ('-')"},
        UsageRow{"StandardInputTwice", {"count", "-", "-", "ab"}, "standard input ('-') may be named once"},
        UsageRow{"OptionsOnly", {"count", "-r", "--"}, "count takes FILE and TEXT"},
        UsageRow{"InvalidTextAfterOptions", {"count", "-j", "2", "{a}", "a\xff"}, "argument 5 is not valid UTF-8"},
        // Lists, totals and globs: count and replace --in-place only.
        UsageRow{"ListWithTwoPathReplace", {"replace", "-l", "{a}", "{a}.out", "ab", "X"},
                 "replace -l needs --in-place"},
        UsageRow{"ListLongWithTwoPathReplace", {"replace", "--files-with-matches", "{a}", "{a}.out", "ab", "X"},
                 "replace --files-with-matches needs --in-place"},
        UsageRow{"TotalWithTwoPathReplace", {"replace", "-E", "cp932", "--total", "{a}", "-", "ab", "X"},
                 "replace --total needs --in-place"},
        UsageRow{"IncludeWithTwoPathReplace", {"replace", "--include=*.txt", "{a}", "{a}.out", "ab", "X"},
                 "replace --include needs --in-place"},
        UsageRow{"ExcludeWithTwoPathReplace", {"replace", "--exclude", "*.txt", "{a}", "{a}.out", "ab", "X"},
                 "replace --exclude needs --in-place"},
        UsageRow{"ExcludeDirWithTwoPathReplace", {"replace", "--exclude-dir=x", "-l", "{a}", "{a}.out", "ab", "X"},
                 "replace --exclude-dir needs --in-place"},
        UsageRow{"RecursiveSaidFirstWithTwoPathReplace", {"replace", "-l", "-r", "{a}", "{a}.out", "ab", "X"},
                 "replace -r needs --in-place"},
        UsageRow{"ListForPractice", {"practice", "-l", "{a}"}, "unknown option '-l' for practice"},
        UsageRow{"TotalForPractice", {"practice", "--total", "{a}"}, "unknown option '--total' for practice"},
        UsageRow{"IncludeForPractice", {"practice", "--include=*", "{a}"}, "unknown option '--include' for practice"},
        UsageRow{"IncludeWithoutPattern", {"count", "--include"}, "--include needs a pattern"},
        UsageRow{"IncludeEmptyLong", {"count", "--include=", "{a}", "ab"}, "--include needs a pattern"},
        UsageRow{"ExcludeEmpty", {"count", "-r", "--exclude", "", "{a}", "ab"}, "--exclude needs a pattern"},
        UsageRow{"ExcludeDirEmpty", {"replace", "--in-place", "--exclude-dir=", "{a}", "ab", "X"},
                 "--exclude-dir needs a pattern"},
        UsageRow{"TotalWithAValue", {"count", "--total=yes", "{a}", "ab"}, "option '--total' takes no value"},
        UsageRow{"ListWithAValue", {"count", "--files-with-matches=1", "{a}", "ab"},
                 "option '--files-with-matches' takes no value"},
        // The codes of the long-only options spell no short one.
        UsageRow{"ControlAsShortOption", {"count", "-\x01", "{a}", "ab"}, "unknown option '-\\x01' for count"},
        UsageRow{"ExcludeDirPrefix", {"count", "--exclude-d=x", "{a}", "ab"}, "unknown option '--exclude-d=x'"}),
    [](const auto& info) { return info.param.name; });

TEST(Options, HelpListsEveryOptionAndEncoding) {
  const Outcome outcome = RunInProcess({"--help"});
  for (const char* text : {"-q, --quiet", "-r, --recursive", "-j, --jobs N", "--in-place", "-E, --encoding NAME",
                           "-l, --files-with-matches", "--total", "total:N", "--include GLOB", "--exclude GLOB",
                           "--exclude-dir GLOB", "cp932", "utf-8", "utf-16le", "utf-16be", "auto", " -- ", "PATH:RESULT",
                           "quillbrook-cli count [-r] [-l] [--total] [-j N] [-E NAME] [FILTER...] [--] FILE... TEXT\n",
                           "quillbrook-cli replace --in-place [-r] [-l] [--total] [-j N] [-E NAME] [FILTER...] [--] "
                           "FILE... FROM TO\n"}) {
    EXPECT_NE(outcome.out.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace quillbrook::cli_files_test
