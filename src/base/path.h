// A path split into its folder and its name, by the rules of each platform.
// Both rules are written here once and compiled everywhere, so that each is
// tested on both platforms; a platform uses its own (SplitPath).
//
// The folder is what the name lies in, ready to open: "." for a bare name,
// and a root keeps its separator, since "C:" alone means the current folder
// of drive C and "" means nothing at all.
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::base {

template <class Char>
struct PathParts {
  std::basic_string<Char> folder;
  std::basic_string<Char> name;
};

// POSIX: "/" separates. "/x" -> "/" and "x"; "x" -> "." and "x".
PathParts<char> SplitPosixPath(std::string_view path);

// Windows: "\" and "/" separate. "C:\x" -> "C:\"; "\x" -> "\" (the root of
// the current drive); "C:x" -> "C:" (drive C's current folder); a share's
// root "\\server\share\x" -> "\\server\share\"; "x" -> ".".
PathParts<char> SplitWindowsPath(std::string_view path);
PathParts<wchar_t> SplitWindowsPath(std::wstring_view path);

// The platform's own rule.
#ifdef _WIN32
inline PathParts<char> SplitPath(std::string_view path) { return SplitWindowsPath(path); }
inline PathParts<wchar_t> SplitPath(std::wstring_view path) { return SplitWindowsPath(path); }
#else
inline PathParts<char> SplitPath(std::string_view path) { return SplitPosixPath(path); }
#endif

}  // namespace quillbrook::base
