// The packed-pair scan shared by every code path, written once over a
// "kernel" that tests 64 bytes at a time. Only the kernels differ per
// processor; the control flow, the bounds and the counting rules live here.
//
// Internal to the search files. Each path's translation unit instantiates the
// templates with its own kernel type and wraps them in entry functions marked
// `flatten` (and, for AVX2, `target`), so the whole scan is compiled inline
// with that path's instruction set while the build itself stays baseline.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/lead_byte.h"
#include "search/search.h"

// Defining it as 0 on the command line builds the portable path alone, as on
// other processors.
#ifndef QUILLBROOK_SEARCH_X86
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUILLBROOK_SEARCH_X86 1
#else
#define QUILLBROOK_SEARCH_X86 0
#endif
#endif

namespace quillbrook::search::detail {

// Entry points of each path (search_portable.cpp, search_x86.cpp).
// Each path has its code page 932 entries and its entries for any layout.
Stop FindPortable(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountPortable(std::string_view view, std::string_view pattern) noexcept;
Stop FindPortableIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
Tally CountPortableIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
#if QUILLBROOK_SEARCH_X86
Stop FindSse2(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountSse2(std::string_view view, std::string_view pattern) noexcept;
Stop FindSse2In(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
Tally CountSse2In(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
Stop FindAvx2(std::string_view view, std::size_t from, std::string_view pattern) noexcept;
std::uint64_t CountAvx2(std::string_view view, std::string_view pattern) noexcept;
Stop FindAvx2In(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
Tally CountAvx2In(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept;
#endif

namespace packed_pair {

// A kernel works on blocks of 64 candidate starts; `near` and `far` point at
// the bytes under the pattern's two probes for the block's first start
// (PackedPairKernel below states the contract).
//   bool AnyPairOrZero(near, far, nearByte, farByte)
//       the quick test: any pair or any zero byte in the block
//   Masks PairsAndZeros(near, far, nearByte, farByte)
//       pairs bit k: near[k] == nearByte && far[k] == farByte
//       zeros bit k: near[k] == 0
//   std::size_t CountPairsInPlainBlocks(near, far, blocks, nearByte, farByte, pairs&)
//       adds up the pairs of consecutive blocks, stopping before the first
//       block whose near bytes hold a zero byte or a byte above 0x80 (a
//       possible lead byte); returns the number of blocks added up
// Vectors never cross a function boundary (only pointers and masks do), so the
// kernels stay correct where `flatten` is not honoured (-O0).
inline constexpr std::size_t kStride = 64;

struct Masks {
  std::uint64_t pairs;
  std::uint64_t zeros;
};

// The kernel contract above, as far as a compiler can check it.
template <class K>
concept PackedPairKernel = requires(const char* near, const char* far, char byte, std::size_t blocks,
                                    std::uint64_t& pairs) {
  { K::AnyPairOrZero(near, far, byte, byte) } noexcept -> std::same_as<bool>;
  { K::PairsAndZeros(near, far, byte, byte) } noexcept -> std::same_as<Masks>;
  { K::CountPairsInPlainBlocks(near, far, blocks, byte, byte, pairs) } noexcept -> std::same_as<std::size_t>;
};

// Rough frequency order of bytes in what gets searched here: English prose and
// CP932 Japanese. Higher is more common; only the order matters. A probe on a
// rare byte leaves few candidates for memcmp.
inline constexpr std::array<std::uint8_t, 256> kByteRank = [] {
  std::array<std::uint8_t, 256> rank{};
  for (int b = 0x20; b < 0x7F; ++b) rank[b] = 60;   // ASCII punctuation, digits, capitals
  for (int b = 0x40; b < 0x7F; ++b) rank[b] = 70;   // also CP932 trail bytes
  for (int b = 0x80; b < 0xFD; ++b) rank[b] = 40;   // CP932 trail bytes
  for (int b = 0xA1; b < 0xE0; ++b) rank[b] = 50;   // half-width kana, hiragana trail bytes
  for (int b = 0x88; b < 0xA0; ++b) rank[b] = 80;   // kanji lead bytes
  for (int b = 0xE0; b < 0xF0; ++b) rank[b] = 65;
  for (int b = '0'; b <= '9'; ++b) rank[b] = 90;
  rank[0x81] = 150;                                 // CP932 punctuation, full-width space
  rank[0x82] = 170;                                 // hiragana, full-width digits and letters
  rank[0x83] = 140;                                 // katakana
  rank['\r'] = rank['\n'] = 160;
  rank[','] = rank['.'] = 160;
  // Lower-case letters and the space, most common first.
  constexpr std::string_view kCommon = " etaoinshrdlcumwfgypbvkjxqz";
  for (std::size_t i = 0; i < kCommon.size(); ++i) {
    rank[static_cast<unsigned char>(kCommon[i])] = static_cast<std::uint8_t>(255 - 3 * i);
  }
  return rank;
}();

// The same for UTF-8 Japanese and English: E3 leads kana and punctuation,
// E4-E9 most kanji, and 81-83 follow E3 in kana.
inline constexpr std::array<std::uint8_t, 256> kUtf8ByteRank = [] {
  std::array<std::uint8_t, 256> rank = kByteRank;
  for (int b = 0x80; b < 0xC0; ++b) rank[b] = 100;
  for (int b = 0xE4; b < 0xEA; ++b) rank[b] = 120;
  rank[0x81] = rank[0x82] = rank[0x83] = 190;
  rank[0xE3] = 200;
  return rank;
}();

// The same for UTF-16 in either byte order: zero is the high byte of every
// ASCII character, 30 of kana and punctuation, 4E-9F of most kanji, FF of
// full-width forms.
inline constexpr std::array<std::uint8_t, 256> kUtf16ByteRank = [] {
  std::array<std::uint8_t, 256> rank = kByteRank;
  for (int b = 0x4E; b < 0xA0; ++b) rank[b] = rank[b] > 110 ? rank[b] : 110;
  rank[0xFF] = 150;
  rank[0x30] = 250;
  rank[0x00] = 255;
  return rank;
}();

// Where the two probes sit in the pattern; near <= far.
struct Plan {
  std::size_t near;
  std::size_t far;
  char nearByte;
  char farByte;
};

// The rarest byte, then the rarest byte of another value so that the two
// probes together reject as much as possible ("aaa" gets its two ends).
inline Plan ChoosePlan(std::string_view pattern, const std::array<std::uint8_t, 256>& byteRank = kByteRank) noexcept {
  const auto rank = [&](std::size_t i) { return byteRank[static_cast<unsigned char>(pattern[i])]; };
  std::size_t first = 0;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (rank(i) < rank(first)) first = i;
  }
  std::size_t second = first == 0 ? pattern.size() - 1 : 0;
  bool otherValue = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == pattern[first]) continue;
    if (!otherValue || rank(i) < rank(second)) second = i;
    otherValue = true;
  }
  const std::size_t near = first < second ? first : second;
  const std::size_t far = first < second ? second : first;
  return {near, far, pattern[near], pattern[far]};
}

// Bits at and above `bit` of a 64-bit mask; none when bit >= 64.
inline std::uint64_t BitsFrom(std::size_t bit) noexcept {
  return bit >= 64 ? 0 : ~std::uint64_t{0} << bit;
}

// First zero byte in [from, to), or `to`.
inline std::size_t ZeroOrEnd(const char* base, std::size_t from, std::size_t to) noexcept {
  if (from == to) return to;  // an empty view may have no pointer at all
  const void* zero = std::memchr(base + from, 0, to - from);
  return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - base) : to;
}

// Code page 932 steps through text a character at a time: a lead byte and
// the byte after it are one character, any other byte is one by itself, and a
// lead byte that is the text's last byte is one byte. Occurrences begin only
// where a character begins.
inline constexpr bool IsLeadByte(char c) noexcept { return base::IsLeadByte932(static_cast<unsigned char>(c)); }

// Which candidates start a character, decided from the last position known
// to start one (the scan's start, the byte behind an occurrence, a candidate
// already decided). A candidate whose byte before cannot be a lead byte starts
// a character; otherwise the possible lead bytes running back from it pair up
// from the first of them, so an odd run means the candidate is a second byte.
// Each decision moves the known start up to the candidate, so no byte is
// walked twice and megabytes of lead bytes stay linear.
class CharacterStarts {
 public:
  CharacterStarts(const char* base, std::size_t known) noexcept : m_base(base), m_known(known) {}

  // Positions are asked in increasing order, none before the known start.
  bool At(std::size_t at) noexcept {
    if (at <= m_known) return at == m_known;
    if (!IsLeadByte(m_base[at - 1])) {
      m_known = at;
      return true;
    }
    // Bytes [first, at) are possible lead bytes and `first` starts a
    // character: it is the known start or follows a byte that is no lead byte.
    std::size_t first = at - 1;
    while (first > m_known && IsLeadByte(m_base[first - 1])) --first;
    const bool starts = (at - first) % 2 == 0;
    m_known = starts ? at : at - 1;
    return starts;
  }

  // A scan resumes behind an occurrence as at a character's start.
  void RestartAt(std::size_t at) noexcept { m_known = at; }

 private:
  const char* m_base;
  std::size_t m_known;
};

// Where an occurrence may begin in UTF-8: wherever the pattern's bytes are,
// once the pattern begins with a byte that is no continuation byte (the
// layout's rules refuse any other). A byte that is no continuation byte
// always begins a character: a malformed sequence ends, at the latest, at the
// first byte that cannot continue it, as decoders take it (each malformed
// part one character of its own). So a well-formed pattern found byte for
// byte begins and ends on character boundaries whatever lies before it.
class AnyStart {
 public:
  AnyStart(const char*, std::size_t) noexcept {}
  static bool At(std::size_t) noexcept { return true; }
  static void RestartAt(std::size_t) noexcept {}
};

// Where an occurrence may begin in UTF-16: at even offsets of the view, the
// starts of its 16-bit units. A well-formed pattern begins with no low
// surrogate and ends with a whole character, so a match at an even offset is
// whole characters, as in UTF-8.
class EvenStart {
 public:
  EvenStart(const char*, std::size_t) noexcept {}
  static bool At(std::size_t at) noexcept { return at % 2 == 0; }
  static void RestartAt(std::size_t) noexcept {}
};

inline bool HoldsLeadByte(std::string_view pattern) noexcept {
  for (const char c : pattern) {
    if (IsLeadByte(c)) return true;
  }
  return false;
}

inline bool HoldsZero(std::string_view pattern) noexcept {
  return std::memchr(pattern.data(), 0, pattern.size()) != nullptr;
}

// The first zero 16-bit unit at an even offset in [from, to) of a view of `n`
// bytes (its second byte may lie at or beyond `to`), or `to`. Only ever runs
// on short stretches, or once where a pattern cannot occur.
inline std::size_t ZeroUnitOrEnd(const char* base, std::size_t from, std::size_t to, std::size_t n) noexcept {
  for (std::size_t z = from + from % 2; z < to && z + 1 < n; z += 2) {
    if (base[z] == 0 && base[z + 1] == 0) return z;
  }
  return to;
}

// The rules of each layout, which the scans below take as a parameter:
//   Starts                       which candidates may begin an occurrence
//   kZeroByteEnds                the first zero byte ends the text
//   kLeadBytes                   whether a possible lead byte before a block
//                                matters for where its characters start
//   TextEnd(base, from, to, n)   the first end of the text in [from, to), or `to`
//   EndInBlock(base, at, zeros, n)  where the text ends among the 64 bytes
//                                from `at` whose zero bytes are `zeros`, or n
//                                (for layouts where a zero byte alone does not)
//   Accepts(pattern)             the pattern may occur at all (non-empty)
//   Align(from)                  the first position at or after `from` where a scan may start
//   kRank                        how common each byte is, for the probes
struct Cp932Rules {
  using Starts = CharacterStarts;
  static constexpr bool kZeroByteEnds = true;
  static constexpr bool kLeadBytes = true;
  static std::size_t TextEnd(const char* base, std::size_t from, std::size_t to, std::size_t) noexcept {
    return ZeroOrEnd(base, from, to);
  }
  static bool Accepts(std::string_view pattern) noexcept { return !HoldsZero(pattern); }
  static std::size_t Align(std::size_t from) noexcept { return from; }
  static constexpr const std::array<std::uint8_t, 256>& kRank = kByteRank;
};

struct Utf8Rules {
  using Starts = AnyStart;
  static constexpr bool kZeroByteEnds = true;
  static constexpr bool kLeadBytes = false;
  static std::size_t TextEnd(const char* base, std::size_t from, std::size_t to, std::size_t) noexcept {
    return ZeroOrEnd(base, from, to);
  }
  static bool Accepts(std::string_view pattern) noexcept {
    return (static_cast<unsigned char>(pattern[0]) & 0xC0) != 0x80 && !HoldsZero(pattern);
  }
  static std::size_t Align(std::size_t from) noexcept { return from; }
  static constexpr const std::array<std::uint8_t, 256>& kRank = kUtf8ByteRank;
};

struct Utf16Rules {
  using Starts = EvenStart;
  static constexpr bool kZeroByteEnds = false;
  static constexpr bool kLeadBytes = false;
  static std::size_t TextEnd(const char* base, std::size_t from, std::size_t to, std::size_t n) noexcept {
    return ZeroUnitOrEnd(base, from, to, n);
  }
  static bool EndsAt(const char* base, std::size_t z, std::size_t n) noexcept {
    return z % 2 == 0 && z + 1 < n && base[z + 1] == 0;
  }
  // The first zero unit among the 64 bytes from `at`, whose zero bytes are
  // `zeros` (bit i: byte at + i), or `n` when none: two zero bytes side by
  // side at an even offset, the second of the last one read from the view.
  // No loop over the zero bytes, which ASCII text has in every other place.
  static std::size_t EndInBlock(const char* base, std::size_t at, std::uint64_t zeros, std::size_t n) noexcept {
    constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
    std::uint64_t units = zeros & (zeros >> 1) & (at % 2 == 0 ? kEvenBits : ~kEvenBits);
    if ((zeros >> 63) != 0 && EndsAt(base, at + 63, n)) units |= std::uint64_t{1} << 63;
    return units == 0 ? n : at + static_cast<std::size_t>(std::countr_zero(units));
  }
  // Whole units, none of them zero.
  static bool Accepts(std::string_view pattern) noexcept {
    if (pattern.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < pattern.size(); i += 2) {
      if (pattern[i] == 0 && pattern[i + 1] == 0) return false;
    }
    return true;
  }
  static std::size_t Align(std::size_t from) noexcept { return from + from % 2; }
  static constexpr const std::array<std::uint8_t, 256>& kRank = kUtf16ByteRank;
};

// First occurrence that starts a character at or after `from` and ends by
// `end`, where `end` is the text's end; `end` itself when there is none. Only
// ever runs on short stretches (a scan's head and tail), so plain library
// calls suffice.
template <class Starts>
inline std::size_t FindBefore(const char* base, std::size_t from, std::size_t end, std::string_view pattern,
                              Starts& starts) noexcept {
  const std::size_t m = pattern.size();
  if (from > end || end - from < m) return end;
  const char* const last = base + end - m;
  for (const char* at = base + from; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, pattern[0], static_cast<std::size_t>(last - at) + 1));
    if (!at) break;
    if (std::memcmp(at + 1, pattern.data() + 1, m - 1) == 0 && starts.At(static_cast<std::size_t>(at - base))) {
      return static_cast<std::size_t>(at - base);
    }
  }
  return end;
}

// Confirms a candidate. The first 16 bytes of the pattern are compared as two
// masked words wherever 16 bytes remain in the view, and memcmp only sees what
// follows them: on dense text, or with probes on common letters, a memcmp call
// per candidate would cost more than the scan itself.
class Confirmer {
 public:
  explicit Confirmer(std::string_view pattern) noexcept : m_pattern(pattern) {
    const std::size_t head = pattern.size() < 16 ? pattern.size() : 16;
    char bytes[16] = {};
    unsigned char mask[16] = {};
    std::memcpy(bytes, pattern.data(), head);
    std::memset(mask, 0xFF, head);
    std::memcpy(m_words, bytes, sizeof m_words);
    std::memcpy(m_masks, mask, sizeof m_masks);
  }

  bool At(const char* base, std::size_t at, std::size_t n) const noexcept {
    const std::size_t m = m_pattern.size();
    if (n - at < m) return false;
    if (n - at < 16) return std::memcmp(base + at, m_pattern.data(), m) == 0;
    std::uint64_t text[2];
    std::memcpy(text, base + at, sizeof text);
    if ((((text[0] ^ m_words[0]) & m_masks[0]) | ((text[1] ^ m_words[1]) & m_masks[1])) != 0) return false;
    return m <= 16 || std::memcmp(base + at + 16, m_pattern.data() + 16, m - 16) == 0;
  }

 private:
  std::string_view m_pattern;
  std::uint64_t m_words[2] = {};
  std::uint64_t m_masks[2] = {};
};

struct Outcome {
  Stop stop;           // the first occurrence (finding), or the text's end
  std::uint64_t hits;  // occurrences counted (counting)
};

// Finds the first occurrence at or after `from` (kCount false) or counts all
// of them (kCount true), in one pass that also finds the text's end and stops
// there. Requires from <= view.size() and a non-empty pattern without zero.
//
// The zero test rides on the near probe's loads, so block p checks bytes
// [p + near, p + near + 64); the bytes [from, from + near) are checked first.
// A candidate before the first zero that memcmp confirms lies wholly inside the
// text, since the pattern holds no zero.
template <PackedPairKernel Kernel, class Rules, bool kCount>
inline Outcome Scan(std::string_view view, std::size_t from, std::string_view pattern,
                    const Plan& plan) noexcept {
  const char* const base = view.data();
  const std::size_t n = view.size();
  const std::size_t m = pattern.size();
  // With both probes on the pattern's ends, a pair is an occurrence.
  const bool pairIsHit = m <= 2;
  const Confirmer confirm(pattern);
  std::uint64_t hits = 0;
  std::size_t next = from;  // no occurrence may start before this
  typename Rules::Starts starts(base, from);

  // Ends the scan once the text's end is known: the rest is short.
  const auto finish = [&](std::size_t start, std::size_t end) -> Outcome {
    for (;;) {
      const std::size_t at = FindBefore(base, start, end, pattern, starts);
      if (at == end) return {{end, false}, hits};
      if constexpr (!kCount) return {{at, true}, 0};
      ++hits;
      start = at + m;
      starts.RestartAt(start);
    }
  };

  const std::size_t head = n - from < plan.near ? n : from + plan.near;
  if (const std::size_t end = Rules::TextEnd(base, from, head, n); end < head) return finish(from, end);

  std::size_t p = from;
  // Both probes' 64-byte loads stay inside the view.
  for (; n - p >= plan.far + kStride; p += kStride) {
    const char* const near = base + p + plan.near;
    const char* const far = base + p + plan.far;
    if (!Kernel::AnyPairOrZero(near, far, plan.nearByte, plan.farByte)) continue;
    const Masks masks = Kernel::PairsAndZeros(near, far, plan.nearByte, plan.farByte);
    if (masks.zeros != 0) {
      if constexpr (Rules::kZeroByteEnds) {
        // The text ends in this block: the bounded loop settles its candidates.
        const std::size_t end = p + plan.near + static_cast<std::size_t>(std::countr_zero(masks.zeros));
        return finish(next > p ? next : p, end);
      } else {
        // Zero bytes are text in UTF-16; only a zero unit ends it.
        const std::size_t end = Rules::EndInBlock(base, p + plan.near, masks.zeros, n);
        if (end != n) return finish(next > p ? next : p, end);
      }
    }
    std::uint64_t candidates = masks.pairs & BitsFrom(next > p ? next - p : 0);
    while (candidates != 0) {
      const std::size_t at = p + static_cast<std::size_t>(std::countr_zero(candidates));
      if ((pairIsHit || confirm.At(base, at, n)) && starts.At(at)) {
        if constexpr (!kCount) return {{at, true}, 0};
        ++hits;
        next = at + m;
        starts.RestartAt(next);
        candidates &= BitsFrom(next - p);
      } else {
        candidates &= candidates - 1;
      }
    }
  }
  // Fewer than far + 64 bytes remain; bytes before p + near hold no zero.
  return finish(next > p ? next : p, Rules::TextEnd(base, p, n, n));
}

// Counting for patterns that cannot overlap themselves, that the two probes
// cover completely and that hold no possible lead byte: one byte, or two
// different bytes ("ab", not "aa"). Every pair that starts a character is then
// an occurrence, no two occurrences overlap, and the scan's restarts behind
// occurrences fall where characters start anyway. In a block without a
// possible lead byte that starts a character, every byte starts one, and so
// does the next block: there the count is the number of pairs, summed block by
// block with no branch per hit however dense the text. Other blocks decide
// their candidates one by one.
template <PackedPairKernel Kernel, class Rules, std::size_t kLength>
inline Tally CountSelfDisjoint(std::string_view view, std::string_view pattern) noexcept {
  static_assert(Rules::kZeroByteEnds);
  static_assert(kLength == 1 || kLength == 2);
  const char* const base = view.data();
  const std::size_t n = view.size();
  const char first = pattern[0];
  const char last = pattern[kLength - 1];
  // Whole blocks whose far loads stay inside the view.
  const std::size_t blocks = n < kLength - 1 ? 0 : (n - (kLength - 1)) / kStride;
  std::uint64_t hits = 0;
  typename Rules::Starts starts(base, 0);
  std::size_t block = 0;
  while (block < blocks) {
    std::size_t p = block * kStride;
    if (!Rules::kLeadBytes || p == 0 || !IsLeadByte(base[p - 1])) {
      block += Kernel::CountPairsInPlainBlocks(base + p, base + p + kLength - 1, blocks - block, first, last, hits);
      if (block == blocks) break;
      p = block * kStride;
    }
    // A block holding a zero byte or a byte above 0x80, or following a
    // possible lead byte. A pair ending on the zero byte cannot match, so
    // only the pairs below it count.
    const Masks masks = Kernel::PairsAndZeros(base + p, base + p + kLength - 1, first, last);
    std::uint64_t candidates = masks.pairs;
    if (masks.zeros != 0) candidates &= ~BitsFrom(static_cast<std::size_t>(std::countr_zero(masks.zeros)));
    for (; candidates != 0; candidates &= candidates - 1) {
      if (starts.At(p + static_cast<std::size_t>(std::countr_zero(candidates)))) ++hits;
    }
    if (masks.zeros != 0) return {hits, p + static_cast<std::size_t>(std::countr_zero(masks.zeros))};
    ++block;
  }
  const std::size_t p = block * kStride;
  const std::size_t end = ZeroOrEnd(base, p, n);
  for (std::size_t at = FindBefore(base, p, end, pattern, starts); at != end;
       at = FindBefore(base, at + kLength, end, pattern, starts)) {
    ++hits;
  }
  return {hits, end};
}

template <PackedPairKernel Kernel, class Rules = Cp932Rules>
inline Stop FindWith(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  from = Rules::Align(from);
  if (from >= view.size()) return {view.size(), false};
  // Outside the contract; answer as the reference does rather than misread.
  if (pattern.empty() || !Rules::Accepts(pattern)) {
    return {Rules::TextEnd(view.data(), from, view.size(), view.size()), false};
  }
  return Scan<Kernel, Rules, false>(view, from, pattern, ChoosePlan(pattern, Rules::kRank)).stop;
}

template <PackedPairKernel Kernel, class Rules = Cp932Rules>
inline Tally CountWith(std::string_view view, std::string_view pattern) noexcept {
  if (pattern.empty() || !Rules::Accepts(pattern)) {
    return {0, Rules::TextEnd(view.data(), 0, view.size(), view.size())};
  }
  if constexpr (Rules::kZeroByteEnds) {
    // A pattern without a lead byte in code page 932, any pattern in UTF-8.
    if (!Rules::kLeadBytes || !HoldsLeadByte(pattern)) {
      if (pattern.size() == 1) return CountSelfDisjoint<Kernel, Rules, 1>(view, pattern);
      if (pattern.size() == 2 && pattern[0] != pattern[1]) return CountSelfDisjoint<Kernel, Rules, 2>(view, pattern);
    }
  }
  const Outcome counted = Scan<Kernel, Rules, true>(view, 0, pattern, ChoosePlan(pattern, Rules::kRank));
  return {counted.hits, counted.stop.offset};
}

// Any layout, from `from` on: a code page 932 scan starts there as at a
// character's start; a UTF-16 scan keeps the view's even offsets.
template <PackedPairKernel Kernel>
inline Stop FindIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  switch (layout) {
    case Layout::kUtf8:
      return FindWith<Kernel, Utf8Rules>(view, from, pattern);
    case Layout::kUtf16:
      return FindWith<Kernel, Utf16Rules>(view, from, pattern);
    case Layout::kCodePage932:
      break;
  }
  return FindWith<Kernel, Cp932Rules>(view, from, pattern);
}

// Counts from `from` on; the text's end is an offset into the whole view.
template <PackedPairKernel Kernel>
inline Tally CountIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  const auto behind = [from](Tally tally) { return Tally{tally.hits, from + tally.textEnd}; };
  if (from >= view.size()) return {0, view.size()};
  switch (layout) {
    case Layout::kUtf8:
      return behind(CountWith<Kernel, Utf8Rules>(view.substr(from), pattern));
    case Layout::kUtf16:
      from = Utf16Rules::Align(from);
      return from >= view.size() ? Tally{0, view.size()}
                                 : behind(CountWith<Kernel, Utf16Rules>(view.substr(from), pattern));
    case Layout::kCodePage932:
      break;
  }
  return behind(CountWith<Kernel, Cp932Rules>(view.substr(from), pattern));
}

}  // namespace packed_pair
}  // namespace quillbrook::search::detail
