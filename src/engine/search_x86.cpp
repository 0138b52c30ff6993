// The x86-64 kernels: SSE2, which every x86-64 processor has, and AVX2, which
// is chosen at run time. The AVX2 functions carry their own target attribute
// so that the build needs no -march flag and the program runs anywhere.
#include "engine/search_packed_pair.h"

#if QUILLBROOK_SEARCH_X86

#include <immintrin.h>

// POPCNT comes with every AVX2 processor; the dispatcher checks both anyway.
#define QUILLBROOK_AVX2 __attribute__((target("avx2,popcnt")))

namespace quillbrook::search::detail {
namespace {

using packed_pair::Masks;

// Holds a 64-byte block as four 16-byte vectors. `near` and `far` point at two positions in the
// text, and each byte of `near` is tested against `nearByte` and each byte of `far` against
// `farByte` at the same offset.
struct Sse2Kernel {
  // Returns true if, at some offset, `near` holds `nearByte` while `far` holds `farByte`, or if
  // `near` holds a zero byte. Zeros in `far` are not tested.
  static bool AnyPairOrZero(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const __m128i wantNear = _mm_set1_epi8(nearByte);
    const __m128i wantFar = _mm_set1_epi8(farByte);
    __m128i hit = _mm_setzero_si128();
    // This starts at 0xFF in every lane so that the unsigned minimum keeps each lane's smallest
    // byte across the four vectors. A lane ends at zero only if one of its four bytes was zero:
    // for example, bytes 0x41, 0x00, 0x7A and 0x20 give 0x00.
    __m128i lowest = _mm_set1_epi8(-1);
    for (int i = 0; i < 4; ++i) {
      const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + 16 * i));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + 16 * i));
      hit = _mm_or_si128(hit, _mm_and_si128(_mm_cmpeq_epi8(n, wantNear), _mm_cmpeq_epi8(f, wantFar)));
      lowest = _mm_min_epu8(lowest, n);  // one zero test for all four vectors
    }
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(lowest, _mm_setzero_si128()));
    // Each compare yields 0xFF or 0x00 per byte, and movemask collects the top bits, so any
    // nonzero mask means at least one pair or zero.
    return _mm_movemask_epi8(hit) != 0;
  }

  // Sets bit k of `pairs` when near[k] == nearByte and far[k] == farByte, and bit k of `zeros`
  // when near[k] is zero, for k in 0..63.
  static Masks PairsAndZeros(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const __m128i wantNear = _mm_set1_epi8(nearByte);
    const __m128i wantFar = _mm_set1_epi8(farByte);
    Masks masks{0, 0};
    for (int i = 0; i < 4; ++i) {
      const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(near + 16 * i));
      const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far + 16 * i));
      const __m128i pair = _mm_and_si128(_mm_cmpeq_epi8(n, wantNear), _mm_cmpeq_epi8(f, wantFar));
      const auto shift = 16 * i;
      // The cast to unsigned makes the 16-bit mask zero-extend. The shift then moves vector i to
      // bits 16i..16i+15, so byte 5 of vector 2 lands in bit 37.
      masks.pairs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(pair))) << shift;
      masks.zeros |= static_cast<std::uint64_t>(
                         static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(n, _mm_setzero_si128()))))
                     << shift;
    }
    return masks;
  }
};

struct Avx2Kernel {
  // This is the same test as the SSE2 kernel, done on two 32-byte halves. A single unsigned
  // minimum of both halves finds a zero in either one.
  QUILLBROOK_AVX2 static bool AnyPairOrZero(const char* near, const char* far, char nearByte,
                                            char farByte) noexcept {
    const __m256i wantNear = _mm256_set1_epi8(nearByte);
    const __m256i wantFar = _mm256_set1_epi8(farByte);
    const __m256i n0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near));
    const __m256i n1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + 32));
    const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far));
    const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far + 32));
    const __m256i pair0 = _mm256_and_si256(_mm256_cmpeq_epi8(n0, wantNear), _mm256_cmpeq_epi8(f0, wantFar));
    const __m256i pair1 = _mm256_and_si256(_mm256_cmpeq_epi8(n1, wantNear), _mm256_cmpeq_epi8(f1, wantFar));
    const __m256i zero = _mm256_cmpeq_epi8(_mm256_min_epu8(n0, n1), _mm256_setzero_si256());
    const __m256i hit = _mm256_or_si256(_mm256_or_si256(pair0, pair1), zero);
    // testz returns 1 only when hit & hit is all zero, so its negation means some byte was
    // flagged.
    return !_mm256_testz_si256(hit, hit);
  }

  // Uses the same bit layout as the SSE2 version, built from two 32-bit masks at shifts 0 and 32.
  QUILLBROOK_AVX2 static Masks PairsAndZeros(const char* near, const char* far, char nearByte,
                                             char farByte) noexcept {
    const __m256i wantNear = _mm256_set1_epi8(nearByte);
    const __m256i wantFar = _mm256_set1_epi8(farByte);
    Masks masks{0, 0};
    for (int i = 0; i < 2; ++i) {
      const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + 32 * i));
      const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far + 32 * i));
      const __m256i pair = _mm256_and_si256(_mm256_cmpeq_epi8(n, wantNear), _mm256_cmpeq_epi8(f, wantFar));
      const auto shift = 32 * i;
      // Going through unsigned matters here. If the int from movemask has bit 31 set, converting
      // it straight to 64 bits would sign-extend and fill bits 32..63, spoiling the second half's
      // bits.
      masks.pairs |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(pair))) << shift;
      masks.zeros |= static_cast<std::uint64_t>(static_cast<unsigned>(
                         _mm256_movemask_epi8(_mm256_cmpeq_epi8(n, _mm256_setzero_si256()))))
                     << shift;
    }
    return masks;
  }
};

}  // namespace

// `flatten` pulls the whole scan into each entry, compiled for its kernel's
// instruction set; without it the AVX2 kernel would be called per block.
__attribute__((flatten)) Stop FindSse2(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return packed_pair::FindWith<Sse2Kernel>(view, from, pattern);
}

__attribute__((flatten)) std::uint64_t CountSse2(std::string_view view, std::string_view pattern) noexcept {
  return packed_pair::CountWith<Sse2Kernel>(view, pattern);
}

// The target attribute lets the flattened scan use AVX2 instructions. Call this only where
// Supported(Path::Avx2) holds, or it faults on an unknown instruction.
QUILLBROOK_AVX2 __attribute__((flatten)) Stop FindAvx2(std::string_view view, std::size_t from,
                                                       std::string_view pattern) noexcept {
  return packed_pair::FindWith<Avx2Kernel>(view, from, pattern);
}

QUILLBROOK_AVX2 __attribute__((flatten)) std::uint64_t CountAvx2(std::string_view view,
                                                                 std::string_view pattern) noexcept {
  return packed_pair::CountWith<Avx2Kernel>(view, pattern);
}

}  // namespace quillbrook::search::detail

#endif  // QUILLBROOK_SEARCH_X86
