// Count, replace and practice through the engine's public methods on real
// files in a temporary folder: what each does to the bytes, case by case,
// with both scan modes of a replace, and what every call leaves behind
// (nothing open, the file free for other programs, no temporary file).
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "support/engine_fixture.h"
#include "support/reference_model.h"
#include "support/same_bytes.h"
#include "support/test_support.h"
#include "support/text.h"

namespace {

constexpr std::size_t kPage = 4096;

using namespace std::string_literals;
namespace qbt = quillbrook::testing;
namespace model = quillbrook::model;
using qbt::EngineTest;
using qbt::kAlphabet;
using qbt::kScanModes;
using qbt::ModeName;
using qbt::ModeSuffix;
using qbt::PageSize;
using qbt::Repeat;
using qbt::ScanMode;
using qbt::ScanModeScope;
using qbt::TestTextWith;

// ---------------------------------------------------------------------------
// Count

struct CountCase {
  // Used as the test name's suffix by the instantiation's name generator, so it has to be a valid
  // gtest name: letters, digits and underscores only.
  std::string name;
  // Written to the file as they are, embedded zero bytes included, which is why rows with a zero
  // use the "s" literal.
  std::string bytes;
  std::string text;
  // Compared with GetHitCount's return, which carries a count here; the same return carries a
  // result code such as kCannotOpen elsewhere.
  std::int64_t expected;
};

// Built at run time because two rows depend on the system page size. With a 4096-byte page,
// twoPages holds "ab" at 4095..4096, across the boundary, and again at 8190..8191.
std::vector<CountCase> CountCases() {
  const std::size_t page = PageSize();
  std::string twoPages(2 * page, 'x');
  twoPages.replace(page - 1, 2, "ab");  // across the page boundary
  // This second hit ends at the file's last byte, and there is no zero byte anywhere, so the count
  // can only stop at the file's size.
  twoPages.replace(2 * page - 2, 2, "ab");
  // The first rows pin the counting rule. A hit resumes the scan behind itself, so "aaaa" gives 2
  // and "aaa" gives 1. The text ends at the first zero byte, so "\0abab" gives 0. An empty search
  // text counts nothing.
  return {
      {"TwoAInFourA", "aaaa", "aa", 2},
      {"TwoAInThreeA", "aaa", "aa", 1},
      {"CaseSensitive", "AB ab Ab aB ab", "ab", 2},
      {"ZeroByteEndsText", "ab\0ab"s, "ab", 1},
      {"OccurrenceAtVeryEnd", "xyzab", "ab", 1},
      {"FirstByteZero", "\0abab"s, "ab", 0},
      {"PatternLongerThanText", "ab", "abc", 0},
      {"EmptySearchText", "abc", "", 0},
      {"ExactlyOnePageNoZeroByte", std::string(page - 2, 'x') + "ab", "ab", 1},
      {"TwoPagesNoZeroByte", twoPages, "ab", 2},
      {"JapaneseSearchText", qbt::TestTextBytes(), "あい", 4},
      {"TestTextAb", qbt::TestTextBytes(), "ab", 21},
      {"TestTextBa", qbt::TestTextBytes(), "ba", 12},
      {"TestTextZa", qbt::TestTextBytes(), "za", 0},
  };
}

class CountTest : public EngineTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountTest, CountsOccurrencesInTheFileText) {
  const CountCase& c = GetParam();
  const std::string path = Write("count.txt", c.bytes);
  // The times are set before the capture, so ExpectUnchanged compares against a state a count must
  // not alter in any way, not just in its bytes.
  qbt::SetOldTimes(path);
  const qbt::FileState before = qbt::Capture(path);

  EXPECT_EQ(engine.GetHitCount(path, c.text), c.expected);

  qbt::ExpectUnchanged(before, path);
  // Checked after every row, so that a count also leaves the file released when it returns a
  // result code or zero.
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, CountTest, ::testing::ValuesIn(CountCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Replace

struct ReplaceCase {
  std::string name;
  std::string source;
  std::string from;
  std::string to;
  std::string output;
  // Positive values are occurrence counts, and each row's count matches the number of replaced
  // spots in its output.
  quillbrook::ResultCode result;
};

// In the ZeroByteEndsText rows, the output is the source's size plus the growth, with every byte
// from the first zero on written as zero. For example, "xab\0cdab" is 8 bytes and has one hit
// shrinking by 1, giving "xX" and five zeros, 7 bytes. The Japanese rows show texts converted
// before matching: "①" is written as the two bytes 0x87 0x40.
std::vector<ReplaceCase> ReplaceCases() {
  const std::size_t page = PageSize();
  return {
      {"TestTextAbToXyz", TestTextWith("ab"), "ab", "XYZ", TestTextWith("XYZ"), 21},
      {"TestTextAbToEmpty", TestTextWith("ab"), "ab", "", TestTextWith(""), 21},
      {"TestTextEqualLength", TestTextWith("ab"), "ab", "YZ", TestTextWith("YZ"), 21},
      {"OccurrencesOnlyToEmpty", "ababab", "ab", "", "", 3},
      {"TwoAToBInFourA", "aaaa", "aa", "b", "bb", 2},
      {"TwoAToBInThreeA", "aaa", "aa", "b", "ba", 1},
      {"ReplacementHoldsSearchText", "ab-ab", "ab", "abab", "abab-abab", 2},
      {"ZeroByteEndsText", "ab\0ab"s, "ab", "X", "X\0\0\0"s, 1},
      {"BytesBehindZeroBecomeZeros", "xab\0cdab"s, "ab", "X", "xX\0\0\0\0\0"s, 1},
      {"AtVeryStartAndEnd", "ab--ab", "ab", "<>", "<>--<>", 2},
      {"JapaneseReplacement", "ab-ab", "ab", "①", "\x87\x40-\x87\x40", 2},
      {"JapaneseSearchText", "\x82\xa0\x82\xa2\x82\xa4", "あい", "AI", "AI\x82\xa4", 1},
      {"ExactlyOnePageNoZeroByte", std::string(page - 2, 'x') + "ab", "ab", "Q", std::string(page - 2, 'x') + "Q",
       1},
  };
}

class ReplaceTest : public EngineTest, public ::testing::WithParamInterface<std::tuple<ReplaceCase, ScanMode>> {};

TEST_P(ReplaceTest, WritesTheReplacedText) {
  const ReplaceCase& c = std::get<0>(GetParam());
  // Every row runs once per scan mode, and the expected output is the same for both.
  const ScanModeScope mode(std::get<1>(GetParam()));
  const std::string source = Write("source.txt", c.source);
  const std::string output = dir / "output.txt";
  qbt::SetOldTimes(source);
  const qbt::FileState before = qbt::Capture(source);

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, c.to), c.result);

  // An assertion, because reading a missing output would give a second, misleading failure.
  ASSERT_TRUE(qbt::Exists(output));
  EXPECT_EQ(qbt::ReadBytes(output), c.output);
  // The source is only read, whichever scan mode ran.
  qbt::ExpectUnchanged(before, source);
  ExpectReleased(source);
  ExpectReleased(output);
  ExpectNoLeftovers();
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceTest,
                         ::testing::Combine(::testing::ValuesIn(ReplaceCases()), ::testing::ValuesIn(kScanModes)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + ModeSuffix(std::get<1>(info.param));
                         });

// The command line's own forms: in place and into a sink, every byte the
// replace does not touch is kept (those behind the text's first zero byte
// too), any number of occurrences is taken, and a sink that meets no
// occurrence gets the source unchanged. Both scan modes.
struct KeepingCase {
  std::string name;
  std::string source;
  // The expected bytes are the source with only the hits before the first zero byte replaced; what
  // follows that zero is copied untouched.
  std::string output;  // after "ab" -> "XYZ"
  std::int64_t result;
  // The offset of the source's first zero byte, or the file's size when it has none (NoZeroByte:
  // 5).
  std::uint64_t textEnd;
};

// Prints only the name, so a failure does not dump the 60000-byte source of the long row.
void PrintTo(const KeepingCase& c, std::ostream* os) { *os << c.name; }

std::vector<KeepingCase> KeepingCases() {
  // 30000 hits is above the 11600 that ReplaceTextInFile accepts, so this row shows these forms
  // have no such limit.
  const std::string many = Repeat("ab", 30000);
  return {
      {"ZeroByteInTheMiddle", "xab\0cdab"s, "xXYZ\0cdab"s, 1, 3},
      {"SeveralZeroBytes", "ab\0\0ab\0"s, "XYZ\0\0ab\0"s, 1, 2},
      {"NoZeroByte", "ab-ab", "XYZ-XYZ", 2, 5},
      {"ThirtyThousandThenAZeroByte", many + "\0ab"s, Repeat("XYZ", 30000) + "\0ab"s, 30000, many.size()},
      {"NothingBeforeTheZeroByte", "cd\0ab"s, "cd\0ab"s, 0, 2},
  };
}

class KeepingReplaceTest : public EngineTest,
                           public ::testing::WithParamInterface<std::tuple<KeepingCase, ScanMode>> {};

TEST_P(KeepingReplaceTest, InPlaceKeepsEveryByteItDoesNotReplace) {
  const KeepingCase& c = std::get<0>(GetParam());
  const ScanModeScope mode(std::get<1>(GetParam()));
  const std::string file = Write("file.txt", c.source);
  engine.SetOutputRules({true, true, false});
  EXPECT_EQ(engine.ReplaceTextInPlace(file, "ab", "XYZ"), c.result);
  EXPECT_TRUE(qbt::ReadBytes(file) == c.output) << "file differs";
  // The extent comes from the same call: textEnd is where the text stopped and size is the whole
  // file, so they differ only when a zero byte ends the text early.
  EXPECT_EQ(engine.LastTextExtent().textEnd, c.textEnd);
  EXPECT_EQ(engine.LastTextExtent().size, c.source.size());
  ExpectReleased(file);
  ExpectNoLeftovers();
}

TEST_P(KeepingReplaceTest, ASinkGetsTheWholeOutputOrTheSourceUnchanged) {
  const KeepingCase& c = std::get<0>(GetParam());
  const ScanModeScope mode(std::get<1>(GetParam()));
  const std::string file = Write("file.txt", c.source);
  engine.SetOutputRules({true, true, true});
  std::string handed;
  const quillbrook::ClsMemFile::PieceSink sink = [&handed](std::span<const quillbrook::output::Piece> pieces) {
    for (const quillbrook::output::Piece& piece : pieces) {
      // A piece with null data stands for that many zero bytes, so the sink expands it to rebuild
      // the exact output.
      handed += piece.data ? std::string(piece.data, piece.size) : std::string(piece.size, '\0');
    }
    return true;
  };
  EXPECT_EQ(engine.ReplaceTextInto(file, "ab", "XYZ", sink), c.result);
  EXPECT_TRUE(handed == c.output) << "handed on differs";
  // Handing pieces to a sink never writes the file itself.
  EXPECT_EQ(qbt::ReadBytes(file), c.source);
  // The same bytes from memory, as a pipe gives them.
  handed.clear();
  // No file is involved here, yet the result and the pieces must match the file form byte for
  // byte.
  EXPECT_EQ(engine.ReplaceTextOfInto(c.source, "ab", "XYZ", sink), c.result);
  EXPECT_TRUE(handed == c.output) << "handed on from memory differs";
  ExpectReleased(file);
}

INSTANTIATE_TEST_SUITE_P(Table, KeepingReplaceTest,
                         ::testing::Combine(::testing::ValuesIn(KeepingCases()), ::testing::ValuesIn(kScanModes)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + ModeSuffix(std::get<1>(info.param));
                         });

// A count says where its text ended, found in the same pass.
TEST_F(EngineTest, ACountSaysWhereItsTextEnded) {
  const std::string file = Write("file.txt", "ab ab\0ab"s);
  // The third "ab" lies behind the zero at offset 5, so only two are counted, while size still
  // reports all 8 bytes.
  EXPECT_EQ(engine.GetHitCount(file, "ab"), 2);
  EXPECT_EQ(engine.LastTextExtent().textEnd, 5u);
  EXPECT_EQ(engine.LastTextExtent().size, 8u);
  // EndsEarly holds because textEnd (5) is below size (8). The whole.txt file without a zero gives
  // false.
  EXPECT_TRUE(engine.LastTextExtent().EndsEarly());
  const std::string whole = Write("whole.txt", "ab ab");
  EXPECT_EQ(engine.GetHitCount(whole, "ab"), 2);
  EXPECT_FALSE(engine.LastTextExtent().EndsEarly());
}

TEST_F(EngineTest, ReplaceTakesExactlyElevenThousandSixHundredOccurrences) {
  // 11600 copies of "ab" are 23200 bytes, and each is replaced by one byte, so the output is 11600
  // bytes.
  const std::string source = Write("source.txt", Repeat("ab", 11600));
  const std::string output = dir / "output.txt";
  for (const ScanMode mode : kScanModes) {
    SCOPED_TRACE(ModeName(mode));
    const ScanModeScope scope(mode);
    // Both modes write the same output file, so the second pass also replaces an existing output.
    EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "c"), 11600);
    EXPECT_EQ(qbt::ReadBytes(output), std::string(11600, 'c'));
    ExpectReleased(source);
  }
}

// A replace that writes nothing leaves a missing output missing and an
// existing one as it was: one occurrence more than the limit, and none.
TEST_F(EngineTest, ReplaceThatWritesNothingTouchesNoOutput) {
  const struct {
    const char* name;
    std::string source;
    const char* from;
    quillbrook::ResultCode expected;
  } cases[] = {
      {"one more than 11600", Repeat("ab", 11601), "ab", quillbrook::kTooManyHits},
      {"not found", qbt::TestTextBytes(), "za", quillbrook::kNotFound},
  };
  for (const ScanMode mode : kScanModes) {
    const ScanModeScope scope(mode);
    for (const auto& c : cases) {
      const std::string source = Write("source.txt", c.source);
      // Both a missing output and an existing one are tried for each case, since "touches nothing"
      // means no creation in the first case and no change of bytes or times in the second.
      for (const bool existing : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (existing ? ", existing output, " : ", no output, ") + ModeName(mode));
        const std::string output = dir / (existing ? "existing.txt" : "none.txt");
        if (existing) {
          qbt::WriteBytes(output, "previous output");
          qbt::SetOldTimes(output);
        }
        // Captured even when the file does not exist, so ExpectUnchanged also shows the output was
        // not created.
        const qbt::FileState before = qbt::Capture(output);

        EXPECT_EQ(engine.ReplaceTextInFile(source, output, c.from, "c"), c.expected);

        qbt::ExpectUnchanged(before, output);
        ExpectReleased(source);
      }
    }
  }
  ExpectNoLeftovers();
}

// What the scan finds is the result before any fault of the output: with no
// occurrence, or too many, nothing is written, so an output that cannot be
// written is never tried (as when the scan runs first) and is not reported.
TEST_F(EngineTest, ScanResultComesBeforeTheOutputsFault) {
  const struct {
    const char* name;
    std::string source;
    quillbrook::ResultCode expected;
  } cases[] = {
      {"one more than 11600", Repeat("ab", 11601), quillbrook::kTooManyHits},
      {"not found", Repeat("xy", 5000), quillbrook::kNotFound},
  };
  for (const ScanMode mode : kScanModes) {
    const ScanModeScope scope(mode);
    for (const auto& c : cases) {
      const std::string source = Write("source.txt", c.source);
      // The output is the source itself, and then a folder.
      for (const std::string& output : {source, dir.path()}) {
        SCOPED_TRACE(std::string(c.name) + ", output " + output + ", " + ModeName(mode));
        EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "c"), c.expected);
        EXPECT_EQ(qbt::ReadBytes(source), c.source);
        ExpectReleased(source);
      }
    }
  }
  // Only the source remains, so no output, temporary or partial file was made in any round.
  EXPECT_EQ(qbt::Listing(dir.path()), std::vector<std::string>{"source.txt"});
}

TEST_F(EngineTest, ReplaceOverwritesALongerOutputCompletely) {
  const std::string source = Write("source.txt", "ab ab");
  const std::string output = Write("output.txt", std::string(3 * PageSize(), 'Z'));

  // The 12288-byte output ends up 3 bytes long, so the old bytes beyond the new end are cut off
  // rather than left behind.
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
}

TEST_F(EngineTest, ReplaceReadsAReadOnlySource) {
  const std::string source = Write("source.txt", "ab ab");
  ASSERT_TRUE(qbt::MakeReadOnly(source));
  const std::string output = dir / "output.txt";

  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "X"), 2);
  EXPECT_EQ(qbt::ReadBytes(output), "X X");
}

TEST_F(EngineTest, OneObjectServesManyCalls) {
  const std::string path = Write("file.txt", std::string(kAlphabet) + " ab");
  const std::string output = dir / "output.txt";

  // A failed open leaves the object usable for the calls that follow.
  EXPECT_EQ(engine.GetHitCount(dir / "missing.txt", "ab"), quillbrook::kCannotOpen);
  EXPECT_EQ(engine.GetHitCount(path, "ab"), 1);
  EXPECT_EQ(engine.ReplaceTextInFile(path, output, "ab", "cd"), 1);
  EXPECT_EQ(engine.Practice(path, "012"), quillbrook::kPracticeDone);
  // The practice edits only the first 27 bytes here; the trailing " ab" is kept.
  EXPECT_EQ(qbt::ReadBytes(path), "012\0EfghijkLMN@@@@\0TUVWXYZ ab"s);
  EXPECT_EQ(engine.GetHitCount(path, "012"), 1);
  // The earlier replace's output still holds the pre-practice text, so it was written to its own
  // file and was not affected by the later edit of the source.
  EXPECT_EQ(qbt::ReadBytes(output), std::string(kAlphabet) + " cd");
  ExpectReleased(path);
}

// File names are UTF-8 on every platform: names with characters that code
// page 932 lacks (accents, Hangul, an emoji beyond the BMP) work for every
// method, for the source and for the output.
TEST_F(EngineTest, NamesOutsideTheCodePageWork) {
  // The escaped bytes are UTF-8, kept as escapes so the file name stays exact in any editor.
  const std::string source = Write("source-caf\xc3\xa9-\xed\x95\x9c-\xf0\x9f\x98\x80.txt", std::string(kAlphabet) + " ab");
  const std::string output = dir / "output-\xc3\xbc-\xe6\xbc\xa2.txt";

  EXPECT_EQ(engine.GetHitCount(source, "ab"), 1);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "ab", "cd"), 1);
  EXPECT_EQ(qbt::ReadBytes(output), std::string(kAlphabet) + " cd");
  EXPECT_EQ(engine.Practice(source, "012"), quillbrook::kPracticeDone);
  EXPECT_EQ(qbt::ReadBytes(source), "012\0EfghijkLMN@@@@\0TUVWXYZ ab"s);
  ExpectReleased(source);
  ExpectReleased(output);
  ExpectNoLeftovers();
}

// ---------------------------------------------------------------------------
// Practice

struct PracticeCase {
  std::string name;
  std::string before;
  std::string head;
  std::string after;
};

// Read together, the rows show the edit. The head is written at offset 0 and followed by a zero
// byte. The first "FGHIJK" that lies wholly after that zero and before the source's first zero
// byte is lowercased. Offsets 14..17 become '@' and offset 18 becomes a zero byte. Every write is
// clipped at the file's end, so "A" becomes "0".
std::vector<PracticeCase> PracticeCases() {
  const std::string alphabet(kAlphabet);
  const std::string dots15(15, '.');
  // Checks on the rule: in PatternCutByHead, "FGHIJK" at offset 2 overlaps the head and stays
  // upper case. In ZeroBetweenHeadAndPattern, the one at 19 sits behind the source's zero at 5 and
  // also stays. In PatternAtOffsetTen, the '@' bytes overwrite the lowercased "jk".
  return {
      {"Alphabet", alphabet, "012", "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"SecondRun", "012\0EfghijkLMN@@@@\0TUVWXYZ"s, "012", "012\0EfghijkLMN@@@@\0TUVWXYZ"s},
      {"EmptyHead", alphabet, "", "\0BCDEfghijkLMN@@@@\0TUVWXYZ"s},
      {"EmptyHeadPatternAtOffsetOne", "AFGHIJKLMNOPQRSTUVW", "", "\0fghijkLMNOPQR@@@@\0"s},
      {"SevenCharacterHead", alphabet, "0123456", "0123456\0IJKLMN@@@@\0TUVWXYZ"s},
      {"JapaneseHead", alphabet, "あい", "\x82\xa0\x82\xa2\0fghijkLMN@@@@\0TUVWXYZ"s},
      {"PatternRightBehindHead", "ABCDFGHIJKLMNOPQRSTU", "012", "012\0fghijkLMNO@@@@\0U"s},
      {"PatternCutByHead", "ABFGHIJKLMNOPQRSTUVW", "012", "012\0HIJKLMNOPQ@@@@\0W"s},
      {"LoneFAndFirstFiveBeforePattern", "ABCDF.FGHIJ........FGHIJKZ", "012", "012\0F.FGHIJ...@@@@\0fghijkZ"s},
      {"FirstFiveRunningIntoPattern", "ABCD" + dots15 + "FGHIJFGHIJKZ", "012",
       "012\0"s + std::string(10, '.') + "@@@@\0FGHIJfghijkZ"s},
      {"PatternCutByFileEnd", "ABCD" + dots15 + "FGHIJ", "012", "012\0"s + std::string(10, '.') + "@@@@\0FGHIJ"s},
      {"LowerCaseOnly", "abcdefghijklmnopqrstuvwxyz", "012", "012\0efghijklmn@@@@\0tuvwxyz"s},
      {"ZeroBetweenHeadAndPattern", "ABCDE\0GHIJKLMNOPQRSFGHIJKZ"s, "012", "012\0E\0GHIJKLMN@@@@\0FGHIJKZ"s},
      {"PatternAtOffsetTen", "ABCD......FGHIJKQRSTUVWXYZ", "012", "012\0......fghi@@@@\0TUVWXYZ"s},
      {"OneByteFile", "A", "012", "0"},
      {"FiveByteFile", "ABCDE", "012", "012\0E"s},
      {"SixteenByteFile", "ABCDEFGHIJKLMNOP", "012", "012\0EfghijkLMN@@"s},
      {"EighteenByteFile", "ABCDEFGHIJKLMNOPQR", "012", "012\0EfghijkLMN@@@@"s},
      {"HeadLongerThanFile", "ABC", "0123456", "012"},
  };
}

class PracticeTest : public EngineTest, public ::testing::WithParamInterface<PracticeCase> {};

TEST_P(PracticeTest, EditsTheFileInPlace) {
  const PracticeCase& c = GetParam();
  // This guards the table itself: a row whose sizes differ would be a mistake in the row, not in
  // the engine.
  ASSERT_EQ(c.before.size(), c.after.size()) << "a practice never changes the file's size";
  const std::string path = Write("practice.txt", c.before);

  EXPECT_EQ(engine.Practice(path, c.head), quillbrook::kPracticeDone);

  EXPECT_EQ(qbt::ReadBytes(path), c.after);
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, PracticeTest, ::testing::ValuesIn(PracticeCases()),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Sizes at page edges, with a hit ending at the very last byte. On POSIX the
// mapping guard puts an inaccessible page behind every view, so a read past
// the file's last byte faults instead of passing.

class PageEdge : public ::testing::TestWithParam<std::tuple<std::size_t, std::string>> {};

TEST_P(PageEdge, CountsAndReplacesTheHitAtTheLastByte) {
  const auto& [size, pattern] = GetParam();
  // Digits gives the bytes '0' + i % 10. None of the patterns contains a digit, so hits occur only
  // where they are placed.
  std::string text = qbt::Digits(size);
  qbt::PlaceAt(text, 0, pattern);
  // This places the pattern so that it straddles or touches offset 4096. "needle" starts at 4092
  // and covers 4092..4097. "Z" lands on 4095, the first page's last byte. The guard skips sizes
  // too small to hold the copy.
  if (size >= kPage + pattern.size()) qbt::PlaceAt(text, kPage - pattern.size() / 2 - 1, pattern);  // across the page edge
  qbt::PlaceAt(text, size - pattern.size(), pattern);
  // With no zero byte the text runs to the very last byte, so the reference model and the engine
  // scan the same extent.
  ASSERT_EQ(text.find('\0'), std::string::npos);

  qbt::TempDir dir;
  const std::string source = dir / "edge.txt";
  const std::string output = dir / "out.txt";
  qbt::WriteBytes(source, text);
  quillbrook::ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(source, pattern), model::Count(text, pattern));
  const std::string replacement = "<replaced>";
  const model::ReplaceOutcome expected = model::Replace(text, pattern, replacement);
  // This ensures the comparison below covers a real write, not a result code both sides happen to
  // share.
  ASSERT_GT(expected.result, 0);
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, pattern, replacement), expected.result);
  const std::string written = qbt::ReadBytes(output);
  EXPECT_TRUE(qbt::SameBytes(written, expected.output));
  // The last hit ends at the file's final byte, so the output must end with its replacement.
  EXPECT_TRUE(written.ends_with(replacement));
}

// Each size is one below, at or one above the end of one or two pages, and each is tried with
// patterns of 1, 6 and 40 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, PageEdge,
    ::testing::Combine(::testing::Values(kPage - 1, kPage, kPage + 1, 2 * kPage - 1, 2 * kPage, 2 * kPage + 1),
                       ::testing::Values(std::string("Z"), std::string("needle"),
                                         std::string("a-forty-byte-pattern-with-no-digits-in-i"))),
    [](const auto& info) {
      // This builds names such as "Size4097_Pattern6", since the pattern itself may hold
      // characters a test name cannot.
      return "Size" + std::to_string(std::get<0>(info.param)) + "_Pattern" +
             std::to_string(std::get<1>(info.param).size());
    });

}  // namespace
