// The search core against its cases and against the plain-loop reference,
// on every code path this machine can run. Views sit right against
// inaccessible pages, so a path that reads one byte outside its view crashes
// the test instead of passing by luck.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/search.h"
#include "search/search_detail.h"
#include "support/search_reference.h"
#include "support/test_support.h"
#include "support/text.h"

// Counts every allocation of the test program, to show that counting makes none.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// None of the three inlined: GCC would otherwise pair an inlined malloc with
// `delete` and warn about a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace search = quillbrook::search;
using search::Stop;
using search::detail::Path;

// ---------------------------------------------------------------------------
// Implementations under test

enum class Impl { Reference, Dispatched, Portable, Sse2, Avx2 };

const char* ImplName(Impl impl) {
  switch (impl) {
    case Impl::Reference: return "Reference";
    case Impl::Dispatched: return "Dispatched";
    case Impl::Portable: return "Portable";
    case Impl::Sse2: return "Sse2";
    case Impl::Avx2: return "Avx2";
  }
  return "?";
}

void PrintTo(Impl impl, std::ostream* os) { *os << ImplName(impl); }

Path PathOf(Impl impl) {
  switch (impl) {
    case Impl::Sse2: return Path::Sse2;
    case Impl::Avx2: return Path::Avx2;
    default: return Path::Portable;
  }
}

bool Available(Impl impl) {
  return impl == Impl::Reference || impl == Impl::Dispatched || search::detail::Supported(PathOf(impl));
}

Stop Find(Impl impl, std::string_view view, std::size_t from, std::string_view pattern) {
  switch (impl) {
    case Impl::Reference: return search::reference::FindNextOrEnd(view, from, pattern);
    case Impl::Dispatched: return search::FindNextOrEnd(view, from, pattern);
    default: return search::detail::KernelsOf(PathOf(impl)).find(view, from, pattern);
  }
}

std::uint64_t Count(Impl impl, std::string_view view, std::string_view pattern) {
  switch (impl) {
    case Impl::Reference: return search::reference::CountHits(view, pattern);
    case Impl::Dispatched: return search::CountHits(view, pattern);
    default: return search::detail::KernelsOf(PathOf(impl)).count(view, pattern);
  }
}

// Skips, loudly, a path this processor lacks; a machine without AVX2 must not
// report the AVX2 path as passed.
#define SKIP_IF_UNAVAILABLE(impl) \
  if (!Available(impl)) GTEST_SKIP() << ImplName(impl) << " is not supported on this processor"

std::string Printable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Where `FindNextOrEnd` stops, walked from the start the way a replacement does.
std::vector<Stop> StopChain(Impl impl, std::string_view view, std::string_view pattern) {
  std::vector<Stop> chain;
  for (Stop stop = Find(impl, view, 0, pattern);; stop = Find(impl, view, stop.offset + pattern.size(), pattern)) {
    chain.push_back(stop);
    if (!stop.isMatch || chain.size() > view.size() + 1) break;
  }
  return chain;
}

std::string Describe(const std::vector<Stop>& chain) {
  std::string out;
  for (const Stop& stop : chain) out += (stop.isMatch ? "hit@" : "end@") + std::to_string(stop.offset) + " ";
  return out;
}

// ---------------------------------------------------------------------------
// Views against inaccessible pages

// An anonymous mapping with an inaccessible page on each side. Bytes placed at
// the end touch the trailing page (a file whose size is a whole number of
// pages has nothing readable behind it); bytes placed at the start touch the
// leading one.
class GuardedArena {
 public:
  enum class Edge { End, Start };

  explicit GuardedArena(std::size_t capacity)
      : m_page(quillbrook::testing::PageSize()),
        m_dataPages(std::max<std::size_t>(1, (capacity + m_page - 1) / m_page)),
        m_pages(m_dataPages) {}

  std::string_view Place(std::string_view bytes, Edge edge) {
    if (bytes.size() > m_dataPages * m_page) std::abort();
    char* const first = m_pages.data();
    char* const at = edge == Edge::Start ? first : first + m_dataPages * m_page - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return {at, bytes.size()};
  }

 private:
  std::size_t m_page = 0;
  std::size_t m_dataPages = 0;
  quillbrook::testing::GuardedPages m_pages;
};

constexpr GuardedArena::Edge kEdges[] = {GuardedArena::Edge::End, GuardedArena::Edge::Start};

const char* EdgeName(GuardedArena::Edge edge) {
  return edge == GuardedArena::Edge::End ? "view ends at a guard page" : "view starts at a guard page";
}

// ---------------------------------------------------------------------------
// The search rule, case by case

struct SearchCase {
  const char* name;
  std::string text;
  std::string pattern;
  std::vector<std::size_t> hits;  // offsets of the non-overlapping occurrences
  std::size_t end;                // where the text ends
};

using quillbrook::testing::Repeat;

const std::string kLong = "0123456789abcdefghijklmnopqrstuv";  // 32 bytes
const std::string kHundred = Repeat("Quillbrook", 10);

const std::vector<SearchCase> kSearchCases = {
    {"NonOverlapFourA", "aaaa", "aa", {0, 2}, 4},
    {"NonOverlapThreeA", "aaa", "aa", {0}, 3},
    {"NonOverlapAba", "ababa", "aba", {0}, 5},
    {"NonOverlapRunOfA", std::string(9, 'a'), "aaaa", {0, 4}, 9},
    {"CaseSensitive", "AB ab Ab aB ab", "ab", {3, 12}, 14},
    {"ZeroByteEndsText", std::string("ab\0ab", 5), "ab", {0}, 2},
    {"OnlyAfterZeroByte", std::string("\0ab", 3), "ab", {}, 0},
    {"StraddlesZeroByte", std::string("xab\0cd", 6), "abcd", {}, 3},
    {"StraddlesZeroByteAfterHit", std::string("abcdab\0cd", 9), "abcd", {0}, 6},
    {"AtVeryEnd", "xxxab", "ab", {3}, 5},
    {"AtVeryStart", "abxxx", "ab", {0}, 5},
    {"WholeText", "abc", "abc", {0}, 3},
    {"PatternLongerThanText", "abc", "abcd", {}, 3},
    {"EmptyText", "", "ab", {}, 0},
    {"SingleByte", "a\x82" "a", "a", {0}, 3},
    {"Cp932Hiragana", "\x82\xa0\x82\xa2\x82\xa0", "\x82\xa0", {0, 4}, 6},
    {"Cp932CharactersNotBytes", "\x82\x82\xa0", "\x82\xa0", {}, 3},
    {"Cp932Katakana", "\x83\x41\x83\x4e\x83\x41\x83\x4e", "\x83\x4e\x83\x41", {2}, 8},
    {"HighBytes", "\xff\xfe\xff\xfe", "\xfe\xff", {1}, 4},
    {"SecondWordDiffers", "abcdefgh!jk!!!!!abcdefghijklmnop", "abcdefghijklmnop", {16}, 32},
    {"EighteenthByteDiffers", "abcdefghijklmnopqXabcdefghijklmnopqa", "abcdefghijklmnopqa", {18}, 36},
    {"Long32Twice", kLong + kLong, kLong, {0, 32}, 64},
    {"Long32MissingLastByte", kLong + kLong.substr(0, 31), kLong, {0}, 63},
    {"Long100ThenZero", kHundred + std::string(1, '\0') + kHundred, kHundred, {0}, 100},
    // Code page 932 character boundaries. アソ表 is 83 41 | 83 5C | 95 5C.
    {"LetterIsSecondByteOfKatakana", "\x83\x41\x83\x5c\x95\x5c", "A", {}, 6},
    {"LetterBehindKatakana", "\x83\x41" "A\x83\x41", "A", {2}, 5},
    // C:\表示\ソフト: only the two real backslashes, not the 5C of 表 and ソ.
    {"BackslashAfterKanji", "C:\\\x95\x5c\x8e\xa6\\\x83\x5c\x83\x74\x83\x67", "\\", {2, 7}, 14},
    {"StraddlesTwoCharacters", "\x82\xa0\x82\xa2", "\xa0\x82", {}, 4},
    {"StraddlesKanjiAndLetter", "\x95\x5c" "ab", "\x5c" "a", {}, 4},
    {"OddRunOfLeadBytes", "x\x81\x81\x81" "AyA", "A", {6}, 7},
    {"EvenRunOfLeadBytes", "x\x81\x81" "AyA", "A", {3, 5}, 6},
    {"OddRunAcrossBlocks", Repeat("\x88", 101) + "AA", "A", {102}, 103},
    {"EvenRunAcrossBlocks", Repeat("\x88", 100) + "AA", "A", {100, 101}, 102},
    {"OddRunBeforeTwoBytes", Repeat("\xe0", 77) + "ABAB", "AB", {79}, 81},
    {"OddRunBeforeLongPattern", Repeat("\x9f", 33) + kLong + kLong, kLong, {33 + 32}, 33 + 64},
    {"KanjiAtStartAndEnd", "\x95\x5c" "x\x95\x5c", "\x95\x5c", {0, 3}, 5},
    {"BackslashEndsText", "\x83\x5c\\", "\\", {2}, 3},
    {"LeadByteIsLastByte", "ab\x82", "\x82", {2}, 3},
    {"LeadByteIsLastByteAfterPair", "\x82\xa0\x82", "\xa0\x82", {}, 3},
    {"LeadByteIsLastByteOfPattern", "xb\x82", "b\x82", {1}, 3},
    // The byte behind an occurrence starts a character, whatever it holds.
    {"ScanResumesBehindOccurrence", "\x82\x82\x82", "\x82", {0, 1, 2}, 3},
    {"ResumesBehindLeadEndedOccurrence", "a\x82" "a\x82" "a", "a\x82", {0, 2}, 5},
    {"LeadByteBeforeZero", std::string("ab\x82\0A", 5), "A", {}, 3},
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

std::string SearchCaseName(const testing::TestParamInfo<std::tuple<SearchCase, Impl>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + ImplName(std::get<1>(info.param));
}

class SearchCases : public testing::TestWithParam<std::tuple<SearchCase, Impl>> {};

// Each case also runs behind filler of several lengths, so that the vector
// loops (64 bytes a block) meet the same bytes in every lane, and, when the
// text ends at a zero byte, with occurrences of the pattern behind that zero.
TEST_P(SearchCases, FindsEveryHitAndStopsAtTheTextsEnd) {
  const auto& [c, impl] = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  const std::size_t m = c.pattern.size();
  const char filler = c.pattern.find('.') == std::string::npos ? '.' : '-';
  const bool endsAtZero = c.end < c.text.size();
  GuardedArena arena(4096);

  for (const std::size_t shift : {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 100, 127, 128, 200}) {
    for (const bool junkBehindZero : {false, true}) {
      if (junkBehindZero && !endsAtZero) continue;
      std::string bytes = std::string(shift, filler) + c.text;
      if (junkBehindZero) bytes += Repeat(c.pattern, 150 / m + 1);
      for (const auto edge : kEdges) {
        SCOPED_TRACE(testing::Message() << "shift " << shift << (junkBehindZero ? ", hits behind the zero" : "")
                                        << ", " << EdgeName(edge));
        const std::string_view view = arena.Place(bytes, edge);

        std::vector<Stop> expected;
        for (const std::size_t hit : c.hits) expected.push_back({shift + hit, true});
        expected.push_back({shift + c.end, false});
        const std::vector<Stop> chain = StopChain(impl, view, c.pattern);
        EXPECT_EQ(Describe(chain), Describe(expected));
        EXPECT_EQ(Count(impl, view, c.pattern), c.hits.size());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Search, SearchCases,
                         testing::Combine(testing::ValuesIn(kSearchCases),
                                          testing::Values(Impl::Reference, Impl::Dispatched, Impl::Portable,
                                                          Impl::Sse2, Impl::Avx2)),
                         SearchCaseName);

// ---------------------------------------------------------------------------
// Every path against the reference

constexpr Impl kFastImpls[] = {Impl::Dispatched, Impl::Portable, Impl::Sse2, Impl::Avx2};

std::string ImplParamName(const testing::TestParamInfo<Impl>& info) { return ImplName(info.param); }

// Empty when `impl` agrees with the reference on `view`: the count, the chain
// of stops, and a stop from every start up to the text's end.
std::string FirstDisagreement(Impl impl, std::string_view view, std::string_view pattern) {
  const auto where = [&] { return " for pattern \"" + Printable(pattern) + "\" in \"" + Printable(view) + "\""; };
  const std::uint64_t count = Count(impl, view, pattern);
  const std::uint64_t wantCount = search::reference::CountHits(view, pattern);
  if (count != wantCount) {
    return "CountHits " + std::to_string(count) + ", reference " + std::to_string(wantCount) + where();
  }
  const std::size_t end = search::reference::TextLength(view);
  for (std::size_t from = 0; from <= end; ++from) {
    const Stop got = Find(impl, view, from, pattern);
    const Stop want = search::reference::FindNextOrEnd(view, from, pattern);
    if (got.offset != want.offset || got.isMatch != want.isMatch) {
      return "FindNextOrEnd from " + std::to_string(from) + ": " + Describe({got}) + ", reference " +
             Describe({want}) + where();
    }
  }
  return {};
}

// Text built from pieces of the pattern and single bytes of a small alphabet,
// so occurrences are frequent, overlap, and break off part-way.
std::string MakeText(std::mt19937& rng, std::size_t size, std::string_view pattern, std::string_view alphabet,
                     bool zeros) {
  std::string text;
  std::uniform_int_distribution<int> roll(0, 99);
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  while (text.size() < size) {
    const int r = roll(rng);
    if (r < 25) {
      text += pattern;
    } else if (r < 35) {
      text += pattern.substr(0, std::uniform_int_distribution<std::size_t>(1, pattern.size())(rng));
    } else if (zeros && r < 37) {
      text += '\0';
    } else {
      text += alphabet[letter(rng)];
    }
  }
  text.resize(size);
  return text;
}

std::string MakePattern(std::mt19937& rng, std::size_t length, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
  std::string pattern;
  while (pattern.size() < length) pattern += alphabet[letter(rng)];
  return pattern;
}

class AgainstReference : public testing::TestWithParam<Impl> {};

// All sizes 0..300: every path's head, vector loop and tail meet the view's
// end in every position, with and without a zero byte before it.
TEST_P(AgainstReference, EverySizeUpTo300) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  GuardedArena arena(4096);
  std::mt19937 rng(20240611);
  int mismatches = 0;
  for (const std::string_view alphabet :
       {std::string_view("ab"), std::string_view("abc\x82\x83\xa0"), std::string_view("a\\\x81\x88\x9f\xe0\xfc\xfd")}) {
    for (const std::size_t length : {1, 2, 3, 8, 32}) {
      for (const bool zeros : {false, true}) {
        for (std::size_t size = 0; size <= 300; ++size) {
          const std::string pattern = MakePattern(rng, length, alphabet);
          const std::string text = MakeText(rng, size, pattern, alphabet, zeros);
          for (const auto edge : kEdges) {
            const std::string failure = FirstDisagreement(impl, arena.Place(text, edge), pattern);
            if (!failure.empty() && ++mismatches <= 5) ADD_FAILURE() << EdgeName(edge) << ": " << failure;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Longer views: patterns up to 100 bytes span several blocks, and the view
// ends exactly at a page's end (a file of whole pages has no zero after it).
TEST_P(AgainstReference, LongViewsAndWholePages) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  GuardedArena arena(3 * 4096);
  std::mt19937 rng(7);
  const auto page = quillbrook::testing::PageSize();
  int mismatches = 0;
  for (const std::size_t length : {1, 2, 3, 8, 12, 16, 17, 32, 64, 65, 100}) {
    for (const std::size_t size : {page - 1, page, page + 1, 2 * page, 3 * page}) {
      for (const bool zeros : {false, true}) {
        const std::string pattern = MakePattern(rng, length, "abc");
        std::string text = MakeText(rng, size, pattern, "abc", false);
        // Zero bytes, if any, only near the end, so the text is long.
        if (zeros) text[size - 1 - std::uniform_int_distribution<std::size_t>(0, 200)(rng)] = '\0';
        for (const auto edge : kEdges) {
          const std::string_view view = arena.Place(text, edge);
          const std::uint64_t count = Count(impl, view, pattern);
          const std::uint64_t want = search::reference::CountHits(view, pattern);
          if (count != want && ++mismatches <= 5) {
            ADD_FAILURE() << "CountHits " << count << ", reference " << want << ", size " << size
                          << ", pattern \"" << pattern << "\", " << EdgeName(edge);
          }
          const std::vector<Stop> chain = StopChain(impl, view, pattern);
          const std::vector<Stop> wantChain = StopChain(Impl::Reference, view, pattern);
          if (Describe(chain) != Describe(wantChain) && ++mismatches <= 5) {
            ADD_FAILURE() << "stops differ, size " << size << ", pattern \"" << pattern << "\", " << EdgeName(edge)
                          << "\n  got  " << Describe(chain) << "\n  want " << Describe(wantChain);
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Texts where nearly every byte starts an occurrence, long enough that the
// vector paths sum hits over hundreds of blocks in a row before folding them.
TEST_P(AgainstReference, DenseLongTexts) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  const auto page = quillbrook::testing::PageSize();
  GuardedArena arena(40 * page);
  struct Dense {
    std::string_view unit;
    std::vector<std::string_view> patterns;
  };
  const Dense kDense[] = {
      {"a", {"a", "aa", "aaa"}},
      {"ab", {"a", "b", "ab", "ba", "aba", "abab"}},
      {"\x82\xa0", {"\x82", "\x82\xa0", "\xa0\x82"}},
  };
  for (const Dense& dense : kDense) {
    for (const std::size_t size : {std::size_t{255 * 64 + 1}, std::size_t{256 * 64 + 1}, 40 * page}) {
      const std::string full = Repeat(dense.unit, size / dense.unit.size() + 1).substr(0, size);
      // The text ends at the view, or at a zero byte before, after or in a batch of 255 blocks.
      for (const std::size_t zero :
           {size, std::size_t{255 * 64 - 1}, std::size_t{255 * 64}, size - 1, size / 2 + 3}) {
        std::string text = full;
        if (zero < size) text[zero] = '\0';
        const std::string_view view = arena.Place(text, GuardedArena::Edge::End);
        for (const std::string_view pattern : dense.patterns) {
          EXPECT_EQ(Count(impl, view, pattern), search::reference::CountHits(view, pattern))
              << "\"" << Printable(pattern) << "\" in " << size << " bytes of \"" << Printable(dense.unit)
              << "\", zero at " << zero;
        }
      }
    }
  }
}

// Counting is what the window does on a whole file; it must not allocate.
TEST_P(AgainstReference, CountAllocatesNothing) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  const std::string text = Repeat("abcdefghijklmnopqrstuvwxyz\r\n", 4096);
  const std::uint64_t before = g_allocations.load();
  std::uint64_t hits = 0;
  for (const char* pattern : {"a", "ab", "aa", "xyz\r\nabc", "lmnopqrstuvwxyz\r\nabcdefghijklmnopq"}) {
    hits += Count(impl, text, pattern);
  }
  const std::uint64_t after = g_allocations.load();
  EXPECT_EQ(after - before, 0u);
  std::uint64_t want = 0;
  for (const char* pattern : {"a", "ab", "aa", "xyz\r\nabc", "lmnopqrstuvwxyz\r\nabcdefghijklmnopq"}) {
    want += search::reference::CountHits(text, pattern);
  }
  EXPECT_EQ(hits, want);
}

// Outside the rule's domain (empty pattern, a pattern holding a zero byte), every
// path answers as the reference does rather than read or count nonsense.
TEST_P(AgainstReference, DegeneratePatterns) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  GuardedArena arena(4096);
  const std::string text = Repeat(std::string("ab\0", 3), 40) + "ab";
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{90}, text.size()}) {
    const std::string_view view =
        arena.Place(std::string_view(text).substr(text.size() - size), GuardedArena::Edge::End);
    for (const std::string_view pattern :
         {std::string_view(), std::string_view("b\0a", 3), std::string_view("\0", 1)}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", pattern \"" << Printable(pattern) << "\"");
      EXPECT_EQ(Count(impl, view, pattern), search::reference::CountHits(view, pattern));
      const Stop got = Find(impl, view, 0, pattern);
      const Stop want = search::reference::FindNextOrEnd(view, 0, pattern);
      EXPECT_EQ(Describe({got}), Describe({want}));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Search, AgainstReference, testing::ValuesIn(kFastImpls), ImplParamName);

// ---------------------------------------------------------------------------
// The text's end

// Every path stops at the first zero byte, wherever it lies, or at the view's
// end: a search that finds nothing reports where the text ends.
TEST_P(AgainstReference, TextEndsAtEveryZeroPosition) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  GuardedArena arena(4096);
  for (std::size_t size = 0; size <= 300; ++size) {
    for (std::size_t zero = 0; zero <= size; ++zero) {
      std::string text(size, 'x');
      if (zero < size) text[zero] = '\0';
      for (const auto edge : kEdges) {
        const std::string_view view = arena.Place(text, edge);
        const Stop stop = Find(impl, view, 0, "y");
        ASSERT_EQ(Describe({stop}), Describe({{search::reference::TextLength(view), false}}))
            << "size " << size << ", zero at " << zero << ", " << EdgeName(edge);
      }
    }
  }
}

TEST_P(AgainstReference, EmptyViewWithoutData) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  EXPECT_EQ(Describe({Find(impl, {}, 0, "y")}), Describe({{0, false}}));
  EXPECT_EQ(Count(impl, {}, "y"), 0u);
}

// ---------------------------------------------------------------------------
// Linearity

// Fails the test program, loudly, when a scope outlives its time: a quadratic
// walk over megabytes would otherwise only show as a hung test.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what) : m_what(std::move(what)) {
    m_thread = std::thread([this, limit] {
      std::unique_lock lock(m_mutex);
      if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
        std::fprintf(stderr, "still running after %lld s: %s\n", static_cast<long long>(limit.count()),
                     m_what.c_str());
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string m_what;
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// Megabytes of one double-byte character whose both bytes are possible lead
// bytes (亜, 88 9F), searched for itself and for patterns that never start a
// character there (the five-byte one once: behind it the pairing shifts).
// Every candidate's byte before is a possible lead byte, so each one is
// decided by the run behind it; deciding must not walk a byte twice.
TEST_P(AgainstReference, LeadByteRunsStayLinear) {
  const Impl impl = GetParam();
  SKIP_IF_UNAVAILABLE(impl);
  constexpr std::size_t kSize = 8u << 20;
  GuardedArena arena(kSize);
  const std::string_view view = arena.Place(Repeat("\x88\x9f", kSize / 2), GuardedArena::Edge::End);
  struct Row {
    std::string_view pattern;
    std::uint64_t hits;
  };
  for (const Row& row : {Row{"\x88\x9f", kSize / 2}, Row{"\x9f\x88", 0}, Row{"\x9f", 0},
                         Row{"\x9f\x88\x9f", 0}, Row{"\x88\x9f\x88\x9f\x88", 1}}) {
    const std::string what = std::string(ImplName(impl)) + " on \"" + Printable(row.pattern) + "\"";
    SCOPED_TRACE(what);
    Watchdog watchdog(std::chrono::seconds(60), what);
    EXPECT_EQ(Count(impl, view, row.pattern), row.hits);
    const Stop want = row.hits != 0 ? Stop{0, true} : Stop{kSize, false};
    EXPECT_EQ(Describe({Find(impl, view, 0, row.pattern)}), Describe({want}));
  }
}

// ---------------------------------------------------------------------------
// The scan a window at a time, which a replace's writer follows behind

// What ScanInWindows reported, checked against the reference's chain of
// occurrences as it went: every position it cleared has every occurrence
// before it reported already. Empty when all agrees.
std::string WindowedDisagreement(std::string_view view, std::string_view pattern, std::size_t window) {
  std::vector<std::size_t> want;
  Stop end{0, false};
  for (std::size_t from = 0;;) {
    end = search::reference::FindNextOrEnd(view, from, pattern);
    if (!end.isMatch) break;
    want.push_back(end.offset);
    from = end.offset + pattern.size();
  }
  std::vector<std::size_t> got;
  std::size_t lastClear = 0;
  std::string failure;
  const auto fail = [&](const std::string& what) {
    if (failure.empty()) {
      failure = what + " (window " + std::to_string(window) + ", pattern \"" + Printable(pattern) + "\" in \"" +
                Printable(view.substr(0, 200)) + "\")";
    }
  };
  const Stop stop = search::ScanInWindows(
      view, pattern, window,
      [&](std::size_t offset) {
        got.push_back(offset);
        return true;
      },
      [&](std::size_t clear) {
        if (clear < lastClear) fail("cleared " + std::to_string(clear) + " after " + std::to_string(lastClear));
        if (clear > end.offset) fail("cleared " + std::to_string(clear) + " behind the text's end");
        const auto before = std::lower_bound(want.begin(), want.end(), clear) - want.begin();
        if (static_cast<std::size_t>(before) > got.size()) {
          fail("cleared " + std::to_string(clear) + " before an occurrence there was reported");
        }
        lastClear = clear;
      });
  if (got != want) fail(std::to_string(got.size()) + " occurrences, reference " + std::to_string(want.size()));
  if (stop.isMatch || stop.offset != end.offset) {
    fail("ended at " + Describe({stop}) + ", reference " + Describe({end}));
  }
  return failure;
}

// Windows from one byte up, over texts dense with lead bytes, trail bytes
// that look like them, zeros and occurrences that break off: the windowed
// scan finds exactly the occurrences of one scan over the whole view, and
// never clears a position before an occurrence it has not reported.
TEST(ScanInWindows, FindsWhatOneScanFindsAndClearsOnlyWhatItPassed) {
  GuardedArena arena(4096);
  std::mt19937 rng(91);
  int mismatches = 0;
  for (const std::string_view alphabet : {std::string_view("ab"), std::string_view("a\\\x81\x88\x9f\xe0\xfc\xfd"),
                                          std::string_view("\x82\xa0\x82\xa2\x88\x9f ")}) {
    for (const std::size_t length : {1, 2, 3, 7}) {
      for (const bool zeros : {false, true}) {
        for (int round = 0; round < 40; ++round) {
          const std::string pattern = MakePattern(rng, length, alphabet);
          const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 700)(rng);
          const std::string text = MakeText(rng, size, pattern, alphabet, zeros);
          for (const std::size_t window : {1, 2, 3, 5, 16, 64, 1000}) {
            for (const auto edge : kEdges) {
              const std::string failure = WindowedDisagreement(arena.Place(text, edge), pattern, window);
              if (!failure.empty() && ++mismatches <= 5) ADD_FAILURE() << EdgeName(edge) << ": " << failure;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Runs of possible lead bytes across every window edge: where a window ends
// inside one, the scan must resume on the character start before the edge,
// for the pairing decides whether the bytes behind the run start a character.
TEST(ScanInWindows, ResumesOnCharacterStartsInsideLeadByteRuns) {
  struct Row {
    const char* name;
    std::string text;
    std::string_view pattern;
  };
  const Row rows[] = {
      {"even run", Repeat("\x88\x9f", 300), "\x88\x9f"},
      {"second bytes only", Repeat("\x88\x9f", 300), "\x9f\x88"},
      {"after an odd run", "\x81" + Repeat("\x88\x9f", 200) + "ab", "\x9f" "a"},
      {"after an even run", "\x81\x81" + Repeat("\x88\x9f", 200) + "ab", "ab"},
      {"kana behind ascii", Repeat("x\x82\xa0\x82\xa2", 150), "\xa0\x82"},
  };
  for (const Row& row : rows) {
    for (std::size_t window = 1; window <= 9; ++window) {
      EXPECT_EQ(WindowedDisagreement(row.text, row.pattern, window), "") << row.name;
    }
  }
}

TEST(ScanInWindows, StopsWhereTheCallerSays) {
  const std::string text = Repeat("ab-", 50);
  int taken = 0;
  const Stop stop = search::ScanInWindows(
      text, "ab", 4, [&](std::size_t) { return ++taken < 10; }, [](std::size_t) {});
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(Describe({stop}), Describe({Stop{27, true}}));
}

// ---------------------------------------------------------------------------
// The choice of path

// The public functions take the fastest path this processor runs: a
// dispatch that fell back to a slower path (or chose one the processor
// lacks) fails here. That every path agrees with the reference is
// AgainstReference's.
TEST(Dispatch, ThePublicFunctionsTakeTheFastestSupportedPath) {
  const Path chosen = search::detail::Fastest();
  EXPECT_TRUE(search::detail::Supported(chosen));
  for (const Path path : {Path::Portable, Path::Sse2, Path::Avx2}) {
    if (static_cast<int>(path) > static_cast<int>(chosen)) {
      EXPECT_FALSE(search::detail::Supported(path)) << "path " << static_cast<int>(path) << " is faster and runs here";
    }
  }
}

}  // namespace
