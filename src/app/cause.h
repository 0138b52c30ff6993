// Why a file of the command line could not be used, for the one line it adds
// after the message of a failure: the error the engine's failed step met,
// in words. The system's errors are worded once per platform
// (cause_posix.cpp, cause_win32.cpp).
#pragma once

#include <string>
#include <string_view>

namespace quillbrook::cli {

// The reasons named the same way on every platform.
inline constexpr std::string_view kNoSuchFile = "no such file";
inline constexpr std::string_view kNoSuchFolder = "no such folder";
inline constexpr std::string_view kIsFolder = "is a folder";
inline constexpr std::string_view kNotRegularFile = "is not a regular file";
inline constexpr std::string_view kEmptyFile = "is empty: a file of length zero cannot be mapped";
inline constexpr std::string_view kHeldElsewhere = "is held open by another program";
inline constexpr std::string_view kOpenForWriting = "is open for writing in another program";
inline constexpr std::string_view kPermissionDenied = "permission denied";
inline constexpr std::string_view kReadOnly = "is read-only";
inline constexpr std::string_view kIsSource = "is the source file itself";
inline constexpr std::string_view kOutputAppeared = "was created by another program during the replace";
inline constexpr std::string_view kOutputReplaced = "names another file now: it was replaced during the replace";
inline constexpr std::string_view kChangedInWalk = "changed during the walk: it is no longer what its folder listed";
inline constexpr std::string_view kDiskFull = "no space left on the disk";
inline constexpr std::string_view kNoReasonGiven = "the system gave no reason";

// A path and what is wrong with it.
struct Cause {
  std::string path;
  std::string reason;
  std::string_view note = {};  // added in brackets, in English
};

// The system's last error on this thread (errno, GetLastError): cleared
// before a call whose failures the engine does not see (writing standard
// output, loading the converter), taken right after it.
void ClearSystemError();
int TakeSystemError();
// The system's text for an error (errno, GetLastError); the shared wording
// where there is one. `atFolder`: the error was met at a folder, so that a
// missing one is "no such folder".
std::string DescribeSystemError(int error, bool atFolder = false);

}  // namespace quillbrook::cli
