// The conversion between UTF-8 and code page 932, both ways: which bytes each
// character becomes, which characters the code page lacks (each a loss that
// the conversion reports), malformed input, a converter that cannot be
// loaded, and the UTF-8 check the command line relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/seams.h"
#include "codepage/codepage.h"
#include "codepage/utf8_text.h"

namespace {

using namespace std::string_literals;
namespace codepage = quillbrook::codepage;
namespace seams = quillbrook::seams;

struct ConversionCase {
  std::string name;
  std::string utf8;
  std::string ansi;
};

auto CaseName = [](const auto& info) { return info.param.name; };

// The text's bytes in the code page and the first character it lacks.
struct Converted {
  std::optional<std::string> ansi;
  std::optional<codepage::Unheld> unheld;
};

Converted ConvertWithLoss(std::string_view utf8) {
  codepage::AnsiCodePage converter;
  Converted converted;
  converted.ansi = converter.ToAnsi(utf8, &converted.unheld);
  return converted;
}

// Characters that convert both ways to the same bytes, with nothing lost.
class RoundTripTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTripTest, ConvertsBothWays) {
  const ConversionCase& c = GetParam();
  const Converted converted = ConvertWithLoss(c.utf8);
  EXPECT_EQ(converted.ansi, c.ansi);
  EXPECT_FALSE(converted.unheld.has_value());
  EXPECT_EQ(codepage::FromAnsi(c.ansi), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoundTripTest,
    ::testing::Values(
        ConversionCase{"Empty", "", ""},
        ConversionCase{"Ascii", "Hello, world! 0-9 ~{}", "Hello, world! 0-9 ~{}"},
        ConversionCase{"Backslash", "C:\\dir\\", "C:\\dir\\"},
        ConversionCase{"Hiragana", "あいうえお", "\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8"},
        ConversionCase{"Katakana", "アイウ", "\x83\x41\x83\x43\x83\x45"},
        ConversionCase{"HalfWidthKatakana", "ｱｲｳ", "\xb1\xb2\xb3"},
        ConversionCase{"Kanji", "漢字", "\x8a\xbf\x8e\x9a"},
        ConversionCase{"CircledDigitOne", "①", "\x87\x40"},
        ConversionCase{"FullWidthTilde", "～", "\x81\x60"},
        ConversionCase{"FullWidthMS", "ＭＳ", "\x82\x6c\x82\x72"},
        ConversionCase{"TrailByteIsBackslash", "ソ表", "\x83\x5c\x95\x5c"},
        ConversionCase{"ZeroBytes", "a\0あ\0"s, "a\0\x82\xa0\0"s},
        ConversionCase{"Mixed", "ab①漢x", "ab\x87\x40\x8a\xbf" "x"}),
    CaseName);

// The deliberate mappings: a character that the Windows code page has only
// in another form gives the bytes Windows writes for that form, and is no
// loss. What an input method on Linux types must find what Windows wrote.
struct MappingCase {
  std::string name;
  std::string utf8;     // the character typed
  std::string ansi;     // the bytes it gives
  std::string backTo;   // the character those bytes read back as
};

class DeliberateMappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(DeliberateMappingTest, GivesTheWindowsBytesAndLosesNothing) {
  const MappingCase& c = GetParam();
  const Converted converted = ConvertWithLoss(c.utf8);
  EXPECT_EQ(converted.ansi, c.ansi);
  EXPECT_FALSE(converted.unheld.has_value());
  EXPECT_EQ(codepage::FromAnsi(c.ansi), c.backTo);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeliberateMappingTest,
    ::testing::Values(
        MappingCase{"WaveDash", "\u301C", "\x81\x60", "\uFF5E"},
        MappingCase{"FullWidthTilde", "\uFF5E", "\x81\x60", "\uFF5E"},
        MappingCase{"MinusSign", "\u2212", "\x81\x7C", "\uFF0D"},
        MappingCase{"FullWidthHyphenMinus", "\uFF0D", "\x81\x7C", "\uFF0D"},
        MappingCase{"DoubleVerticalLine", "\u2016", "\x81\x61", "\u2225"},
        MappingCase{"ParallelTo", "\u2225", "\x81\x61", "\u2225"},
        MappingCase{"CentSign", "\u00A2", "\x81\x91", "\uFFE0"},
        MappingCase{"FullWidthCentSign", "\uFFE0", "\x81\x91", "\uFFE0"},
        MappingCase{"PoundSign", "\u00A3", "\x81\x92", "\uFFE1"},
        MappingCase{"FullWidthPoundSign", "\uFFE1", "\x81\x92", "\uFFE1"},
        MappingCase{"NotSign", "\u00AC", "\x81\xCA", "\uFFE2"},
        MappingCase{"FullWidthNotSign", "\uFFE2", "\x81\xCA", "\uFFE2"},
        MappingCase{"YenSignIsTheBackslashByte", "\u00A5" "100", "\x5C" "100", "\\100"},
        MappingCase{"OverlineIsTheTildeByte", "\u203E", "\x7E", "~"},
        MappingCase{"EmDash", "\u2014", "\x81\x5C", "\u2015"},
        MappingCase{"HorizontalBar", "\u2015", "\x81\x5C", "\u2015"}),
    CaseName);

// Losses: a character the code page lacks becomes "?" as one unit, the rest
// goes on, and the conversion names the first such character: where it
// starts, how many bytes it takes and its code point. A look-alike is never
// substituted (é is not e). Malformed UTF-8 is lost one byte at a time.
struct LossCase {
  std::string name;
  std::string utf8;
  std::string ansi;
  codepage::Unheld first;
};

class LossTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(LossTest, BecomesQuestionMarksAndNamesTheFirstCharacterLost) {
  const LossCase& c = GetParam();
  const Converted converted = ConvertWithLoss(c.utf8);
  EXPECT_EQ(converted.ansi, c.ansi);
  ASSERT_TRUE(converted.unheld.has_value());
  EXPECT_EQ(converted.unheld->offset, c.first.offset);
  EXPECT_EQ(converted.unheld->length, c.first.length);
  EXPECT_EQ(converted.unheld->codePoint, c.first.codePoint);
}

constexpr std::uint32_t kNone = codepage::kNoCodePoint;

INSTANTIATE_TEST_SUITE_P(
    Table, LossTest,
    ::testing::Values(
        LossCase{"Emoji", "a\U0001F600b", "a?b", {1, 4, 0x1F600}},
        LossCase{"KanjiBeyondTheBmp", "\U00020BB7野家", "?\x96\xec\x89\xc6", {0, 4, 0x20BB7}},
        LossCase{"EuroSign", "5\u20AC", "5?", {1, 3, 0x20AC}},
        LossCase{"AccentedLatinIsNoLookAlike", "caf\u00E9", "caf?", {3, 2, 0xE9}},
        LossCase{"CopyrightSign", "\u00A9", "?", {0, 2, 0xA9}},
        LossCase{"GuillemetIsNoMuchLessThan", "\u00AB", "?", {0, 2, 0xAB}},
        LossCase{"Hangul", "\uD55C\u3042", "?\x82\xa0", {0, 3, 0xD55C}},
        LossCase{"OnlyTheFirstIsNamed", "\u3042\u20AC\U0001F600", "\x82\xa0??", {3, 3, 0x20AC}},
        // A lone surrogate, as a wide command line can carry one: three bytes
        // that are no UTF-8, each lost, and the surrogate named.
        LossCase{"LoneSurrogate", "\xed\xa0\x80" "a", "???a", {0, 3, 0xD800}},
        LossCase{"StrayByte", "a\xff" "b", "a?b", {1, 1, kNone}},
        LossCase{"LoneContinuationBytes", "\x80\x80" "a", "??a", {0, 1, kNone}},
        LossCase{"TruncatedTwoByteAtEnd", "a\xc3", "a?", {1, 1, kNone}},
        LossCase{"TruncatedThreeByteBeforeAscii", "\xe3\x81" "a", "??a", {0, 1, kNone}},
        LossCase{"TruncatedThreeByteBeforeKana", "\xe3\x81\xe3\x81\x82", "??\x82\xa0", {0, 1, kNone}},
        LossCase{"OverlongSlash", "\xc0\xaf", "??", {0, 1, kNone}},
        LossCase{"OverlongThreeByte", "\xe0\x80\xaf" "a", "???a", {0, 1, kNone}},
        LossCase{"BeyondU10FFFF", "\xf4\x90\x80\x80" "a", "????a", {0, 1, kNone}},
        LossCase{"MalformedThenJapanese", "\xff\u6F22\u5B57", "?\x8a\xbf\x8e\x9a", {0, 1, kNone}}),
    CaseName);

// A converter that cannot be loaded converts nothing, in either direction,
// and says why; there is no fallback to ASCII.
TEST(CodePage, AConverterThatCannotBeLoadedConvertsNothing) {
  const std::error_code tooMany(EMFILE, std::generic_category());
  std::optional<seams::ScopedSeam<std::error_code>> noConverter;
  noConverter.emplace(&seams::Table::codePageLoadFailure, tooMany);
  codepage::AnsiCodePage converter;
  std::optional<codepage::Unheld> unheld = codepage::Unheld{};
  const std::optional<std::string> ansi = converter.ToAnsi("abc", &unheld);
  const std::optional<std::string> utf8 = converter.FromAnsi("abc");
  const std::optional<std::string> oneCall = codepage::ToAnsi("abc");
  noConverter.reset();

  EXPECT_EQ(converter.Error(), tooMany);
  EXPECT_FALSE(ansi.has_value());
  EXPECT_FALSE(unheld.has_value());
  EXPECT_FALSE(utf8.has_value());
  EXPECT_FALSE(oneCall.has_value());
  // Loading works again once the cause is gone.
  EXPECT_FALSE(codepage::AnsiCodePage().Error());
  EXPECT_EQ(codepage::ToAnsi("abc"), "abc");
}

class FromAnsiTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FromAnsiTest, ConvertsFromTheCodePage) { EXPECT_EQ(codepage::FromAnsi(GetParam().ansi), GetParam().utf8); }

INSTANTIATE_TEST_SUITE_P(
    Table, FromAnsiTest,
    ::testing::Values(
        // 0x5C and 0x7E are the ASCII characters, never yen sign or overline.
        ConversionCase{"BackslashByteIsBackslash", "\\~", "\x5c\x7e"},
        ConversionCase{"UndefinedSingleBytes", "?a?b?", "\x80" "a\xa0" "b\xfd"},
        ConversionCase{"LeadByteAtEnd", "a?", "a\x82"},
        ConversionCase{"UndefinedDoubleByteThenText", "?@あ", "\x85\x40\x82\xa0"}),
    CaseName);

TEST(CodePage, GrowsItsOutputForLongTexts) {
  // A half-width kana is one byte here and three in UTF-8.
  std::string ansi(10000, '\xb1');
  std::string utf8;
  for (int i = 0; i < 10000; ++i) utf8 += "ｱ";
  EXPECT_EQ(codepage::FromAnsi(ansi), utf8);
  EXPECT_EQ(codepage::ToAnsi(utf8), ansi);

  // Every byte malformed: each one becomes "?".
  EXPECT_EQ(codepage::ToAnsi(std::string(10000, '\xff')), std::string(10000, '?'));
  // A loss far into a long text is found where it is.
  const Converted late = ConvertWithLoss(utf8 + "\u20AC");
  ASSERT_TRUE(late.unheld.has_value());
  EXPECT_EQ(late.unheld->offset, utf8.size());
}

TEST(CodePage, OneConverterStartsEveryConversionAfresh) {
  codepage::AnsiCodePage converter;
  // A lead byte left at the end of one conversion must not pair with the
  // first byte of the next.
  EXPECT_EQ(converter.FromAnsi("\x82"), "?");
  EXPECT_EQ(converter.FromAnsi("\xa0"), "?");
  EXPECT_EQ(converter.FromAnsi("\x82\xa0"), "あ");
  // Nor does a truncated UTF-8 sequence carry over.
  EXPECT_EQ(converter.ToAnsi("\xe3\x81"), "??");
  EXPECT_EQ(converter.ToAnsi("\x82"), "?");
  EXPECT_EQ(converter.ToAnsi("あ"), "\x82\xa0");
}

// Every character of the Basic Multilingual Plane to the code page, and every
// one- and two-byte code from it, digested. The digest is what glibc's CP932
// gives; the Windows converter must give the very same bytes for all of them.
// Every character a code reads as converts back, without a loss, to a code
// that reads as that same character.
TEST(CodePage, EveryCharacterAndCodeConvertsAsGlibcDoes) {
  std::uint64_t digest = 14695981039346656037ULL;  // FNV-1a
  auto add = [&](const std::string& bytes) {
    for (const unsigned char c : bytes + '|') digest = (digest ^ c) * 1099511628211ULL;
  };
  codepage::AnsiCodePage converter;
  for (std::uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string utf8;
    if (cp < 0x80) {
      utf8 += static_cast<char>(cp);
    } else if (cp < 0x800) {
      utf8 += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      utf8 += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
               static_cast<char>(0x80 | (cp & 0x3F))};
    }
    add(converter.ToAnsi(utf8).value());
  }
  int characters = 0;
  int notBack = 0;
  auto roundTrip = [&](const std::string& code) {
    const std::string text = converter.FromAnsi(code).value();
    if (text == "?") return;  // no character
    ++characters;
    std::optional<codepage::Unheld> unheld;
    const std::string back = converter.ToAnsi(text, &unheld).value();
    if (unheld || converter.FromAnsi(back).value() != text) {
      if (++notBack <= 5) ADD_FAILURE() << "code " << ::testing::PrintToString(code) << " does not come back";
    }
  };
  for (int lead = 0x80; lead < 0x100; ++lead) {
    const std::string single(1, static_cast<char>(lead));
    add(converter.FromAnsi(single).value());
    roundTrip(single);
    for (int trail = 0; trail < 0x100; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const std::string text = converter.FromAnsi(pair).value();
      add(text);
      if (text.size() > 1 && text.find('?') == std::string::npos) roundTrip(pair);
    }
  }
  EXPECT_EQ(digest, 0xff3122cfc39c8fb4ULL);
  EXPECT_EQ(notBack, 0);
  EXPECT_GT(characters, 7000);  // the table was read, not skipped
}

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool valid;
};

class IsValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(IsValidUtf8Test, JudgesTheBytes) { EXPECT_EQ(codepage::IsValidUtf8(GetParam().bytes), GetParam().valid); }

// What ClassifyText must say of `bytes`, from IsValidUtf8 over the text up
// to its first zero byte.
codepage::Utf8Text Judged(std::string_view bytes) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  if (!codepage::IsValidUtf8(text)) return codepage::Utf8Text::kNotUtf8;
  const bool beyondAscii =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return beyondAscii ? codepage::Utf8Text::kUtf8 : codepage::Utf8Text::kAsciiOnly;
}

// Each way ClassifyText can read a text on this processor, by name.
std::vector<std::pair<const char*, codepage::Utf8Text (*)(std::string_view)>> ClassifyWays() {
  std::vector<std::pair<const char*, codepage::Utf8Text (*)(std::string_view)>> ways = {
      {"ClassifyText", codepage::ClassifyText},
      {"bytes", [](std::string_view bytes) { return codepage::detail::ClassifyFrom(bytes, 0, false); }}};
  if (codepage::detail::Avx2Runs()) ways.emplace_back("AVX2", codepage::detail::ClassifyAvx2);
  return ways;
}

// Every way judges each row as IsValidUtf8 does wherever the row stands in
// a longer text: behind 0 to 40 ASCII bytes, in a text of at least 72, so
// that it meets the row across every place of the word steps and of the
// 16-byte lanes and 32-byte blocks. A row with a zero byte is judged up to it.
TEST_P(IsValidUtf8Test, ClassifyTextJudgesItAtEveryAlignment) {
  const std::string& bytes = GetParam().bytes;
  const std::string text = bytes.substr(0, bytes.find('\0'));
  const bool valid = text.size() == bytes.size() ? GetParam().valid : codepage::IsValidUtf8(text);
  const bool beyondAscii =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const codepage::Utf8Text expected = !valid            ? codepage::Utf8Text::kNotUtf8
                                      : beyondAscii     ? codepage::Utf8Text::kUtf8
                                                        : codepage::Utf8Text::kAsciiOnly;
  for (const auto& [way, classify] : ClassifyWays()) {
    for (std::size_t before = 0; before <= 40; ++before) {
      const std::size_t after = before + bytes.size() < 72 ? 72 - before - bytes.size() : 0;
      const std::string placed = std::string(before, 'a') + bytes + std::string(after, 'z');
      EXPECT_EQ(classify(placed), expected) << way << ": " << before << " bytes before";
    }
  }
}

// Every sequence of one to four bytes drawn from the bytes that decide
// UTF-8 (each edge of each range, and a zero byte), across a lane and a
// block boundary of the vector way, judged alike by every way.
TEST(ClassifyText, EveryWayJudgesEveryShortSequenceAlike) {
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xF8, 0xFF};
  const auto ways = ClassifyWays();
  std::size_t mismatches = 0;
  std::string sequence;
  const auto check = [&] {
    for (const std::size_t at : {13u, 15u, 16u, 29u, 30u, 31u, 32u, 61u}) {
      std::string text(96, 'a');
      text.replace(at, sequence.size(), sequence);
      const codepage::Utf8Text expected = Judged(text);
      for (const auto& [way, classify] : ways) {
        if (classify(text) != expected && ++mismatches <= 10) {
          ADD_FAILURE() << way << " at " << at << ": " << ::testing::PrintToString(sequence);
        }
      }
    }
  };
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      sequence = {static_cast<char>(a), static_cast<char>(b)};
      check();
      for (const unsigned char c : edges) {
        sequence = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        check();
        for (const unsigned char d : edges) {
          sequence = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          check();
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// Longer texts of every kind of character, whole and with one byte
// changed, from a fixed seed: every way judges them as IsValidUtf8 does.
TEST(ClassifyText, EveryWayJudgesMixedTextsAlike) {
  const std::string characters[] = {"a", "\n", "\xC3\xA9", "\xE3\x81\x82", "\xE7\x8C\xAB", "\xEF\xBC\x81",
                                    "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF"};
  const auto ways = ClassifyWays();
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::size_t utf8 = 0;
  std::size_t broken = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t length = 40 + next() % 300;
    while (text.size() < length) text += characters[next() % std::size(characters)];
    if (round % 2 == 1) text[next() % text.size()] = static_cast<char>(next() % 256);
    const codepage::Utf8Text expected = Judged(text);
    utf8 += expected == codepage::Utf8Text::kUtf8;
    broken += expected == codepage::Utf8Text::kNotUtf8;
    for (const auto& [way, classify] : ways) {
      ASSERT_EQ(classify(text), expected) << way << " in round " << round;
    }
  }
  EXPECT_GT(utf8, 1000u);  // both outcomes were met often
  EXPECT_GT(broken, 500u);
}

INSTANTIATE_TEST_SUITE_P(Table, IsValidUtf8Test,
                         ::testing::Values(Utf8Case{"Empty", "", true},
                                           Utf8Case{"Ascii", "count ab", true},
                                           Utf8Case{"ZeroByte", "a\0b"s, true},
                                           Utf8Case{"TwoByte", "é", true},
                                           Utf8Case{"ThreeByte", "あ①", true},
                                           Utf8Case{"FourByte", "😀", true},
                                           Utf8Case{"LastBeforeSurrogates", "\xed\x9f\xbf", true},
                                           Utf8Case{"FirstAfterSurrogates", "\xee\x80\x80", true},
                                           Utf8Case{"HighestCodePoint", "\xf4\x8f\xbf\xbf", true},
                                           Utf8Case{"LowestThreeByte", "\xe0\xa0\x80", true},
                                           Utf8Case{"LowestFourByte", "\xf0\x90\x80\x80", true},
                                           Utf8Case{"OverlongTwoByteC0", "\xc0\xaf", false},
                                           Utf8Case{"OverlongTwoByteC1", "\xc1\xbf", false},
                                           Utf8Case{"OverlongThreeByte", "\xe0\x9f\xbf", false},
                                           Utf8Case{"OverlongFourByte", "\xf0\x8f\xbf\xbf", false},
                                           Utf8Case{"FirstSurrogate", "\xed\xa0\x80", false},
                                           Utf8Case{"LastSurrogate", "\xed\xbf\xbf", false},
                                           Utf8Case{"BeyondU10FFFF", "\xf4\x90\x80\x80", false},
                                           Utf8Case{"LeadF5", "\xf5\x80\x80\x80", false},
                                           Utf8Case{"ByteFF", "a\xff", false},
                                           Utf8Case{"LoneContinuation", "\x80", false},
                                           Utf8Case{"TruncatedTwoByte", "\xc3", false},
                                           Utf8Case{"TruncatedThreeByte", "\xe3\x81", false},
                                           Utf8Case{"TruncatedFourByte", "\xf0\x9f\x98", false},
                                           Utf8Case{"ContinuationMissingMidText", "\xe3\x81" "a", false},
                                           Utf8Case{"CodePage932Bytes", "\x82\xa0", false}),
                         CaseName);

// The text ClassifyText judges ends at its first zero byte, wherever that
// falls in a step of eight or sixteen bytes; a sequence it cuts is broken.
TEST(ClassifyText, JudgesTheTextUpToItsFirstZeroByte) {
  using T = codepage::Utf8Text;
  struct Row {
    const char* name;
    std::string bytes;
    T expected;
  };
  const std::string a20(20, 'a');
  const Row rows[] = {
      {"Empty", "", T::kAsciiOnly},
      {"AsciiOnly", a20 + a20, T::kAsciiOnly},
      {"Utf8AfterLongAscii", a20 + "あ" + a20, T::kUtf8},
      {"AsciiThenZeroThenUtf8", a20 + "\0"s + "あ", T::kAsciiOnly},
      {"ZeroInsideTheFirstWord", "abc\0defgあ"s, T::kAsciiOnly},
      {"ZeroLastOfSixteen", std::string(15, 'a') + "\0"s + "あ", T::kAsciiOnly},
      {"Utf8ThenZeroThenBrokenBytes", "あ\0\xff\x80"s, T::kUtf8},
      {"ZeroCutsASequence", "\xe3\x81\0\x82"s, T::kNotUtf8},
      {"BrokenAfterSixteenAscii", std::string(16, 'a') + "\xff", T::kNotUtf8},
      // Two code page 932 characters, E3 81 and あ (82 A0); E3 81 82 is the UTF-8 of あ.
      {"CodePage932ThatBeginsAsUtf8", "\xe3\x81\x82\xa0"s, T::kNotUtf8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(codepage::ClassifyText(row.bytes), row.expected);
  }
}

}  // namespace
