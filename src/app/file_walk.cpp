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

bool FileWalk::Enter(const std::string& path, const std::string& name, std::string below, os::Error& error) {
  Level level;
  level.folder = path;
  level.below = std::move(below);
  const os::HeldFolder* parent = m_stack.empty() ? nullptr : m_stack.back().held.get();
  if (!ListFolder(parent, path, name, level.held, level.entries, error)) return false;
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
        os::Error error;
        if (!Enter(operand, operand, {}, error)) {
          step = {os::FileAt(operand), true, error};
          return true;
        }
        continue;
      }
      step = {os::FileAt(operand), false, {}};
      return true;
    }
    Level& level = m_stack.back();
    if (level.next == level.entries.size()) {
      m_stack.pop_back();
      continue;
    }
    const FolderEntry& entry = level.entries[level.next++];
    if (entry.kind == EntryKind::kFolder ? !m_filter.EntersFolder(level.below, entry.name)
                                         : !m_filter.TakesFile(level.below, entry.name)) {
      continue;
    }
    std::string path = Join(level.folder, entry.name);
    if (entry.kind == EntryKind::kFolder) {
      os::Error error;
      std::string below = level.below.empty() ? entry.name : level.below + '/' + entry.name;
      if (!Enter(path, entry.name, std::move(below), error)) {
        step = {os::FileAt(std::move(path)), true, error};
        return true;
      }
      continue;
    }
    os::FileAt file(std::move(path));
    file.folder = level.held;
    file.name = entry.name;
    file.listedIndex = entry.index;
    file.listed = true;
    step = {std::move(file), false, {}};
    return true;
  }
}

bool IdentityOf(const os::FileAt& file, std::string& identity) {
  if (file.folder && file.listedIndex != 0) {
    identity = std::to_string(file.folder->volume()) + ":" + std::to_string(file.listedIndex);
    return true;
  }
  return FileIdentity(file.path, identity);
}

}  // namespace quillbrook::cli
