// The decision, once for every platform; the steps live in the platform halves.
#include "common/data_folder.h"

namespace quillbrook::data_folder {
namespace {

std::string In(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

}  // namespace

SamplePlaces FindSamplePlaces(const std::string& appFolder) {
  SamplePlaces places;
  // A folder others may write is never written: anyone could have planted a
  // link there under the name of an output (Test.out.txt to another user's
  // file, say), and a link is followed where an output is written.
  const bool othersMayWrite = OthersMayWrite(appFolder);
  const bool portable =
      !IsInstalledFolder(appFolder) && OwnsFolder(appFolder) && CanWriteFolder(appFolder) && !othersMayWrite;
  places.folder = appFolder;
  if (!portable) {
    const std::string perUser = PerUserFolder();
    if (!perUser.empty() && !CreateFolders(perUser)) {
      places.folder = perUser;
      if (!IsPrivateFolder(perUser)) {
        places.refused = perUser;
        places.refusedIsFolder = true;
        return places;
      }
      // Nothing there is followed elsewhere: a link or anything but a file is refused.
      for (const char* name : {"Test.txt", "Test.out.txt", "Practice.txt"}) {
        const EntryKind kind = KindOf(In(perUser, name));
        if (kind == EntryKind::kLink || kind == EntryKind::kOther) {
          places.refused = In(perUser, name);
          return places;
        }
      }
    }
  }
  places.testFolder = places.folder;
  places.outputFolder = places.folder;
  const std::string besideTest = In(appFolder, "Test.txt");
  const EntryKind beside = KindOf(besideTest);
  if (beside == EntryKind::kLink && othersMayWrite) {
    places.refused = besideTest;  // planted by anyone: never followed
    return places;
  }
  // A Test.txt beside the executable is kept and used from there.
  if (places.folder != appFolder && (beside == EntryKind::kRegularFile || beside == EntryKind::kLink)) {
    places.testFolder = appFolder;
    if (CanWriteFolder(appFolder) && !othersMayWrite) places.outputFolder = appFolder;
  }
  return places;
}

std::string SampleFolder(const std::string& appFolder) { return FindSamplePlaces(appFolder).folder; }

}  // namespace quillbrook::data_folder
