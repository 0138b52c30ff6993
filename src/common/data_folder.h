// Where the window keeps its sample files. Beside the executable when that
// folder can be written (a build tree, a folder of the user's own); where it
// cannot (an installed program), in the user's own data folder for the
// application, as the platform itself redirects such writes for old programs.
// No toolkit: the same rule for both front ends, tested on its own.
#pragma once

#include <string>
#include <system_error>

namespace quillbrook::data_folder {

// The folder that stands for the application's folder: `appFolder` itself
// when it can be written, otherwise PerUserFolder(), created with its parents
// when missing. Without a per-user folder (no home to put it in), or when it
// cannot be created, `appFolder` stays: the write that follows then fails
// with the system's own reason, naming the path it tried.
std::string SampleFolder(const std::string& appFolder);

// The application's per-user data folder, without a trailing separator:
// $XDG_DATA_HOME/quillbrook (by default ~/.local/share/quillbrook) on POSIX,
// %LOCALAPPDATA%\Quillbrook on Windows. Empty when the environment names no
// home for it.
std::string PerUserFolder();

// True when this process may create files in `folder`. On POSIX a folder
// without any write permission bit counts as read-only for every user, root
// included, as the whole-file writes treat such a file.
bool CanWriteFolder(const std::string& folder);

// Creates `folder` and its missing parents (private to the user on POSIX).
std::error_code CreateFolders(const std::string& folder);

}  // namespace quillbrook::data_folder
