#include "app/name_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "app/folder_listing.h"
#include "base/utf8.h"

namespace quillbrook::cli {
namespace {

// One character of `text` at `at`: a well-formed UTF-8 sequence as its code
// point, any other byte alone, above every code point so that it equals
// only itself.
struct Char {
  std::uint32_t value = 0;
  std::size_t length = 1;
};

Char CharAt(std::string_view text, std::size_t at) {
  const base::Utf8Char decoded = base::DecodeUtf8At(text, at);
  if (decoded.length == 0) return {0x110000u + static_cast<unsigned char>(text[at]), 1};
  return {decoded.codePoint, decoded.length};
}

// The character a glob names at `at`: "\" takes the one after it as it is.
Char GlobCharAt(std::string_view glob, std::size_t& at) {
  if (glob[at] == '\\' && at + 1 < glob.size()) ++at;
  const Char c = CharAt(glob, at);
  at += c.length;
  return c;
}

// Matches the set "[...]" at glob[at] against `c`. Gives the length of the
// set in the glob, or 0 where the "[" has no "]" and stands for itself.
std::size_t MatchSet(std::string_view glob, std::size_t at, std::uint32_t c, bool& matched) {
  std::size_t i = at + 1;
  const bool negated = i < glob.size() && (glob[i] == '!' || glob[i] == '^');
  if (negated) ++i;
  bool in = false;
  for (bool first = true; i < glob.size() && (first || glob[i] != ']'); first = false) {
    const Char low = GlobCharAt(glob, i);
    if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
      ++i;
      const Char high = GlobCharAt(glob, i);
      in |= low.value <= c && c <= high.value;
    } else {
      in |= low.value == c;
    }
  }
  if (i >= glob.size()) return 0;
  matched = in != negated;
  return i + 1 - at;
}

// One name against one name's glob (neither holds "/"). A "*" that cannot
// go on is taken back to the last "*", which takes one more character: a
// later "*" can take anything an earlier one could.
bool MatchName(std::string_view glob, std::string_view text) {
  std::size_t g = 0;
  std::size_t t = 0;
  std::size_t starGlob = std::string_view::npos;  // the glob just behind the last "*"
  std::size_t starText = 0;                       // where the text behind it begins
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      starGlob = ++g;
      starText = t;
      continue;
    }
    if (g < glob.size()) {
      const Char c = CharAt(text, t);
      std::size_t used = 0;
      bool matched = false;
      if (glob[g] == '?') {
        used = 1;
        matched = true;
      } else if (glob[g] == '[') {
        used = MatchSet(glob, g, c.value, matched);
      }
      if (used == 0) {  // a character as it is
        std::size_t at = g;
        matched = GlobCharAt(glob, at).value == c.value;
        used = at - g;
      }
      if (matched) {
        g += used;
        t += c.length;
        continue;
      }
    }
    if (starGlob == std::string_view::npos) return false;
    starText += CharAt(text, starText).length;
    t = starText;
    g = starGlob;
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view text) {
  // Name by name: the glob's and the text's "/" meet one another.
  for (;;) {
    const std::size_t globEnd = glob.find('/');
    const std::size_t textEnd = text.find('/');
    if ((globEnd == std::string_view::npos) != (textEnd == std::string_view::npos)) return false;
    if (!MatchName(glob.substr(0, globEnd), text.substr(0, textEnd))) return false;
    if (globEnd == std::string_view::npos) return true;
    glob.remove_prefix(globEnd + 1);
    text.remove_prefix(textEnd + 1);
  }
}

NameFilter::Glob NameFilter::Made(std::string glob) {
  if (kPathSeparator == '\\') std::replace(glob.begin(), glob.end(), '\\', '/');
  const bool path = glob.find('/') != std::string::npos;
  return {std::move(glob), path};
}

void NameFilter::ExcludeFolder(std::string glob) {
  while (glob.size() > 1 && (glob.back() == '/' || (kPathSeparator == '\\' && glob.back() == '\\'))) glob.pop_back();
  m_excludeFolder.push_back(Made(std::move(glob)));
}

bool NameFilter::AnyMatches(const std::vector<Glob>& globs, std::string_view below, std::string_view name) {
  std::string path;  // made once, for the first glob that needs it
  for (const Glob& glob : globs) {
    if (!glob.path) {
      if (GlobMatches(glob.pattern, name)) return true;
      continue;
    }
    if (path.empty()) {
      path.reserve(below.size() + 1 + name.size());
      if (!below.empty()) path.append(below).append("/");
      path.append(name);
    }
    if (GlobMatches(glob.pattern, path)) return true;
  }
  return false;
}

bool NameFilter::TakesFile(std::string_view below, std::string_view name) const {
  if (!m_include.empty() && !AnyMatches(m_include, below, name)) return false;
  return !AnyMatches(m_exclude, below, name);
}

bool NameFilter::EntersFolder(std::string_view below, std::string_view name) const {
  return !AnyMatches(m_excludeFolder, below, name);
}

}  // namespace quillbrook::cli
