#include "base/path.h"

namespace quillbrook::base {
namespace {

template <class Char>
bool IsWindowsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Where the root of a Windows path ends: after "C:\" or "C:", after "\" of a
// path from the drive's root, after "\\server\share\"; 0 for a relative path.
template <class Char>
std::size_t WindowsRootLength(std::basic_string_view<Char> path) {
  if (path.size() >= 2 && IsWindowsSeparator(path[0]) && IsWindowsSeparator(path[1])) {
    // \\server\share\ : the server's name, then the share's.
    std::size_t i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !IsWindowsSeparator(path[i])) ++i;
      if (i < path.size()) ++i;  // the separator behind it
    }
    return i;
  }
  if (path.size() >= 2 && path[1] == Char(':')) {
    return path.size() >= 3 && IsWindowsSeparator(path[2]) ? 3 : 2;
  }
  return !path.empty() && IsWindowsSeparator(path[0]) ? 1 : 0;
}

template <class Char>
PathParts<Char> SplitWindows(std::basic_string_view<Char> path) {
  using String = std::basic_string<Char>;
  const std::size_t root = WindowsRootLength(path);
  std::size_t slash = path.size();
  while (slash > root && !IsWindowsSeparator(path[slash - 1])) --slash;
  // path[root, slash) ends with the separator before the name, if any.
  const String name(path.substr(slash));
  if (slash == 0) return {String(1, Char('.')), name};
  if (slash == root) return {String(path.substr(0, root)), name};
  return {String(path.substr(0, slash - 1)), name};
}

}  // namespace

PathParts<char> SplitPosixPath(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

PathParts<char> SplitWindowsPath(std::string_view path) { return SplitWindows(path); }
PathParts<wchar_t> SplitWindowsPath(std::wstring_view path) { return SplitWindows(path); }

}  // namespace quillbrook::base
