// The search core alone, on 64 MiB in-memory texts, per code path, next to
// one memchr pass for the zero byte over the same bytes: the floor a count
// that must find the text's end cannot beat.
//
// Texts:
//   rare   prose with a 100-byte phrase planted every MiB; the pattern is a
//          prefix of that phrase, so there are 64 hits
//   none   the same prose; the pattern is a prefix of text built from the
//          prose's own letters that never occurs in it (one byte: "#")
//   alpha  "abcdefghijklmnopqrstuvwxyz\r\n" lines; the pattern is a prefix of
//          those lines (for 2 bytes "ab", a hit every 28 bytes)
//   abab   "abab...a\r\n" lines; the pattern is a prefix of "abab..." (for 2
//          bytes "ab", a hit every 2 bytes)
//   lead   亜亜亜... in code page 932 (88 9F, both possible lead bytes); the
//          pattern is a prefix of the text, a hit every character or so
//   shift  the same text; the pattern is a prefix of 9F 88 9F 88..., whose
//          bytes pair everywhere and which never starts a character, so every
//          candidate is decided by the run of lead bytes behind it
// count_in runs the first four through the entry the engine takes for each
// layout: code page 932, UTF-8 (the same bytes), and UTF-16LE (each byte
// followed by a zero byte, pattern too). The UTF-16 text holds zero bytes, where
// memchr stops at once: read its bytes per second, not x_memchr.
//
// Each search run follows a memchr pass over the same text; the counter
// "x_memchr" is the search's time over memchr's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/search.h"
#include "search/search_detail.h"

namespace {

namespace search = quillbrook::search;
using search::detail::Path;

constexpr std::size_t kTextSize = std::size_t{64} << 20;
constexpr std::size_t kPlantEvery = std::size_t{1} << 20;
constexpr std::size_t kLengths[] = {1, 2, 3, 8, 32, 100};

constexpr std::string_view kPlanted =
    "Quillbrook maps the file once, counts each hit in one pass over memory and leaves the source as it was.";
// Reversed common words: common letters, yet absent from the prose, so the
// probes find candidates that memcmp must turn down. One byte can only be
// absent if the prose lacks it.
constexpr std::string_view kAbsent =
    "eht fo dna ot ni si saw taht rof ti htiw sa sih no eb ta yb dah era tub morf ro evah na yeht hcihw eno uoy";
constexpr std::string_view kAbsentByte = "#";

std::string Prose() {
  static constexpr const char* kWords[] = {
      "the", "of", "and", "to", "in", "is", "was", "that", "for", "it", "with", "as", "his", "on", "be",
      "at", "by", "had", "are", "but", "from", "or", "have", "an", "they", "which", "one", "you", "were",
      "her", "all", "she", "there", "would", "their", "we", "him", "been", "has", "when", "who", "will",
      "more", "no", "if", "out", "so", "said", "what", "up", "its", "about", "into", "than", "them", "can",
      "only", "other", "new", "some", "could", "time", "these", "two", "may", "then", "do", "first", "any",
      "my", "now", "such", "like", "our", "over", "man", "me", "even", "most", "made", "after", "also",
      "did", "many", "before", "must", "through", "back", "years", "where", "much", "your", "way", "well",
      "down", "should", "because", "each", "just", "those", "people", "how", "too", "little", "state",
      "good", "very", "make", "world", "still", "own", "see", "men", "work", "long", "get", "here",
      "between", "both", "life", "being", "under", "never", "day", "same", "another", "know", "while",
      "last", "might", "us", "great", "old", "year", "off", "come", "since", "against", "go", "came",
      "right", "used", "take", "three"};
  constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
  std::mt19937 rng(1);
  // Zipf-like: word i about 1/(i+1) as often as the first.
  std::vector<double> weights;
  for (std::size_t i = 0; i < kWordCount; ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> punct(0, 19);
  std::string text;
  text.reserve(kTextSize + 64);
  std::size_t lineStart = 0;
  while (text.size() < kTextSize) {
    text += kWords[pick(rng)];
    const int p = punct(rng);
    if (p == 0) text += '.';
    if (p == 1) text += ',';
    if (text.size() - lineStart > 70) {
      text += "\r\n";
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(kTextSize);
  return text;
}

std::string Lines(std::string_view line) {
  std::string text;
  text.reserve(kTextSize + line.size());
  while (text.size() < kTextSize) text += line;
  text.resize(kTextSize);
  return text;
}

std::string AbabLine() {
  std::string line;
  for (int i = 0; i < 39; ++i) line += "ab";
  return line + "a\r\n";
}

const std::string& ProseWithPlants() {
  static const std::string text = [] {
    std::string t = Prose();
    for (std::size_t at = kPlantEvery / 2; at + kPlanted.size() < t.size(); at += kPlantEvery) {
      t.replace(at, kPlanted.size(), kPlanted);
    }
    return t;
  }();
  return text;
}

const std::string& Alphabet() {
  static const std::string text = Lines("abcdefghijklmnopqrstuvwxyz\r\n");
  return text;
}

const std::string& Abab() {
  static const std::string text = Lines(AbabLine());
  return text;
}

const std::string& LeadBytes() {
  static const std::string text = Lines("\x88\x9f");
  return text;
}

struct Workload {
  const char* name;
  const std::string& (*text)();
  std::string (*pattern)(std::size_t length);
};

std::string Prefix(std::string_view source, std::size_t length) {
  std::string out;
  while (out.size() < length) out += source;
  out.resize(length);
  return out;
}

std::string PlantedPattern(std::size_t length) { return Prefix(kPlanted, length); }
std::string AbsentPattern(std::size_t length) { return Prefix(length == 1 ? kAbsentByte : kAbsent, length); }

const Workload kWorkloads[] = {
    {"rare", ProseWithPlants, PlantedPattern},
    {"none", ProseWithPlants, AbsentPattern},
    {"alpha", Alphabet, [](std::size_t n) { return Prefix("abcdefghijklmnopqrstuvwxyz\r\n", n); }},
    {"abab", Abab, [](std::size_t n) { return Prefix("ab", n); }},
    {"lead", LeadBytes, [](std::size_t n) { return Prefix("\x88\x9f", n); }},
    {"shift", LeadBytes, [](std::size_t n) { return Prefix("\x9f\x88", n); }},
};

const char* PathName(Path path) {
  switch (path) {
    case Path::Portable: return "portable";
    case Path::Sse2: return "sse2";
    case Path::Avx2: return "avx2";
  }
  return "?";
}

void MemchrZero(benchmark::State& state) {
  const std::string& text = ProseWithPlants();
  for (auto _ : state) {
    const void* zero = std::memchr(text.data(), 0, text.size());
    benchmark::DoNotOptimize(zero);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Times `op` over `text` and, right before each run, one memchr pass over the
// same bytes. The reported time is the op's; the counter "x_memchr" is its
// total time over memchr's. On a shared machine the bandwidth drifts from
// second to second: pairing the runs keeps the ratio honest when it does.
template <class Op>
void TimedAgainstMemchr(benchmark::State& state, const std::string& text, Op op) {
  using Clock = std::chrono::steady_clock;
  Clock::duration opTime{};
  Clock::duration memchrTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(std::memchr(text.data(), 0, text.size()));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(op());
    const auto t2 = Clock::now();
    memchrTime += t1 - t0;
    opTime += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["x_memchr"] = std::chrono::duration<double>(opTime) / std::chrono::duration<double>(memchrTime);
}

void Count(benchmark::State& state, Path path, const Workload& load, std::size_t length) {
  const std::string& text = load.text();
  const std::string pattern = load.pattern(length);
  std::uint64_t hits = 0;
  TimedAgainstMemchr(state, text, [&] { return hits = search::detail::KernelsOf(path).count(text, pattern); });
  state.counters["hits"] = static_cast<double>(hits);
}

// What a replacement does: stop at each hit, resume behind it.
void FindLoop(benchmark::State& state, Path path, const Workload& load, std::size_t length) {
  const std::string& text = load.text();
  const std::string pattern = load.pattern(length);
  std::uint64_t hits = 0;
  TimedAgainstMemchr(state, text, [&] {
    hits = 0;
    for (search::Stop stop = search::detail::KernelsOf(path).find(text, 0, pattern); stop.isMatch;
         stop = search::detail::KernelsOf(path).find(text, stop.offset + pattern.size(), pattern)) {
      ++hits;
    }
    return hits;
  });
  state.counters["hits"] = static_cast<double>(hits);
}

// The same text and pattern in each layout the engine counts in: ASCII is
// itself in UTF-8, and in UTF-16LE each byte with a zero byte behind it.
std::string InLayout(const std::string& ascii, search::Layout layout) {
  if (layout != search::Layout::kUtf16) return ascii;
  std::string wide;
  wide.reserve(2 * ascii.size());
  for (const char c : ascii) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

const char* LayoutName(search::Layout layout) {
  switch (layout) {
    case search::Layout::kCodePage932: return "cp932";
    case search::Layout::kUtf8: return "utf8";
    case search::Layout::kUtf16: return "utf16";
  }
  return "?";
}

// The entry the engine counts through, in each layout.
void CountIn(benchmark::State& state, Path path, std::size_t workload, std::size_t length, search::Layout layout) {
  static std::string texts[3][std::size(kWorkloads)];  // made once, on first use
  const Workload& load = kWorkloads[workload];
  std::string& text = texts[static_cast<int>(layout)][workload];
  if (text.empty()) text = InLayout(load.text(), layout);
  const std::string pattern = InLayout(load.pattern(length), layout);
  std::uint64_t hits = 0;
  TimedAgainstMemchr(state, text,
                     [&] { return hits = search::detail::KernelsOf(path).countIn(text, 0, pattern, layout).hits; });
  state.counters["hits"] = static_cast<double>(hits);
}

// The texts must be what their names say, or the numbers mean nothing.
bool CheckWorkloads() {
  bool ok = true;
  for (const std::size_t length : kLengths) {
    // The reference would rescan to the text's end after every hit; the
    // portable path is held to it by the tests.
    const std::uint64_t rare = search::detail::KernelsOf(Path::Portable).count(ProseWithPlants(), PlantedPattern(length));
    const std::uint64_t none =
        search::detail::KernelsOf(Path::Portable).count(ProseWithPlants(), AbsentPattern(length));
    if (rare == 0 || rare > 1000 || none != 0) {
      std::fprintf(stderr, "length %zu: rare pattern hits %llu times, absent one %llu\n", length,
                   static_cast<unsigned long long>(rare), static_cast<unsigned long long>(none));
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!CheckWorkloads()) return 1;
  // Wall time: a pass over memory is what is measured, not the CPU alone.
  benchmark::RegisterBenchmark("memchr_zero", MemchrZero)->UseRealTime();
  for (const Path path : {Path::Portable, Path::Sse2, Path::Avx2}) {
    if (!search::detail::Supported(path)) {
      std::fprintf(stderr, "skipping %s: not supported here\n", PathName(path));
      continue;
    }
    using Run = void (*)(benchmark::State&, Path, const Workload&, std::size_t);
    for (const auto& [op, run] :
         {std::pair<const char*, Run>{"count", Count}, std::pair<const char*, Run>{"find", FindLoop}}) {
      for (const Workload& load : kWorkloads) {
        for (const std::size_t length : kLengths) {
          const std::string name = std::string(op) + "/" + PathName(path) + "/" + load.name + "/" +
                                   std::to_string(length);
          benchmark::RegisterBenchmark(name.c_str(), run, path, load, length)->UseManualTime();
        }
      }
    }
    // The layouts on the ASCII texts (the first four): code page 932 through
    // the engine's entry, UTF-8, and UTF-16 with a zero byte in every unit.
    for (const search::Layout layout : {search::Layout::kCodePage932, search::Layout::kUtf8, search::Layout::kUtf16}) {
      for (std::size_t w = 0; w < 4; ++w) {
        for (const std::size_t length : kLengths) {
          const std::string name = std::string("count_in/") + PathName(path) + "/" + LayoutName(layout) + "/" +
                                   kWorkloads[w].name + "/" + std::to_string(length);
          benchmark::RegisterBenchmark(name.c_str(), CountIn, path, w, length, layout)->UseManualTime();
        }
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
