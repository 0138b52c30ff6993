// The x86-64 kernels: SSE2, which every x86-64 processor has, and AVX2, which
// is chosen at run time. The AVX2 functions carry their own target attribute
// so that the build needs no -march flag and the program runs anywhere.
#include "search/search_packed_pair.h"

#if QUILLBROOK_SEARCH_X86

#include <immintrin.h>

// POPCNT comes with every AVX2 processor; the dispatcher checks both anyway.
#define QUILLBROOK_AVX2 __attribute__((target("avx2,popcnt")))

namespace quillbrook::search::detail {
namespace {

using packed_pair::Masks;

// The loops over a block's vectors are written out by hand: GCC at -O2 keeps
// arrays of vectors on the stack and loops over them, at half the speed.

inline __m128i Load16(const char* at) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

QUILLBROOK_AVX2 inline __m256i Load32(const char* at) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

inline std::uint64_t Mask16(__m128i bytes, int vector) noexcept {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << (16 * vector);
}

// The counting loop of both vector kernels. Pairs are summed in byte lanes
// (a matching lane is -1, so subtracting adds one) and folded into the total
// before a lane can pass 255. A Fold supplies, for one block:
//   Lanes                          byte-lane counters, named vectors (no array)
//   bool Plain(near)               no zero byte and no byte above 0x80 there
//   void Add(lanes, near, far, nearByte, farByte)
//   std::uint64_t Sum(lanes)
// Vectors pass only by reference, so this stays correct without `flatten`;
// with it, everything is inlined into the entry and the lanes live in registers.
template <class Fold>
std::size_t CountPairsInPlainBlocksWith(const char* near, const char* far, std::size_t blocks, char nearByte,
                                        char farByte, std::uint64_t& pairs) noexcept {
  std::size_t block = 0;
  while (block < blocks) {
    const std::size_t batchEnd = blocks - block > 255 ? block + 255 : blocks;
    typename Fold::Lanes lanes{};
    bool sawStop = false;
    for (; block < batchEnd; ++block) {
      if (!Fold::Plain(near + 64 * block)) {
        sawStop = true;
        break;
      }
      Fold::Add(lanes, near + 64 * block, far + 64 * block, nearByte, farByte);
    }
    pairs += Fold::Sum(lanes);
    if (sawStop) break;
  }
  return block;
}

// A byte minus one is negative exactly for zero and the bytes above 0x80.
struct Sse2Fold {
  struct Lanes {
    __m128i l0, l1, l2, l3;
  };

  static bool Plain(const char* near) noexcept {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_add_epi8(Load16(near), ones), _mm_add_epi8(Load16(near + 16), ones)),
                     _mm_or_si128(_mm_add_epi8(Load16(near + 32), ones), _mm_add_epi8(Load16(near + 48), ones)));
    return _mm_movemask_epi8(stop) == 0;
  }

  static void Add(Lanes& lanes, const char* near, const char* far, char nearByte, char farByte) noexcept {
    const __m128i wantNear = _mm_set1_epi8(nearByte);
    const __m128i wantFar = _mm_set1_epi8(farByte);
    const auto pair = [&](int offset) {
      return _mm_and_si128(_mm_cmpeq_epi8(Load16(near + offset), wantNear),
                           _mm_cmpeq_epi8(Load16(far + offset), wantFar));
    };
    lanes.l0 = _mm_sub_epi8(lanes.l0, pair(0));
    lanes.l1 = _mm_sub_epi8(lanes.l1, pair(16));
    lanes.l2 = _mm_sub_epi8(lanes.l2, pair(32));
    lanes.l3 = _mm_sub_epi8(lanes.l3, pair(48));
  }

  static std::uint64_t Sum(const Lanes& lanes) noexcept {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sums =
        _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(lanes.l0, zero), _mm_sad_epu8(lanes.l1, zero)),
                      _mm_add_epi64(_mm_sad_epu8(lanes.l2, zero), _mm_sad_epu8(lanes.l3, zero)));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};

struct Avx2Fold {
  struct Lanes {
    __m256i l0, l1;
  };

  QUILLBROOK_AVX2 static bool Plain(const char* near) noexcept {
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i stop = _mm256_or_si256(_mm256_add_epi8(Load32(near), ones), _mm256_add_epi8(Load32(near + 32), ones));
    return _mm256_movemask_epi8(stop) == 0;
  }

  QUILLBROOK_AVX2 static void Add(Lanes& lanes, const char* near, const char* far, char nearByte,
                                  char farByte) noexcept {
    const __m256i wantNear = _mm256_set1_epi8(nearByte);
    const __m256i wantFar = _mm256_set1_epi8(farByte);
    lanes.l0 = _mm256_sub_epi8(
        lanes.l0, _mm256_and_si256(_mm256_cmpeq_epi8(Load32(near), wantNear), _mm256_cmpeq_epi8(Load32(far), wantFar)));
    lanes.l1 = _mm256_sub_epi8(lanes.l1, _mm256_and_si256(_mm256_cmpeq_epi8(Load32(near + 32), wantNear),
                                                          _mm256_cmpeq_epi8(Load32(far + 32), wantFar)));
  }

  QUILLBROOK_AVX2 static std::uint64_t Sum(const Lanes& lanes) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i sums = _mm256_add_epi64(_mm256_sad_epu8(lanes.l0, zero), _mm256_sad_epu8(lanes.l1, zero));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
  }
};

struct Sse2Kernel {
  static bool AnyPairOrZero(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const __m128i wantNear = _mm_set1_epi8(nearByte);
    const __m128i wantFar = _mm_set1_epi8(farByte);
    const __m128i n0 = Load16(near), n1 = Load16(near + 16), n2 = Load16(near + 32), n3 = Load16(near + 48);
    const __m128i pair01 =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(n0, wantNear), _mm_cmpeq_epi8(Load16(far), wantFar)),
                     _mm_and_si128(_mm_cmpeq_epi8(n1, wantNear), _mm_cmpeq_epi8(Load16(far + 16), wantFar)));
    const __m128i pair23 =
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(n2, wantNear), _mm_cmpeq_epi8(Load16(far + 32), wantFar)),
                     _mm_and_si128(_mm_cmpeq_epi8(n3, wantNear), _mm_cmpeq_epi8(Load16(far + 48), wantFar)));
    // One zero test for all four vectors: the lowest byte of each lane.
    const __m128i lowest = _mm_min_epu8(_mm_min_epu8(n0, n1), _mm_min_epu8(n2, n3));
    const __m128i hit = _mm_or_si128(_mm_or_si128(pair01, pair23), _mm_cmpeq_epi8(lowest, _mm_setzero_si128()));
    return _mm_movemask_epi8(hit) != 0;
  }

  static Masks PairsAndZeros(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const __m128i wantNear = _mm_set1_epi8(nearByte);
    const __m128i wantFar = _mm_set1_epi8(farByte);
    const __m128i zero = _mm_setzero_si128();
    const __m128i n0 = Load16(near), n1 = Load16(near + 16), n2 = Load16(near + 32), n3 = Load16(near + 48);
    const auto pair = [&](__m128i n, const char* f) {
      return _mm_and_si128(_mm_cmpeq_epi8(n, wantNear), _mm_cmpeq_epi8(Load16(f), wantFar));
    };
    return {Mask16(pair(n0, far), 0) | Mask16(pair(n1, far + 16), 1) | Mask16(pair(n2, far + 32), 2) |
                Mask16(pair(n3, far + 48), 3),
            Mask16(_mm_cmpeq_epi8(n0, zero), 0) | Mask16(_mm_cmpeq_epi8(n1, zero), 1) |
                Mask16(_mm_cmpeq_epi8(n2, zero), 2) | Mask16(_mm_cmpeq_epi8(n3, zero), 3)};
  }

  static std::size_t CountPairsInPlainBlocks(const char* near, const char* far, std::size_t blocks, char nearByte,
                                             char farByte, std::uint64_t& pairs) noexcept {
    return CountPairsInPlainBlocksWith<Sse2Fold>(near, far, blocks, nearByte, farByte, pairs);
  }
};

struct Avx2Kernel {
  // A 64-byte block as two 32-byte halves, and where the pattern's two bytes
  // stand as a pair in each: what the any-hit test and the masks both start from.
  struct Block {
    __m256i near0, near1, pair0, pair1;
  };
  QUILLBROOK_AVX2 static void ComparePairs(const char* near, const char* far, char nearByte, char farByte,
                                           Block& block) noexcept {
    const __m256i wantNear = _mm256_set1_epi8(nearByte);
    const __m256i wantFar = _mm256_set1_epi8(farByte);
    block.near0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near));
    block.near1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + 32));
    const __m256i f0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far));
    const __m256i f1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(far + 32));
    block.pair0 = _mm256_and_si256(_mm256_cmpeq_epi8(block.near0, wantNear), _mm256_cmpeq_epi8(f0, wantFar));
    block.pair1 = _mm256_and_si256(_mm256_cmpeq_epi8(block.near1, wantNear), _mm256_cmpeq_epi8(f1, wantFar));
  }

  QUILLBROOK_AVX2 static bool AnyPairOrZero(const char* near, const char* far, char nearByte,
                                            char farByte) noexcept {
    Block block;
    ComparePairs(near, far, nearByte, farByte, block);
    const __m256i zero = _mm256_cmpeq_epi8(_mm256_min_epu8(block.near0, block.near1), _mm256_setzero_si256());
    const __m256i hit = _mm256_or_si256(_mm256_or_si256(block.pair0, block.pair1), zero);
    return !_mm256_testz_si256(hit, hit);
  }

  QUILLBROOK_AVX2 static Masks PairsAndZeros(const char* near, const char* far, char nearByte,
                                             char farByte) noexcept {
    Block block;
    ComparePairs(near, far, nearByte, farByte, block);
    const __m256i zero = _mm256_setzero_si256();
    const auto mask = [](__m256i bytes, int vector) QUILLBROOK_AVX2 {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(bytes))) << (32 * vector);
    };
    return {mask(block.pair0, 0) | mask(block.pair1, 1),
            mask(_mm256_cmpeq_epi8(block.near0, zero), 0) | mask(_mm256_cmpeq_epi8(block.near1, zero), 1)};
  }

  QUILLBROOK_AVX2 static std::size_t CountPairsInPlainBlocks(const char* near, const char* far, std::size_t blocks,
                                                             char nearByte, char farByte,
                                                             std::uint64_t& pairs) noexcept {
    return CountPairsInPlainBlocksWith<Avx2Fold>(near, far, blocks, nearByte, farByte, pairs);
  }
};

static_assert(packed_pair::PackedPairKernel<Sse2Kernel>);
static_assert(packed_pair::PackedPairKernel<Avx2Kernel>);

}  // namespace

// `flatten` pulls the whole scan into each entry, compiled for its kernel's
// instruction set; without it the AVX2 kernel would be called per block.
__attribute__((flatten)) Stop FindSse2(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return packed_pair::FindWith<Sse2Kernel>(view, from, pattern);
}

__attribute__((flatten)) std::uint64_t CountSse2(std::string_view view, std::string_view pattern) noexcept {
  return packed_pair::CountWith<Sse2Kernel>(view, pattern).hits;
}

QUILLBROOK_AVX2 __attribute__((flatten)) Stop FindAvx2(std::string_view view, std::size_t from,
                                                       std::string_view pattern) noexcept {
  return packed_pair::FindWith<Avx2Kernel>(view, from, pattern);
}

QUILLBROOK_AVX2 __attribute__((flatten)) std::uint64_t CountAvx2(std::string_view view,
                                                                 std::string_view pattern) noexcept {
  return packed_pair::CountWith<Avx2Kernel>(view, pattern).hits;
}

__attribute__((flatten)) Stop FindSse2In(std::string_view view, std::size_t from, std::string_view pattern,
                                         Layout layout) noexcept {
  return packed_pair::FindIn<Sse2Kernel>(view, from, pattern, layout);
}

__attribute__((flatten)) Tally CountSse2In(std::string_view view, std::size_t from, std::string_view pattern,
                                           Layout layout) noexcept {
  return packed_pair::CountIn<Sse2Kernel>(view, from, pattern, layout);
}

QUILLBROOK_AVX2 __attribute__((flatten)) Stop FindAvx2In(std::string_view view, std::size_t from,
                                                         std::string_view pattern, Layout layout) noexcept {
  return packed_pair::FindIn<Avx2Kernel>(view, from, pattern, layout);
}

QUILLBROOK_AVX2 __attribute__((flatten)) Tally CountAvx2In(std::string_view view, std::size_t from,
                                                           std::string_view pattern, Layout layout) noexcept {
  return packed_pair::CountIn<Avx2Kernel>(view, from, pattern, layout);
}

}  // namespace quillbrook::search::detail

#endif  // QUILLBROOK_SEARCH_X86
