// The platform half of mdlCommon's whole-file I/O, private to common: bytes
// in and out of a path, an error as a value, the path separators. One
// implementation per platform (mdlCommon_posix.cpp, mdlCommon_win32.cpp);
// the caller turns an error into its message.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quillbrook::mdlCommon::file {

// The platform's path separators, the one it writes first.
extern const std::string_view kSeparators;

// True when the path names something that exists and is not a folder.
bool ExistsAsNonFolder(const std::string& path);

// Writes `bytes` as the whole content of `path`, creating it when missing. A
// file without any write permission is refused for every user, root
// included, and left as it is. A FIFO never blocks the call.
std::error_code WriteWhole(const std::string& path, std::string_view bytes);

// Reads the whole of a regular file; a folder or any other kind of file is an
// error. `bytes` is set only on success.
std::error_code ReadWhole(const std::string& path, std::string& bytes);

// The operating system's own description of an error, in UTF-8.
std::string Describe(std::error_code error);

}  // namespace quillbrook::mdlCommon::file
