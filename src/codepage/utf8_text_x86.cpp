// ClassifyText with AVX2: 32 bytes at a time, by the lookup-table check of
// Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021). Each byte and the byte before it index three tables of
// error bits; a pair is wrong where all three agree on a bit, and the third
// and fourth bytes of long sequences are checked by what stands two and
// three bytes back. The functions carry their own target attribute, so the
// build needs no -march flag and the program runs anywhere; ClassifyText
// calls them only where Avx2Runs. Elsewhere this file compiles to nothing.
#include "codepage/utf8_text.h"

#if QUILLBROOK_CODEPAGE_X86

#include <immintrin.h>

#include <cstdint>

#define QUILLBROOK_AVX2 __attribute__((target("avx2")))

namespace quillbrook::codepage::detail {
namespace {

// Error bits of a pair (the byte before, this byte); 64 serves two cases
// that the tables keep apart by the other bits.
constexpr char kTooShort = 1 << 0;     // a lead byte not followed by a continuation byte
constexpr char kTooLong = 1 << 1;      // ASCII followed by a continuation byte
constexpr char kOverlong3 = 1 << 2;    // E0 80..9F
constexpr char kTooLarge = 1 << 3;     // F4 90..BF, or F5..FF and a continuation byte
constexpr char kSurrogate = 1 << 4;    // ED A0..BF
constexpr char kOverlong2 = 1 << 5;    // C0 or C1 and a continuation byte
constexpr char kTooLarge1000 = 1 << 6; // F5..FF 80..8F
constexpr char kOverlong4 = 1 << 6;    // F0 80..8F
constexpr char kTwoConts = static_cast<char>(1 << 7);  // two continuation bytes: right only inside a long sequence
constexpr char kCarry = kTooShort | kTooLong | kTwoConts;  // the bits the first byte's high half decides alone

QUILLBROOK_AVX2 inline __m256i Table(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8,
                                     char b9, char b10, char b11, char b12, char b13, char b14, char b15) {
  return _mm256_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b0, b1, b2, b3, b4,
                          b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15);
}

QUILLBROOK_AVX2 inline __m256i HighHalves(__m256i bytes) {
  return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
}

// The block as it would read shifted on by N bytes: its first N bytes are
// the last N of `previous`.
QUILLBROOK_AVX2 inline __m256i Before1(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 15);
}
QUILLBROOK_AVX2 inline __m256i Before2(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 14);
}
QUILLBROOK_AVX2 inline __m256i Before3(__m256i input, __m256i previous) {
  return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 13);
}

// The errors of a block with a byte beyond ASCII, `previous` the block
// before it: any bit set is an error.
QUILLBROOK_AVX2 inline __m256i BlockErrors(__m256i input, __m256i previous) {
  const __m256i before1 = Before1(input, previous);
  const __m256i byte1High = _mm256_shuffle_epi8(
      Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0_______
            kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                      // 10______
            kTooShort | kOverlong2,                                                          // 1100____
            kTooShort,                                                                       // 1101____
            kTooShort | kOverlong3 | kSurrogate,                                             // 1110____
            kTooShort | kTooLarge | kTooLarge1000 | kOverlong4),                             // 1111____
      HighHalves(before1));
  constexpr char kLarge = kCarry | kTooLarge | kTooLarge1000;
  const __m256i byte1Low = _mm256_shuffle_epi8(
      Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4,  // ____0000
            kCarry | kOverlong2,                            // ____0001
            kCarry, kCarry,                                 // ____001_
            kCarry | kTooLarge,                             // ____0100
            kLarge, kLarge, kLarge,                         // ____0101, ____011_
            kLarge, kLarge, kLarge, kLarge, kLarge,         // ____1000 to ____1100
            kLarge | kSurrogate,                            // ____1101
            kLarge, kLarge),                                // ____111_
      _mm256_and_si256(before1, _mm256_set1_epi8(0x0F)));
  constexpr char kContinuation = kTooLong | kOverlong2 | kTwoConts;
  const __m256i byte2High = _mm256_shuffle_epi8(
      Table(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // 0_______
            kContinuation | kOverlong3 | kTooLarge1000 | kOverlong4,                                  // 1000____
            kContinuation | kOverlong3 | kTooLarge,                                                   // 1001____
            kContinuation | kSurrogate | kTooLarge, kContinuation | kSurrogate | kTooLarge,           // 101_____
            kTooShort, kTooShort, kTooShort, kTooShort),                                              // 11______
      HighHalves(input));
  const __m256i pairs = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
  // A byte two back from E0..FF or three back from F0..FF must continue a
  // sequence: 80 where it must, which cancels the two-continuations bit
  // where it is right and stands as an error where it is missing.
  const __m256i third = _mm256_subs_epu8(Before2(input, previous), _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  const __m256i fourth = _mm256_subs_epu8(Before3(input, previous), _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  return _mm256_xor_si256(must, pairs);
}

// Nonzero where a block's last bytes begin a sequence that the block does
// not finish: the next block must do so.
QUILLBROOK_AVX2 inline __m256i Unfinished(__m256i input) {
  const char f = static_cast<char>(0xFF);
  const __m256i most = _mm256_setr_epi8(f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f, f,
                                        f, f, f, static_cast<char>(0xEF), static_cast<char>(0xDF),
                                        static_cast<char>(0xBF));
  return _mm256_subs_epu8(input, most);
}

}  // namespace

bool Avx2Runs() {
  __builtin_cpu_init();
  // Also checks that the system saves the YMM registers.
  return __builtin_cpu_supports("avx2");
}

QUILLBROOK_AVX2 Utf8Text ClassifyAvx2(std::string_view bytes) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  const __m256i zero = _mm256_setzero_si256();
  __m256i previous = zero;
  __m256i unfinished = zero;
  __m256i errors = zero;
  bool beyondAscii = false;
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(input, zero)) != 0) break;  // the text ends in this block
    if (_mm256_movemask_epi8(input) == 0) {
      errors = _mm256_or_si256(errors, unfinished);  // ASCII cannot finish a sequence
    } else {
      beyondAscii = true;
      errors = _mm256_or_si256(errors, BlockErrors(input, previous));
      unfinished = Unfinished(input);
    }
    previous = input;
    // At once: code page 932 text is rarely UTF-8 for long, and is what
    // most files auto refuses as UTF-8 are.
    if (!_mm256_testz_si256(errors, errors)) return Utf8Text::kNotUtf8;
  }
  // The rest a byte at a time, from the start of a sequence the last block
  // left unfinished: every sequence before it is whole and checked.
  std::size_t from = i;
  for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
    const unsigned char c = static_cast<unsigned char>(p[i - back]);
    if (c < 0x80) break;
    if (c >= 0xC0) {
      from = i - back;
      break;
    }
  }
  return ClassifyFrom(bytes, from, beyondAscii);
}

}  // namespace quillbrook::codepage::detail

#else

namespace quillbrook::codepage::detail {

bool Avx2Runs() { return false; }
Utf8Text ClassifyAvx2(std::string_view bytes) { return ClassifyFrom(bytes, 0, false); }

}  // namespace quillbrook::codepage::detail

#endif
