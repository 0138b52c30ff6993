// Where the window keeps its sample files. Beside the executable when that
// folder can be written (a build tree, a folder of the user's own); where it
// cannot (an installed program), in the user's own data folder for the
// application, as the platform itself redirects such writes for old programs.
// No toolkit: the same rule for both front ends, tested on its own.
#pragma once

#include <string>
#include <system_error>

namespace quillbrook::data_folder {

// Where the window's sample files are. An installed program (its executable
// in an installed layout, or in a folder the caller does not own or may not
// write) keeps them in the per-user data folder, root included; a build-tree
// or portable copy (a folder the caller owns and may write) beside its
// executable. A Test.txt beside the executable is counted and replaced from
// there in every case; its Test.out.txt goes beside it where that folder can
// be written, else to the data folder.
struct SamplePlaces {
  std::string folder;        // where the window makes its files (Practice.txt, a new Test.txt)
  std::string testFolder;    // where Test.txt is, or is to be made
  std::string outputFolder;  // where Test.out.txt goes
  // A folder or file that may not be used, when there is one; nothing is
  // written then: a data folder that is not the user's own or that others
  // may write, a sample file there that is a link or no regular file, or a
  // Test.txt beside the executable that is a link in a folder others may write.
  std::string refused;
  bool refusedIsFolder = false;
};

// The places for an executable in `appFolder`. The per-user data folder is
// created (0700 on POSIX) when it is needed and missing. Without a per-user
// folder (no home to put it in), or when it cannot be created, `appFolder`
// stays: the write that follows then fails with the system's own reason,
// naming the path it tried.
SamplePlaces FindSamplePlaces(const std::string& appFolder);

// The folder that stands for the application's folder: FindSamplePlaces's `folder`.
std::string SampleFolder(const std::string& appFolder);

// The executable's folder is an installed program's: on POSIX a folder
// beside share/doc/quillbrook (<prefix>/bin at any prefix, a staged one
// included) or the install folder the build was configured with; on Windows the folder the
// installer put its uninstaller in.
bool IsInstalledFolder(const std::string& appFolder);
// The caller owns `folder` (POSIX; on Windows a folder it may write is its own).
bool OwnsFolder(const std::string& folder);
// `folder` is the caller's own and no one else may write it (on Windows the
// per-user folder under the user's profile is).
bool IsPrivateFolder(const std::string& folder);
// Others than its owner may write `folder` (a shared /tmp, a 0777 folder).
bool OthersMayWrite(const std::string& folder);

enum class EntryKind { kMissing, kRegularFile, kLink, kOther };
// What `path` itself is, a link not followed.
EntryKind KindOf(const std::string& path);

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
