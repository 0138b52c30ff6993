// What the walk asks of the platform: the kind of a path and the entries of
// a folder. One implementation per platform (folder_listing_posix.cpp,
// folder_listing_win32.cpp, which lists with the wide API); no policy.
#pragma once

#include <string>
#include <vector>

namespace quillbrook::cli {

// A link of any kind (symbolic link, junction) is kOther, never what it
// points to.
enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::string name;  // bytes on POSIX, UTF-8 on Windows
  EntryKind kind = EntryKind::kOther;
};

// The separator the platform joins a folder and a name with.
extern const char kPathSeparator;

// The kind of `path` itself, a link not followed.
EntryKind KindOf(const std::string& path);

// What tells one file from another, whatever path names it (a link
// followed): device and file number, or volume and file index. False when
// `path` names nothing that can be asked.
bool FileIdentity(const std::string& path, std::string& identity);

// The entries of `folder` but "." and "..", in no particular order. False,
// with the system's error in `error`, when it cannot be listed.
bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries, int& error);

}  // namespace quillbrook::cli
