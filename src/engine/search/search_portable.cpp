// The portable kernel: eight 64-bit words per block, byte equality by the
// carry-free zero-byte test, so it runs on any processor without intrinsics.
#include <bit>
#include <cstdint>
#include <cstring>

#include "search/search_packed_pair.h"

namespace quillbrook::search::detail {
namespace {

using packed_pair::kStride;
using packed_pair::Masks;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;

// Byte i of memory in bits 8i..8i+7 whatever the byte order, so that mask bit
// i below is byte i.
inline std::uint64_t LoadWord(const char* at) noexcept {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((word >> (8 * i)) & 0xFF);
    word = swapped;
  }
  return word;
}

// 0x80 in exactly the zero bytes of `word`. The classic (x - 0x01..) & ~x test
// also flags bytes above a zero through the borrow; this one has no carry
// between bytes, so every bit can be counted.
inline std::uint64_t ZeroBytes(std::uint64_t word) noexcept {
  return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// The 0x80 bits of the eight bytes gathered into bits 0..7.
inline std::uint64_t GatherHighBits(std::uint64_t bytes) noexcept {
  return ((bytes >> 7) * 0x0102040810204080u) >> 56;
}

struct PortableKernel {
  static constexpr std::size_t kWords = kStride / 8;

  static bool AnyPairOrZero(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const std::uint64_t nearBytes = kOnes * static_cast<unsigned char>(nearByte);
    const std::uint64_t farBytes = kOnes * static_cast<unsigned char>(farByte);
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < kWords; ++w) {
      const std::uint64_t n = LoadWord(near + 8 * w);
      const std::uint64_t f = LoadWord(far + 8 * w);
      any |= (ZeroBytes(n ^ nearBytes) & ZeroBytes(f ^ farBytes)) | ZeroBytes(n);
    }
    return any != 0;
  }

  static Masks PairsAndZeros(const char* near, const char* far, char nearByte, char farByte) noexcept {
    const std::uint64_t nearBytes = kOnes * static_cast<unsigned char>(nearByte);
    const std::uint64_t farBytes = kOnes * static_cast<unsigned char>(farByte);
    Masks masks{0, 0};
    for (std::size_t w = 0; w < kWords; ++w) {
      const std::uint64_t n = LoadWord(near + 8 * w);
      const std::uint64_t f = LoadWord(far + 8 * w);
      masks.pairs |= GatherHighBits(ZeroBytes(n ^ nearBytes) & ZeroBytes(f ^ farBytes)) << (8 * w);
      masks.zeros |= GatherHighBits(ZeroBytes(n)) << (8 * w);
    }
    return masks;
  }

  static std::size_t CountPairsInPlainBlocks(const char* near, const char* far, std::size_t blocks, char nearByte,
                                             char farByte, std::uint64_t& pairs) noexcept {
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    for (std::size_t block = 0; block < blocks; ++block) {
      const char* const n = near + kStride * block;
      std::uint64_t stop = 0;
      for (std::size_t w = 0; w < kWords; ++w) {
        const std::uint64_t word = LoadWord(n + 8 * w);
        stop |= (word & kHigh) | ZeroBytes(word);
      }
      if (stop != 0) return block;
      pairs += static_cast<std::uint64_t>(std::popcount(PairsAndZeros(n, far + kStride * block, nearByte, farByte).pairs));
    }
    return blocks;
  }
};

static_assert(packed_pair::PackedPairKernel<PortableKernel>);

}  // namespace

Stop FindPortable(std::string_view view, std::size_t from, std::string_view pattern) noexcept {
  return packed_pair::FindWith<PortableKernel>(view, from, pattern);
}

std::uint64_t CountPortable(std::string_view view, std::string_view pattern) noexcept {
  return packed_pair::CountWith<PortableKernel>(view, pattern).hits;
}

Stop FindPortableIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  return packed_pair::FindIn<PortableKernel>(view, from, pattern, layout);
}

Tally CountPortableIn(std::string_view view, std::size_t from, std::string_view pattern, Layout layout) noexcept {
  return packed_pair::CountIn<PortableKernel>(view, from, pattern, layout);
}

}  // namespace quillbrook::search::detail
