// The search in UTF-8 and UTF-16 against a reference in plain loops that
// decodes the text character by character, on every code path this machine
// can run: where an occurrence may begin, where the text ends, and that the
// scans in windows find what one scan finds. Views end right against an
// inaccessible page, so a read past a view crashes instead of passing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "search/search.h"
#include "search/search_detail.h"
#include "support/search_reference.h"
#include "support/test_support.h"

namespace {

namespace search = quillbrook::search;
using search::Layout;
using search::Stop;
using search::detail::Path;
using namespace std::string_literals;

// ---------------------------------------------------------------------------
// The reference: characters decoded one at a time.

// The length of the character at `at` in UTF-8 as a decoder takes it: a
// well-formed sequence whole, a malformed one as its longest start that could
// still be well-formed (at least one byte), so that a byte that cannot
// continue it begins the next character.
std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  std::size_t length = 1;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  std::size_t taken = 1;
  for (; taken < length && at + taken < text.size(); ++taken) {
    const unsigned char c = byte(at + taken);
    if (c < low || c > high) break;
    low = 0x80;
    high = 0xBF;
  }
  return taken;
}

std::size_t ReferenceTextEnd(std::string_view view, Layout layout) {
  if (layout != Layout::kUtf16) return search::reference::TextLength(view);
  for (std::size_t z = 0; z + 1 < view.size(); z += 2) {
    if (view[z] == 0 && view[z + 1] == 0) return z;
  }
  return view.size();
}

// Every occurrence from `from` (a character's start), walked one character
// at a time and resuming behind each occurrence.
std::vector<std::size_t> ReferenceHits(std::string_view view, std::size_t from, std::string_view pattern,
                                       Layout layout) {
  const std::size_t end = ReferenceTextEnd(view, layout);
  const std::string_view text = view.substr(0, end);
  std::vector<std::size_t> hits;
  std::size_t at = layout == Layout::kUtf16 ? from + from % 2 : from;
  while (at + pattern.size() <= end) {
    if (text.substr(at, pattern.size()) == pattern) {
      hits.push_back(at);
      at += pattern.size();
    } else {
      at += layout == Layout::kUtf16 ? 2 : Utf8CharacterLength(text, at);
    }
  }
  return hits;
}

// ---------------------------------------------------------------------------
// The implementations: the public functions and each path's entries.

struct Impl {
  const char* name;
  bool dispatched;
  Path path;
};
void PrintTo(const Impl& impl, std::ostream* os) { *os << impl.name; }

constexpr Impl kImpls[] = {{"Dispatched", true, Path::Portable},
                           {"Portable", false, Path::Portable},
                           {"Sse2", false, Path::Sse2},
                           {"Avx2", false, Path::Avx2}};

Stop Find(const Impl& impl, std::string_view view, std::size_t from, std::string_view pattern, Layout layout) {
  if (impl.dispatched) return search::FindNextOrEnd(view, from, pattern, layout);
  return search::detail::KernelsOf(impl.path).findIn(view, from, pattern, layout);
}

search::Tally Count(const Impl& impl, std::string_view view, std::size_t from, std::string_view pattern,
                    Layout layout) {
  if (impl.dispatched) return search::CountHitsToEnd(view, from, pattern, layout);
  return search::detail::KernelsOf(impl.path).countIn(view, from, pattern, layout);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    out += kHex[u >> 4];
    out += kHex[u & 15];
    out += ' ';
  }
  return out;
}

// A view of `bytes` that ends right against an inaccessible page.
class FencedView {
 public:
  explicit FencedView(const std::string& bytes) : m_pages(PagesFor(bytes.size())) {
    const std::size_t room = PagesFor(bytes.size()) * quillbrook::testing::PageSize();
    char* const at = m_pages.data() + room - bytes.size();
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    m_view = std::string_view(at, bytes.size());
  }
  std::string_view view() const { return m_view; }

 private:
  static std::size_t PagesFor(std::size_t size) {
    const std::size_t page = quillbrook::testing::PageSize();
    return size == 0 ? 1 : (size + page - 1) / page;
  }
  quillbrook::testing::GuardedPages m_pages;
  std::string_view m_view;
};

class LayoutSearch : public ::testing::TestWithParam<Impl> {
 protected:
  void SetUp() override {
    if (!GetParam().dispatched && !search::detail::Supported(GetParam().path)) {
      GTEST_SKIP() << GetParam().name << " is not supported on this processor";
    }
  }

  // Count, the chain of finds a replace walks, and the scan in windows, all
  // against the reference, from `from` on.
  void ExpectAsReference(const std::string& bytes, std::string_view pattern, Layout layout, std::size_t from = 0) {
    const std::size_t end = ReferenceTextEnd(bytes, layout);
    if (from > end) return;  // a scan starts inside the text
    const std::vector<std::size_t> expected = ReferenceHits(bytes, from, pattern, layout);
    SCOPED_TRACE("text " + Hex(bytes) + "pattern " + Hex(pattern) + "from " + std::to_string(from));
    const Impl& impl = GetParam();
    const FencedView fenced(bytes);
    const std::string_view view = fenced.view();
    const search::Tally tally = Count(impl, view, from, pattern, layout);
    EXPECT_EQ(tally.hits, expected.size());
    EXPECT_EQ(tally.textEnd, end);

    std::vector<std::size_t> found;
    Stop stop = Find(impl, view, from, pattern, layout);
    for (; stop.isMatch && found.size() <= bytes.size(); stop = Find(impl, view, stop.offset + pattern.size(), pattern, layout)) {
      found.push_back(stop.offset);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(stop.offset, end);

    if (!impl.dispatched) return;
    std::vector<std::size_t> windowed;
    std::size_t clear = from;
    const Stop last = search::ScanInWindows(
        view, from, pattern, layout, 7,
        [&](std::size_t at) {
          windowed.push_back(at);
          return true;
        },
        [&](std::size_t position) {
          EXPECT_GE(position, clear);
          clear = position;
        });
    EXPECT_EQ(windowed, expected);
    EXPECT_FALSE(last.isMatch);
    EXPECT_EQ(last.offset, end);
  }
};

// ---------------------------------------------------------------------------
// Cases, each with the rule it shows.

struct LayoutCase {
  const char* name;
  Layout layout;
  std::string text;
  std::string pattern;
  std::size_t hits;  // what the reference must also say
};

const LayoutCase kLayoutCases[] = {
    // UTF-8: a malformed sequence ends at the first byte that cannot continue
    // it; a stray continuation byte is a character of its own.
    {"Utf8AfterTruncatedSequence", Layout::kUtf8, "\xE3\x81\xE7\x8C\xAB", "\xE7\x8C\xAB", 1},
    {"Utf8AfterInvalidByte", Layout::kUtf8, "\xFF\xE7\x8C\xAB\xC0\xE7\x8C\xAB", "\xE7\x8C\xAB", 2},
    {"Utf8BeforeStrayContinuation", Layout::kUtf8, "\xE7\x8C\xAB\xAB\xE7\x8C\xAB", "\xE7\x8C\xAB", 2},
    {"Utf8AfterSurrogateForm", Layout::kUtf8, "\xED\xA0\xE7\x8C\xAB", "\xE7\x8C\xAB", 1},
    {"Utf8ZeroByteEndsText", Layout::kUtf8, "\xE7\x8C\xAB\0\xE7\x8C\xAB"s, "\xE7\x8C\xAB", 1},
    {"Utf8NonOverlapping", Layout::kUtf8, "aaaaa", "aa", 2},
    // A pattern that begins with a continuation byte is no UTF-8 text: it
    // never matches, not even inside a character.
    {"Utf8ContinuationPatternNeverMatches", Layout::kUtf8, "\xE3\x81\x82", "\x81\x82", 0},
    // UTF-16: only even offsets; zero bytes are text, a zero unit at an even
    // offset ends it.
    {"Utf16OddOffsetsNeverMatch", Layout::kUtf16, "\x41\x42\x30\x43", "\x42\x30", 0},
    {"Utf16EvenAfterOdd", Layout::kUtf16, "\x41\x42\x30\x43\x42\x30", "\x42\x30", 1},
    {"Utf16ZeroBytesAreText", Layout::kUtf16, "\x41\x00\x00\x42\x2B\x73"s, "\x2B\x73", 1},
    {"Utf16ZeroUnitEndsText", Layout::kUtf16, "\x2B\x73\x00\x00\x2B\x73"s, "\x2B\x73", 1},
    {"Utf16ZeroPairAtOddOffsetIsText", Layout::kUtf16, "\x41\x00\x00\x42\x41\x00"s, "\x41\x00"s, 2},
    {"Utf16LoneLastByte", Layout::kUtf16, "\x2B\x73\x2B\x73\x00"s, "\x2B\x73", 2},
    {"Utf16NonOverlapping", Layout::kUtf16, "\x42\x30\x42\x30\x42\x30", "\x42\x30\x42\x30", 1},
    {"Utf16OddSizedPatternNeverMatches", Layout::kUtf16, "\x41\x42\x43", "\x42", 0},
};

TEST_P(LayoutSearch, Cases) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReferenceHits(c.text, 0, c.pattern, c.layout).size(), c.hits);
    ExpectAsReference(c.text, c.pattern, c.layout);
    // The same text behind 64 bytes of other text, so that the vector blocks
    // meet it, not only the short tail loop.
    const std::string filler(64, 'x');
    ExpectAsReference(filler + c.text, c.pattern, c.layout);
    ExpectAsReference(filler + c.text + filler, c.pattern, c.layout);
  }
}

// The code page 932 entries of each path are the entries without a layout.
TEST_P(LayoutSearch, CodePage932IsTheSearchWithoutLayout) {
  const std::string text = "\x83\x41\x41 A \x82\xA0\x41\0A"s;
  for (const std::string& pattern : {"A"s, "\x82\xA0"s, "A A"s}) {
    const FencedView fenced(text);
    EXPECT_EQ(Count(GetParam(), fenced.view(), 0, pattern, Layout::kCodePage932).hits,
              search::reference::CountHits(text, pattern));
    EXPECT_EQ(Find(GetParam(), fenced.view(), 0, pattern, Layout::kCodePage932).offset,
              search::reference::FindNextOrEnd(text, 0, pattern).offset);
  }
}

// One zero unit at every even offset of a text without other zero bytes,
// the pattern before and behind it: the text ends there wherever the 64-byte
// blocks fall, a zero unit whose second byte opens the next block included
// (the second pattern puts the blocks at odd offsets).
TEST_P(LayoutSearch, Utf16ZeroUnitAtEveryEvenOffset) {
  for (const std::string pattern : {"\x2B\x73"s, "\x73\x2B\x41\x42"s}) {
    for (std::size_t z = 0; z < 320; z += 2) {
      std::string text;
      while (text.size() < 330) text += text.size() % 40 == 8 ? pattern : "\x41\x42"s;
      text[z] = text[z + 1] = '\0';
      ExpectAsReference(text, pattern, Layout::kUtf16);
      if (HasFailure()) return;
    }
  }
}

// Random texts from pieces chosen to meet the rules often: malformed UTF-8,
// pattern bytes at odd offsets, zero bytes that are and are not zero units.
TEST_P(LayoutSearch, RandomTextsAgainstReference) {
  std::mt19937 random(29);
  const std::vector<std::string> utf8Pieces = {"a", "\xE3\x81\x82", "\x81", "\xE3", "\xE3\x81", "\xC3\xA9", "\xA9",
                                               "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xFF", " ", "\xE7\x8C\xAB"};
  const std::vector<std::string> utf8Patterns = {"a", "\xE3\x81\x82", "a\xE3\x81\x82", "\xC3\xA9", "aa",
                                                 "\xF0\x9F\x98\x80", "\xE3\x81\x82\xE3\x81\x82" "a", "\xE7\x8C\xAB"};
  const std::vector<char> utf16Bytes = {'\x00', '\x30', '\x42', '\x41', '\x3E', '\x54'};
  const std::vector<std::string> utf16Patterns = {"\x42\x30", "\x30\x42", "\x41\x00"s, "\x00\x41"s,
                                                  "\x42\x30\x42\x30", "\x3E\x54\x30\x42", "\x30\x00\x42"s + "\x30"};
  for (int round = 0; round < 400; ++round) {
    const std::size_t size = round < 300 ? static_cast<std::size_t>(round) : 300 + random() % 2000;
    std::string utf8;
    while (utf8.size() < size) {
      utf8 += random() % 97 == 0 ? "\0"s : utf8Pieces[random() % utf8Pieces.size()];
    }
    ExpectAsReference(utf8, utf8Patterns[random() % utf8Patterns.size()], Layout::kUtf8);
    ExpectAsReference(utf8, utf8Patterns[random() % utf8Patterns.size()], Layout::kUtf8, 3);

    std::string utf16;
    while (utf16.size() < size) {
      const bool zeroUnit = random() % 300 == 0;
      utf16 += zeroUnit ? '\0' : utf16Bytes[random() % utf16Bytes.size()];
      utf16 += zeroUnit ? '\0' : utf16Bytes[random() % utf16Bytes.size()];
    }
    if (random() % 2 == 0 && !utf16.empty()) utf16.pop_back();  // odd sizes too
    ExpectAsReference(utf16, utf16Patterns[random() % utf16Patterns.size()], Layout::kUtf16);
    ExpectAsReference(utf16, utf16Patterns[random() % utf16Patterns.size()], Layout::kUtf16, 2);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Search, LayoutSearch, ::testing::ValuesIn(kImpls),
                         [](const ::testing::TestParamInfo<Impl>& info) { return std::string(info.param.name); });

}  // namespace
