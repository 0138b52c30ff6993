// What the walk asks of the platform: the kind of a path and the entries of
// a folder. One implementation per platform (folder_listing_posix.cpp,
// folder_listing_win32.cpp, which lists with the wide API); no policy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace quillbrook::cli {

// A link of any kind (symbolic link, junction) is kOther, never what it
// points to.
enum class EntryKind { kFile, kFolder, kOther };

struct FolderEntry {
  std::string name;  // bytes on POSIX, UTF-8 on Windows
  EntryKind kind = EntryKind::kOther;
  std::uint64_t index = 0;  // the file number the listing gives; 0 where it gives none
};

// The separator the platform joins a folder and a name with.
extern const char kPathSeparator;

// The kind of `path` itself, a link not followed.
EntryKind KindOf(const std::string& path);

// What tells one file from another, whatever path names it (a link
// followed): device and file number, or volume and file index. False when
// `path` names nothing that can be asked.
bool FileIdentity(const std::string& path, std::string& identity);

// Opens a folder and lists its entries but "." and "..", in no particular
// order: a walk's first folder by its `path`, a folder inside the walk by
// its `name` in `parent` (POSIX: relative to the parent's descriptor). A
// link in its place is never followed. `held` keeps it open where the
// platform opens files relative to it (POSIX), else stays null. False, with
// `error` saying why, when it cannot be opened or listed (kChangedInWalk: a
// folder inside that is a link now).
bool ListFolder(const os::HeldFolder* parent, const std::string& path, const std::string& name,
                std::shared_ptr<const os::HeldFolder>& held, std::vector<FolderEntry>& entries, os::Error& error);

}  // namespace quillbrook::cli
