#include "app/file_walk.h"

#include <algorithm>
#include <string_view>

namespace quillbrook::cli {
namespace {

std::string Join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == kPathSeparator || folder.back() == '/')) return folder + name;
  return folder + kPathSeparator + name;
}

// Byte order of the paths the entries make: a folder's name sorts as if the
// separator followed it, so that "b.txt" comes before "b/x" and walking
// each folder where its name sorts is still depth first.
bool PathOrder(const FolderEntry& a, const FolderEntry& b) {
  const std::string_view x = a.name;
  const std::string_view y = b.name;
  const std::size_t common = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (x[i] != y[i]) return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
  }
  auto after = [](const FolderEntry& e, std::size_t at) -> int {
    if (at < e.name.size()) return static_cast<unsigned char>(e.name[at]);
    return e.kind == EntryKind::kFolder ? static_cast<unsigned char>(kPathSeparator) : -1;
  };
  // One name is the start of the other: what follows it decides.
  if (x.size() == y.size()) return false;
  return after(a, common) < after(b, common);
}

}  // namespace

bool FileWalk::Enter(const std::string& folder, int& error) {
  Level level;
  level.folder = folder;
  if (!ListFolder(folder, level.entries, error)) return false;
  std::erase_if(level.entries, [](const FolderEntry& e) { return e.kind == EntryKind::kOther; });
  std::sort(level.entries.begin(), level.entries.end(), PathOrder);
  m_stack.push_back(std::move(level));
  return true;
}

bool FileWalk::Next(WalkStep& step) {
  for (;;) {
    if (m_stack.empty()) {
      if (m_nextOperand == m_operands.size()) return false;
      const std::string& operand = m_operands[m_nextOperand++];
      // A folder named as FILE is walked under -r (a link to one is not);
      // anything else goes to the engine as it is, which says what it is.
      if (m_recursive && operand != "-" && KindOf(operand) == EntryKind::kFolder) {
        int error = 0;
        if (!Enter(operand, error)) {
          step = {operand, true, error};
          return true;
        }
        continue;
      }
      step = {operand, false, 0};
      return true;
    }
    Level& level = m_stack.back();
    if (level.next == level.entries.size()) {
      m_stack.pop_back();
      continue;
    }
    const FolderEntry& entry = level.entries[level.next++];
    std::string path = Join(level.folder, entry.name);
    if (entry.kind == EntryKind::kFolder) {
      int error = 0;
      if (!Enter(path, error)) {
        step = {std::move(path), true, error};
        return true;
      }
      continue;
    }
    step = {std::move(path), false, 0};
    return true;
  }
}

}  // namespace quillbrook::cli
