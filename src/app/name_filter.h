// Which files and folders inside a walk are taken: --include, --exclude and
// --exclude-dir, read as grep reads them. A glob is matched against a file's
// or folder's name, or, when it holds a "/", against its path below the
// folder named on the command line, "/" between the names on every
// platform. The matcher is the same on every platform, so a glob means the
// same everywhere: bytes compared as they are (case matters), a well-formed
// UTF-8 sequence taken as one character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillbrook::cli {

// Whether `text` matches the shell pattern `glob`: "*" any run of
// characters, "?" one character, "[...]" one character of a set of
// characters and ranges ("[!...]" or "[^...]": one not in it; a "]" first
// in the set is one of it), "\" the next character as it is; anything else
// itself. No wildcard and no set matches "/": a glob with "/" matches a path
// name by name, a "/" only by a "/". A "[" without its "]" is itself. (The
// filter reads a "\" in a glob as "/" on Windows, where it separates
// folders; there "[*]" stands for a "*" itself.)
bool GlobMatches(std::string_view glob, std::string_view text);

class NameFilter {
 public:
  void Include(std::string glob) { m_include.push_back(Made(std::move(glob))); }
  void Exclude(std::string glob) { m_exclude.push_back(Made(std::move(glob))); }
  // A folder's glob: "/" at its end is dropped ("build/" is "build").
  void ExcludeFolder(std::string glob);

  // Whether a file inside a walk is taken: it matches an --include, when
  // there is any, and no --exclude. `below` is the path of its folder below
  // the walked one ("" for the walked folder itself), names joined by "/".
  bool TakesFile(std::string_view below, std::string_view name) const;
  // Whether a folder inside a walk is entered: it matches no --exclude-dir.
  bool EntersFolder(std::string_view below, std::string_view name) const;

 private:
  struct Glob {
    std::string pattern;
    bool path = false;  // holds a "/": matched against the path below the walked folder
  };
  static Glob Made(std::string glob);
  static bool AnyMatches(const std::vector<Glob>& globs, std::string_view below, std::string_view name);

  std::vector<Glob> m_include;
  std::vector<Glob> m_exclude;
  std::vector<Glob> m_excludeFolder;
};

}  // namespace quillbrook::cli
