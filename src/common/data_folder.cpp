// The decision, once for every platform; the steps live in the platform halves.
#include "common/data_folder.h"

namespace quillbrook::data_folder {

std::string SampleFolder(const std::string& appFolder) {
  if (CanWriteFolder(appFolder)) return appFolder;
  std::string perUser = PerUserFolder();
  if (perUser.empty() || CreateFolders(perUser)) return appFolder;
  return perUser;
}

}  // namespace quillbrook::data_folder
