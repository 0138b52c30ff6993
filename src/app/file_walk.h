// The files a command works on, from its FILE operands: each operand as it
// is, and with -r the regular files inside a folder given as FILE, depth
// first, in byte order of their paths. A walk never follows a link to a
// folder, and skips what is no regular file (links among them: a link is
// followed only where it is named as FILE). Each folder inside a walk is
// opened relative to the folder that listed it, and each file is handed on
// as its name in its held folder, so that nothing the walk reaches lies
// outside the folder named on the command line, whatever is renamed or
// swapped for a link meanwhile. The walk holds the listings of the folders it
// is inside, never the tree. Inside a walked folder a NameFilter decides
// which files are taken and which folders entered; an operand is always
// taken.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/folder_listing.h"
#include "app/name_filter.h"
#include "platform/file.h"

namespace quillbrook::cli {

struct WalkStep {
  os::FileAt file;  // `path` as the lines name it
  // A folder inside the walk that could not be listed: `error` says why.
  bool unlisted = false;
  os::Error error;
};

class FileWalk {
 public:
  FileWalk(const std::vector<std::string>& operands, bool recursive, NameFilter filter = {})
      : m_operands(operands), m_recursive(recursive), m_filter(std::move(filter)) {}

  // The next file (or folder that could not be listed); false at the end.
  bool Next(WalkStep& step);

 private:
  struct Level {
    std::string folder;
    std::string below;  // its path below the walked folder, names joined by "/"
    std::shared_ptr<const os::HeldFolder> held;
    std::vector<FolderEntry> entries;  // in the order they are walked
    std::size_t next = 0;
  };
  // Lists a folder onto the stack: the first by its path, one inside by its
  // name in the folder on top. False, with the error, when it cannot.
  bool Enter(const std::string& path, const std::string& name, std::string below, os::Error& error);

  const std::vector<std::string>& m_operands;
  bool m_recursive;
  NameFilter m_filter;
  std::size_t m_nextOperand = 0;
  std::vector<Level> m_stack;
};

// What tells a file apart from others for the turns on one file: what its
// folder listed, where it did, else what its path names now.
bool IdentityOf(const os::FileAt& file, std::string& identity);

}  // namespace quillbrook::cli
