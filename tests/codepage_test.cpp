// The conversion between UTF-8 and code page 932, both ways: which bytes each
// character becomes, what happens to characters the code page lacks and to
// malformed input, and the UTF-8 check the command line relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codepage/codepage.h"

namespace {

using namespace std::string_literals;
namespace codepage = quillbrook::codepage;

struct ConversionCase {
  std::string name;
  std::string utf8;
  std::string ansi;
};

auto CaseName = [](const auto& info) { return info.param.name; };

// Characters that convert both ways to the same bytes.
class RoundTripTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTripTest, ConvertsBothWays) {
  const ConversionCase& c = GetParam();
  EXPECT_EQ(codepage::ToAnsi(c.utf8), c.ansi);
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

// Conversions that go one way only: a character with no code of its own, and
// bytes that have no character.
class ToAnsiTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ToAnsiTest, ConvertsToTheCodePage) { EXPECT_EQ(codepage::ToAnsi(GetParam().utf8), GetParam().ansi); }

INSTANTIATE_TEST_SUITE_P(
    Table, ToAnsiTest,
    ::testing::Values(
        // The code page's best fit: yen sign and overline share the ASCII codes.
        ConversionCase{"YenSignBecomesBackslashByte", "¥100", "\x5c" "100"},
        ConversionCase{"OverlineBecomesTildeByte", "‾", "\x7e"},
        // Characters the code page lacks become "?" as one unit, and the rest goes on.
        ConversionCase{"AccentedLatin", "café", "caf?"},
        ConversionCase{"Emoji", "a😀b", "a?b"},
        ConversionCase{"Hangul", "한あ", "?\x82\xa0"},
        // Malformed UTF-8: one "?" per byte that does not decode.
        ConversionCase{"StrayByte", "a\xff" "b", "a?b"},
        ConversionCase{"LoneContinuationBytes", "\x80\x80" "a", "??a"},
        ConversionCase{"TruncatedTwoByteAtEnd", "a\xc3", "a?"},
        ConversionCase{"TruncatedThreeByteBeforeAscii", "\xe3\x81" "a", "??a"},
        ConversionCase{"TruncatedThreeByteBeforeKana", "\xe3\x81\xe3\x81\x82", "??\x82\xa0"},
        ConversionCase{"OverlongSlash", "\xc0\xaf", "??"},
        ConversionCase{"OverlongThreeByte", "\xe0\x80\xaf" "a", "???a"},
        ConversionCase{"Surrogate", "\xed\xa0\x80" "a", "???a"},
        ConversionCase{"BeyondU10FFFF", "\xf4\x90\x80\x80" "a", "????a"},
        ConversionCase{"MalformedThenJapanese", "\xff漢字", "?\x8a\xbf\x8e\x9a"}),
    CaseName);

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
    add(converter.ToAnsi(utf8));
  }
  for (int lead = 0x80; lead < 0x100; ++lead) {
    add(converter.FromAnsi(std::string(1, static_cast<char>(lead))));
    for (int trail = 0; trail < 0x100; ++trail) {
      add(converter.FromAnsi(std::string{static_cast<char>(lead), static_cast<char>(trail)}));
    }
  }
  EXPECT_EQ(digest, 0xff3122cfc39c8fb4ULL);
}

struct Utf8Case {
  std::string name;
  std::string bytes;
  bool valid;
};

class IsValidUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(IsValidUtf8Test, JudgesTheBytes) { EXPECT_EQ(codepage::IsValidUtf8(GetParam().bytes), GetParam().valid); }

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

}  // namespace
