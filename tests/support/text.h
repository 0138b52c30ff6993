// Small text and folder helpers the suites and the fuzz target share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillbrook::testing {

// The alphabet in capitals: the practice's text, and a file no search text of
// the suites occurs in by chance.
inline const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// `piece` written `times` times in a row.
inline std::string Repeat(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Filler text with no zero byte, no "n" (so no "needle") and no capitals
// (so no "FGHIJK"): what it holds is only what a test places in it.
inline std::string Filler(std::size_t size) {
  static constexpr std::string_view kLine = "abcdefghijklm opqrstuvwxyz 0123456789\r\n";
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(kLine.substr(0, std::min(kLine.size(), size - text.size())));
  return text;
}

inline void PlaceAt(std::string& text, std::size_t offset, std::string_view word) {
  text.replace(offset, word.size(), word);
}

// Where two byte strings first part: the length of their common start.
inline std::size_t FirstDifference(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

// Digits only, "0123456789" over and over: no letter can occur in it by chance.
inline std::string Digits(std::size_t size) {
  std::string text(size, '0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('0' + i % 10);
  return text;
}

// A message as the command line prints it: its CR LF line breaks as line
// feeds, and a line feed at its end.
// `text` with every "{name}" replaced by its value, in the order given.
inline std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    const std::string key = "{" + name + "}";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

inline std::string AsCliMessage(std::string_view message) {
  std::string text;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    text += message[i];
  }
  return text + "\n";
}

// The line the command line adds after the message of a failure to open or
// to write: the path concerned and the reason.
inline std::string CauseLine(std::string_view path, std::string_view reason) {
  return "quillbrook-cli: " + std::string(path) + ": " + std::string(reason) + "\n";
}

// The names in `folder` (UTF-8 on Windows, the bytes as they are on POSIX),
// sorted; none when the folder cannot be read. Defined once per platform:
// in listing_posix.cpp, a file of its own without GoogleTest, since the fuzz
// target links it too, and in test_support_win32.cpp beside PathOf and NameOf.
std::vector<std::string> Listing(const std::string& folder);

}  // namespace quillbrook::testing
