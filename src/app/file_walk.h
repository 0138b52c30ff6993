// The files a command works on, from its FILE operands: each operand as it
// is, and with -r the regular files inside a folder given as FILE, depth
// first, in byte order of their paths. A walk never follows a link to a
// folder, and skips what is no regular file (links among them: a link is
// followed only where it is named as FILE). The walk holds the listings of
// the folders it is inside, never the tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/folder_listing.h"

namespace quillbrook::cli {

struct WalkStep {
  std::string path;
  // A folder inside the walk that could not be listed: `error` says why.
  bool unlisted = false;
  int error = 0;
};

class FileWalk {
 public:
  FileWalk(const std::vector<std::string>& operands, bool recursive) : m_operands(operands), m_recursive(recursive) {}

  // The next file (or folder that could not be listed); false at the end.
  bool Next(WalkStep& step);

 private:
  struct Level {
    std::string folder;
    std::vector<FolderEntry> entries;  // in the order they are walked
    std::size_t next = 0;
  };
  // Lists `folder` onto the stack; false, with the error, when it cannot.
  bool Enter(const std::string& folder, int& error);

  const std::vector<std::string>& m_operands;
  bool m_recursive;
  std::size_t m_nextOperand = 0;
  std::vector<Level> m_stack;
};

}  // namespace quillbrook::cli
