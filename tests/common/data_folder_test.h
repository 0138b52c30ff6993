// The platform half of data_folder_test: how each platform names the
// per-user folder's home in the environment, and what it cannot fake.
#pragma once

#include <string>

namespace quillbrook::testing {

// Points the per-user data folder's home at `folder` (XDG_DATA_HOME on POSIX,
// LOCALAPPDATA on Windows).
void PointDataHomeAt(const std::string& folder);
// The application's folder inside that home.
std::string InDataHome(const std::string& folder);
// Makes `path` a folder this process cannot write; false where the platform
// cannot make one in a test.
bool MakeUnwritableFolder(const std::string& path);
// Gives a folder made by MakeUnwritableFolder its write permission back, or
// takes it away again (nothing on a platform that cannot make one).
void AllowWrites(const std::string& folder, bool allow);
// Makes `app` (a folder named bin on POSIX) the folder of an installed
// program, as an install lays it down: <prefix>/share/doc/quillbrook beside
// it on POSIX, the installer's uninstaller in it on Windows.
void MakeInstalledLayout(const std::string& app);
// `app` for an installed layout under `prefix`.
std::string InstalledAppFolder(const std::string& prefix);

}  // namespace quillbrook::testing
