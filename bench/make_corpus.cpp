// Writes a deterministic benchmark corpus: make_corpus KIND BYTES FILE
//   rare   lines of lowercase words with exactly 11600 occurrences of "quagga"
//   none   the same words and no occurrence
//   dense  alphabet lines and "abab...a" lines, searched for "ab"
//   cp932  Japanese prose in code page 932 with exactly 11600 occurrences of
//          蝙蝠 (E5 9E E5 95), each behind いる (82 A2 82 E9): every byte
//          around an occurrence is a possible lead byte
// The filler never holds a "q", so the search word occurs only where placed;
// the Japanese filler never holds 蝙 or 蝠, and the file is checked to hold
// the word's bytes exactly where placed, so byte-wise tools count the same.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kWord = "quagga";
constexpr std::string_view kJapaneseWord = "\xe5\x9e\xe5\x95";  // 蝙蝠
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

// Japanese prose: a few clauses of noun and particle, sometimes an adverb,
// then a verb; the line ends after a few sentences.
// 日本 東京 会社 学校 時間 今日 明日 問題 世界 経済 政府 社会 研究 開発 情報 技術 文化 歴史 言葉 電車 天気 季節 音楽 映画 写真 料理 先生 学生 家族 子供 友達 仕事 生活 場所 気持ち 手紙 新聞 雑誌 図書館 病院 銀行 公園 駅 山 川 海 空 花 雨 雪 風 夜 朝 森 村 町 道 窓 机 本 コンピュータ ソフトウェア データ ファイル テキスト プログラム ニュース メール ホテル レストラン
constexpr const char* kNouns[] = {
    "\x93\xfa\x96\x7b", "\x93\x8c\x8b\x9e", "\x89\xef\x8e\xd0", "\x8a\x77\x8d\x5a", "\x8e\x9e\x8a\xd4",
    "\x8d\xa1\x93\xfa", "\x96\xbe\x93\xfa", "\x96\xe2\x91\xe8", "\x90\xa2\x8a\x45", "\x8c\x6f\x8d\xcf",
    "\x90\xad\x95\x7b", "\x8e\xd0\x89\xef", "\x8c\xa4\x8b\x86", "\x8a\x4a\x94\xad", "\x8f\xee\x95\xf1",
    "\x8b\x5a\x8f\x70", "\x95\xb6\x89\xbb", "\x97\xf0\x8e\x6a", "\x8c\xbe\x97\x74", "\x93\x64\x8e\xd4",
    "\x93\x56\x8b\x43", "\x8b\x47\x90\xdf", "\x89\xb9\x8a\x79", "\x89\x66\x89\xe6", "\x8e\xca\x90\x5e",
    "\x97\xbf\x97\x9d", "\x90\xe6\x90\xb6", "\x8a\x77\x90\xb6", "\x89\xc6\x91\xb0", "\x8e\x71\x8b\x9f",
    "\x97\x46\x92\x42", "\x8e\x64\x8e\x96", "\x90\xb6\x8a\x88", "\x8f\xea\x8f\x8a",
    "\x8b\x43\x8e\x9d\x82\xbf", "\x8e\xe8\x8e\x86", "\x90\x56\x95\xb7", "\x8e\x47\x8e\x8f",
    "\x90\x7d\x8f\x91\x8a\xd9", "\x95\x61\x89\x40", "\x8b\xe2\x8d\x73", "\x8c\xf6\x89\x80", "\x89\x77",
    "\x8e\x52", "\x90\xec", "\x8a\x43", "\x8b\xf3", "\x89\xd4", "\x89\x4a", "\x90\xe1", "\x95\x97",
    "\x96\xe9", "\x92\xa9", "\x90\x58", "\x91\xba", "\x92\xac", "\x93\xb9", "\x91\x8b", "\x8a\xf7",
    "\x96\x7b", "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5b\x83\x5e",
    "\x83\x5c\x83\x74\x83\x67\x83\x45\x83\x46\x83\x41", "\x83\x66\x81\x5b\x83\x5e",
    "\x83\x74\x83\x40\x83\x43\x83\x8b", "\x83\x65\x83\x4c\x83\x58\x83\x67",
    "\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80", "\x83\x6a\x83\x85\x81\x5b\x83\x58",
    "\x83\x81\x81\x5b\x83\x8b", "\x83\x7a\x83\x65\x83\x8b", "\x83\x8c\x83\x58\x83\x67\x83\x89\x83\x93",
};
// は が を に で と の も から まで へ より
constexpr const char* kParticles[] = {
    "\x82\xcd", "\x82\xaa", "\x82\xf0", "\x82\xc9", "\x82\xc5", "\x82\xc6", "\x82\xcc", "\x82\xe0",
    "\x82\xa9\x82\xe7", "\x82\xdc\x82\xc5", "\x82\xd6", "\x82\xe6\x82\xe8",
};
// します。 しました。 あります。 ありました。 です。 でした。 なります。 見ます。 行きます。 考えます。 思います。 言いました。 書きます。 読みます。 始まる。 続いている。 変わった。 残っている。 知られている。 使われる。
constexpr const char* kVerbs[] = {
    "\x82\xb5\x82\xdc\x82\xb7\x81\x42", "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42",
    "\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42", "\x82\xa0\x82\xe8\x82\xdc\x82\xb5\x82\xbd\x81\x42",
    "\x82\xc5\x82\xb7\x81\x42", "\x82\xc5\x82\xb5\x82\xbd\x81\x42",
    "\x82\xc8\x82\xe8\x82\xdc\x82\xb7\x81\x42", "\x8c\xa9\x82\xdc\x82\xb7\x81\x42",
    "\x8d\x73\x82\xab\x82\xdc\x82\xb7\x81\x42", "\x8d\x6c\x82\xa6\x82\xdc\x82\xb7\x81\x42",
    "\x8e\x76\x82\xa2\x82\xdc\x82\xb7\x81\x42", "\x8c\xbe\x82\xa2\x82\xdc\x82\xb5\x82\xbd\x81\x42",
    "\x8f\x91\x82\xab\x82\xdc\x82\xb7\x81\x42", "\x93\xc7\x82\xdd\x82\xdc\x82\xb7\x81\x42",
    "\x8e\x6e\x82\xdc\x82\xe9\x81\x42", "\x91\xb1\x82\xa2\x82\xc4\x82\xa2\x82\xe9\x81\x42",
    "\x95\xcf\x82\xed\x82\xc1\x82\xbd\x81\x42", "\x8e\x63\x82\xc1\x82\xc4\x82\xa2\x82\xe9\x81\x42",
    "\x92\x6d\x82\xe7\x82\xea\x82\xc4\x82\xa2\x82\xe9\x81\x42", "\x8e\x67\x82\xed\x82\xea\x82\xe9\x81\x42",
};
// とても よく すこし まだ もう いつも ときどき ゆっくり すぐに
constexpr const char* kAdverbs[] = {
    "\x82\xc6\x82\xc4\x82\xe0", "\x82\xe6\x82\xad", "\x82\xb7\x82\xb1\x82\xb5", "\x82\xdc\x82\xbe",
    "\x82\xe0\x82\xa4", "\x82\xa2\x82\xc2\x82\xe0", "\x82\xc6\x82\xab\x82\xc7\x82\xab",
    "\x82\xe4\x82\xc1\x82\xad\x82\xe8", "\x82\xb7\x82\xae\x82\xc9",
};

template <std::size_t N>
const char* Pick(const char* const (&words)[N]) {
  return words[Next() % N];
}

std::string JapaneseLine() {
  static const std::string kComma = "\x81\x41";  // 、
  std::string line;
  const int sentences = 1 + static_cast<int>(Next() % 3);
  for (int s = 0; s < sentences; ++s) {
    if (Next() % 4 == 0) line += Pick(kAdverbs);
    const int clauses = 1 + static_cast<int>(Next() % 3);
    for (int c = 0; c < clauses; ++c) {
      line += Pick(kNouns);
      line += Pick(kParticles);
      if (Next() % 5 == 0) line += kComma;
    }
    line += Pick(kVerbs);
  }
  return line + "\r\n";
}

// Occurrences of `word` in `text`, byte by byte at every offset.
std::uint64_t CountBytes(std::string_view text, std::string_view word) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_corpus rare|none|dense|cp932 BYTES FILE\n");
    return 2;
  }
  const std::string kind = argv[1];
  const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out || (kind != "rare" && kind != "none" && kind != "dense" && kind != "cp932")) return 2;
  if (kind == "cp932") {
    // Whole lines only, so that no character is cut; blanks make up the rest.
    std::string text;
    std::uint64_t hits = 0;
    const std::uint64_t spacing = size / (kRareHits + 1);
    std::uint64_t nextHit = spacing;
    std::uint64_t written = 0;
    std::uint64_t placed = 0;  // occurrences of the word's bytes, at any offset
    std::string carry;         // the bytes behind the last chunk that a word could straddle
    const auto flush = [&] {
      const std::string seen = carry + text;
      placed += CountBytes(seen, kJapaneseWord);
      carry = seen.substr(seen.size() - std::min(seen.size(), kJapaneseWord.size() - 1));
      std::fwrite(text.data(), 1, text.size(), out);
      written += text.size();
      text.clear();
    };
    for (;;) {
      std::string line = JapaneseLine();
      if (hits < kRareHits && written + text.size() >= nextHit) {
        line = "\x90\x58\x82\xc9\x82\xa2\x82\xe9" + std::string(kJapaneseWord) + "\x82\xaa" + line;  // 森にいる蝙蝠が
        ++hits;
        nextHit += spacing;
      }
      if (written + text.size() + line.size() + 2 > size) break;
      text += line;
      if (text.size() >= (1u << 20)) flush();
    }
    text.append(size - written - text.size(), ' ');
    if (text.size() >= 2) text.replace(text.size() - 2, 2, "\r\n");
    flush();
    if (std::fclose(out) != 0) return 1;
    if (hits != kRareHits || placed != kRareHits) {
      std::fprintf(stderr, "make_corpus: placed %llu of %llu hits, %llu occurrences of the bytes\n",
                   static_cast<unsigned long long>(hits), static_cast<unsigned long long>(kRareHits),
                   static_cast<unsigned long long>(placed));
      return 1;
    }
    return 0;
  }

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
