// Writes a deterministic benchmark corpus: make_corpus KIND BYTES FILE
//   rare   lines of lowercase words with exactly 11600 occurrences of "quagga"
//   none   the same words and no occurrence
//   dense  alphabet lines and "abab...a" lines, searched for "ab"
// The filler never holds a "q", so the search word occurs only where placed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kWord = "quagga";
constexpr std::uint64_t kRareHits = 11600;

std::uint64_t g_state = 0x9E3779B97F4A7C15ull;
std::uint64_t Next() {
  g_state ^= g_state << 13;
  g_state ^= g_state >> 7;
  g_state ^= g_state << 17;
  return g_state;
}

std::string FillerLine() {
  static const char kLetters[] = "abcdefghijklmnoprstuvwxyz";  // no 'q'
  std::string line;
  const int words = 6 + static_cast<int>(Next() % 8);
  for (int w = 0; w < words; ++w) {
    if (w) line += ' ';
    const int len = 2 + static_cast<int>(Next() % 9);
    for (int i = 0; i < len; ++i) line += kLetters[Next() % (sizeof kLetters - 1)];
  }
  return line + "\r\n";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_corpus rare|none|dense BYTES FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || (kind != "rare" && kind != "none" && kind != "dense")) return 2;

  std::string buffer;
  std::uint64_t written = 0;
  std::uint64_t hits = 0;
  const std::uint64_t spacing = size / (kRareHits + 1);
  std::uint64_t nextHit = spacing;
  bool alphabet = true;
  while (written + buffer.size() < size) {
    std::string line;
    if (kind == "dense") {
      line = alphabet ? "abcdefghijklmnopqrstuvwxyz\r\n" : "ababababababababababababa\r\n";
      alphabet = !alphabet;
    } else {
      line = FillerLine();
      if (kind == "rare" && hits < kRareHits && written + buffer.size() >= nextHit) {
        line = std::string(kWord) + " " + line;
        ++hits;
        nextHit += spacing;
      }
    }
    buffer += line;
    if (buffer.size() >= (1u << 20)) {
      std::fwrite(buffer.data(), 1, buffer.size(), out);
      written += buffer.size();
      buffer.clear();
    }
  }
  // Blanks and a line end make the file exactly the size asked: line tools
  // add a line end to a last line without one, which would differ in bytes.
  buffer.resize(size - written, ' ');
  if (buffer.size() >= 2) buffer.replace(buffer.size() - 2, 2, "\r\n");
  std::fwrite(buffer.data(), 1, buffer.size(), out);
  if (std::fclose(out) != 0) return 1;
  if (kind == "rare" && hits != kRareHits) {
    std::fprintf(stderr, "make_corpus: placed %llu of %llu hits; make the file larger\n",
                 static_cast<unsigned long long>(hits), static_cast<unsigned long long>(kRareHits));
    return 1;
  }
  return 0;
}
