// Code page 932 in the texts: occurrences begin only where a character
// begins; a text with a character the code page cannot hold is refused
// before any file is opened; the code page's deliberate mappings find and
// write what Windows wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "support/engine_fixture.h"
#include "support/test_support.h"
#include "support/text.h"

namespace {

using namespace std::string_literals;
namespace qbt = quillbrook::testing;
using quillbrook::ClsMemFile;
using qbt::EngineTest;

// ---------------------------------------------------------------------------
// Code page 932 character boundaries: count, replace and practice try
// occurrences only where a character begins (a lead byte 81-9F or E0-FC and
// the byte after it are one character), exact bytes in and out.

using qbt::Operation;

struct CharacterCase {
  std::string name;
  Operation op;
  std::string bytes;  // the file
  std::string text;   // search text (count, replace) or head (practice)
  std::string to;     // replacement text
  std::int64_t result;
  std::string after;  // replace: the output; count and practice: the file afterwards
};

std::vector<CharacterCase> CharacterCases() {
  using Op = Operation;
  const std::string katakanaKanji = "\x83\x41\x83\x5c\x95\x5c";  // アソ表: 83 41 | 83 5C | 95 5C
  const std::string path = "C:\\\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67";  // C:\表示\ソフト
  const std::string oddRun = "x\x81\x81\x81" "AyA";  // x | 81 81 | 81 41 | y | A
  const std::string practiceBehindLead = "ABCD\x83" "FGHIJK" + std::string(10, '.') + "FGHIJKZZ";
  return {
      {"CountLetterIsSecondByteOfKatakana", Op::kCount, katakanaKanji, "A", "", 0, katakanaKanji},
      {"CountBackslashAfterKanji", Op::kCount, path, "\\", "", 2, path},
      {"CountPatternStraddlingTwoCharacters", Op::kCount, "\x95\x5c" "a", "\\a", "", 0, "\x95\x5c" "a"},
      {"CountAfterOddRunOfLeadBytes", Op::kCount, oddRun, "A", "", 1, oddRun},
      {"CountAfterEvenRunOfLeadBytes", Op::kCount, "x\x81\x81" "AyA", "A", "", 2, "x\x81\x81" "AyA"},
      {"CountAtVeryStartAndEnd", Op::kCount, "\x95\x5c" "x\x95\x5c", "表", "", 2, "\x95\x5c" "x\x95\x5c"},
      {"CountLeadByteIsLastByte", Op::kCount, "ab\x82", "b", "", 1, "ab\x82"},
      {"CountTestTextAbStays", Op::kCount, qbt::TestTextBytes(), "ab", "", 21, qbt::TestTextBytes()},
      {"ReplaceLetterIsSecondByteOfKatakana", Op::kReplace, katakanaKanji + "A", "A", "B", 1,
       katakanaKanji + "B"},
      {"ReplaceOnlyRealBackslashes", Op::kReplace, path, "\\", "/", 2,
       "C:/\x95\x5c\x8e\xa6/\x83\x5c\x83\x74\x83\x67"},
      {"ReplaceAfterOddRunOfLeadBytes", Op::kReplace, oddRun, "A", "B", 1, "x\x81\x81\x81" "AyB"},
      {"ReplaceAtVeryStartAndEnd", Op::kReplace, "\x95\x5c" "x\x95\x5c", "表", "_", 2, "_x_"},
      {"ReplaceBesideLeadByteThatIsLastByte", Op::kReplace, "ab\x82", "b", "c", 1, "ac\x82"},
      {"PracticeSkipsPatternInsideCharacter", Op::kPractice, practiceBehindLead, "012", "", quillbrook::kPracticeDone,
       "012\0\x83" "FGHIJK...@@@@\0..fghijkZZ"s},
      {"PracticeAfterKana", Op::kPractice, "ABCD\x82\xa0" "FGHIJKLMNOPQRSTU", "012", "", quillbrook::kPracticeDone,
       "012\0\x82\xa0" "fghijkLM@@@@\0STU"s},
      {"PracticeByteBehindHeadStartsCharacter", Op::kPractice, "ABC\x83" "FGHIJKLMNOPQRSTU", "012", "",
       quillbrook::kPracticeDone, "012\0fghijkLMNO@@@@\0U"s},
  };
}

class CharacterBoundaryTest : public EngineTest, public ::testing::WithParamInterface<CharacterCase> {};

TEST_P(CharacterBoundaryTest, OccurrencesBeginOnlyAtCharacters) {
  const CharacterCase& c = GetParam();
  const std::string path = Write("source.txt", c.bytes);
  switch (c.op) {
    case Operation::kCount:
      EXPECT_EQ(engine.GetHitCount(path, c.text), c.result);
      EXPECT_EQ(qbt::ReadBytes(path), c.after);
      break;
    case Operation::kReplace: {
      const std::string output = dir / "output.txt";
      EXPECT_EQ(engine.ReplaceTextInFile(path, output, c.text, c.to), c.result);
      EXPECT_EQ(qbt::ReadBytes(output), c.after);
      EXPECT_EQ(qbt::ReadBytes(path), c.bytes);
      ExpectReleased(output);
      break;
    }
    case Operation::kPractice:
      ASSERT_EQ(c.bytes.size(), c.after.size()) << "a practice never changes the file's size";
      EXPECT_EQ(engine.Practice(path, c.text), c.result);
      EXPECT_EQ(qbt::ReadBytes(path), c.after);
      break;
  }
  ExpectReleased(path);
}

INSTANTIATE_TEST_SUITE_P(Table, CharacterBoundaryTest, ::testing::ValuesIn(CharacterCases()),
                         [](const auto& info) { return info.param.name; });


// ---------------------------------------------------------------------------
// A text with a character that code page 932 cannot hold is refused before
// any file is opened: it is never searched for or written as "?". The source
// holds question marks (where the fault showed: every "?" counted) and is
// there, missing, or held by another program; the answer is the refusal each
// time, so no open was tried. No file is created, changed or left open.

struct RefusedCall {
  std::string name;
  Operation op;
  qbt::OperationTexts texts;
};

enum class SourceState { kPresent, kMissing, kHeld };

struct SourceRow {
  std::string name;
  SourceState state;
};

void PrintTo(const RefusedCall& c, std::ostream* os) { *os << c.name; }
void PrintTo(const SourceRow& r, std::ostream* os) { *os << r.name; }

std::vector<RefusedCall> RefusedCalls() {
  const auto count = [](std::string text) { return qbt::OperationTexts{text, "", ""}; };
  const auto replace = [](std::string from, std::string to) { return qbt::OperationTexts{from, to, ""}; };
  const auto practice = [](std::string head) { return qbt::OperationTexts{"", "", head}; };
  return {
      {"CountEmoji", Operation::kCount, count("\U0001F600")},
      {"CountEmojiBetweenLetters", Operation::kCount, count("a\U0001F600b")},
      {"CountEmojiBetweenKana", Operation::kCount, count("\u3042\U0001F600\u3042")},
      {"CountTwoEmoji", Operation::kCount, count("\U0001F600\U0001F389")},
      {"CountEuroAfterKana", Operation::kCount, count("\u3042\u20AC")},
      {"CountAccentedLetter", Operation::kCount, count("\u00E9")},
      {"ReplaceSearchEuro", Operation::kReplace, replace("\u20AC", "EUR")},
      {"ReplaceSearchHangul", Operation::kReplace, replace("\uD55C", "k")},
      {"ReplacementEmoji", Operation::kReplace, replace("?", "\U0001F600")},
      {"ReplacementEmojiThenKana", Operation::kReplace, replace("b", "\U0001F600\u3042")},
      {"ReplacementLoneSurrogate", Operation::kReplace, replace("?", "\xed\xa0\x80")},
      {"PracticeHeadEmoji", Operation::kPractice, practice("\U0001F600")},
      {"PracticeHeadKanjiBeyondTheBmp", Operation::kPractice, practice("0\U00020BB7")},
  };
}

class RefusedTextTest : public ::testing::TestWithParam<std::tuple<RefusedCall, SourceRow>> {
 protected:
  qbt::TempDir dir;
};

TEST_P(RefusedTextTest, IsRefusedBeforeAnyFileIsOpened) {
  const auto& [call, row] = GetParam();
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  const std::string questionMarks = "what? why? ABCDEFGHIJKLMNOPQRSTUVWXYZ?";
  if (row.state != SourceState::kMissing) qbt::WriteBytes(source, questionMarks);
  qbt::WriteBytes(output, "previous output");
  qbt::SetOldTimes(output);
  if (row.state != SourceState::kMissing) qbt::SetOldTimes(source);
  std::unique_ptr<qbt::LockHolder> holder;
  if (row.state == SourceState::kHeld) {
    holder = std::make_unique<qbt::LockHolder>(source);
    ASSERT_TRUE(holder->holding());
  }
  const qbt::FileState sourceBefore = qbt::Capture(source);
  const qbt::FileState outputBefore = qbt::Capture(output);
  const std::vector<std::string> listing = qbt::Listing(dir.path());

  ClsMemFile engine;
  EXPECT_EQ(qbt::Call(engine, call.op, source, output, call.texts), quillbrook::kTextOutsideCodePage);

  EXPECT_TRUE(engine.IsClosed());
  EXPECT_EQ(engine.LastFailure(), quillbrook::FailureReason::kNone);
  qbt::ExpectUnchanged(sourceBefore, source);
  qbt::ExpectUnchanged(outputBefore, output);
  EXPECT_EQ(qbt::Listing(dir.path()), listing) << "nothing created or removed";
  holder.reset();
  if (row.state != SourceState::kMissing) {
    EXPECT_TRUE(qbt::FreeToHold(source));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedTextTest,
                         ::testing::Combine(::testing::ValuesIn(RefusedCalls()),
                                            ::testing::Values(SourceRow{"Present", SourceState::kPresent},
                                                              SourceRow{"Missing", SourceState::kMissing},
                                                              SourceRow{"Held", SourceState::kHeld})),
                         [](const auto& info) { return std::get<0>(info.param).name + std::get<1>(info.param).name; });

// The deliberate mappings are no loss: what an input method on Linux types
// finds, and writes, what Windows wrote for the full-width form.
TEST(HeldText, JisFormsFindAndWriteTheWindowsCodes) {
  qbt::TempDir dir;
  const std::string source = dir / "source.txt";
  const std::string output = dir / "output.txt";
  // FULLWIDTH TILDE and FULLWIDTH HYPHEN-MINUS as Windows writes them.
  qbt::WriteBytes(source, "1\x81\x60" "2 \x81\x7C" "3");
  ClsMemFile engine;
  EXPECT_EQ(engine.GetHitCount(source, "\u301C"), 1);  // WAVE DASH
  EXPECT_EQ(engine.GetHitCount(source, "\u2212"), 1);  // MINUS SIGN
  EXPECT_EQ(engine.ReplaceTextInFile(source, output, "\u2212", "\u301C"), 1);
  EXPECT_EQ(qbt::ReadBytes(output), "1\x81\x60" "2 \x81\x60" "3");
}

}  // namespace
