// Common services of the window: the application folder and whole-file text
// I/O in the ANSI code page. Texts and paths are UTF-8. A failed file
// operation shows the operating system's description of the error
// (information icon) and returns failure.
#pragma once

#include <cstdint>
#include <string>

namespace quillbrook::mdlCommon {

// The folder of the running executable, with exactly one trailing separator;
// where that folder cannot be written, the per-user data folder
// (data_folder.h).
std::string AppFolder();

// The window's sample files this time (data_folder.h): Test.txt, its
// Test.out.txt and Practice.txt, each where the rule puts it. `refused` names
// a folder (refusedIsFolder) or file that may not be used; the paths are
// then not to be written.
struct SampleFiles {
  std::string testFile;
  std::string testOutput;
  std::string practiceFile;
  std::string refused;
  bool refusedIsFolder = false;
};
SampleFiles SampleFilePaths();

// Writes Text, converted to the ANSI code page, as the whole content of Path,
// with nothing after it. A text with a character the code page lacks, or no
// converter, is a failure that writes nothing. With KeepExisting, an existing
// ordinary file is left as it is and counts as success. A file without any write permission bit is
// read-only for every user, root included: it is left as it is, and the
// failure is reported.
bool WriteTextFile(std::string Path, std::string Text, bool KeepExisting);

// Reads the whole of Path as text from the ANSI code page; zero bytes arrive
// as zero characters. -1 when Text now holds the content; 0 after a failure
// (no converter is one), with Text unchanged.
std::int32_t ReadWholeFile(std::string Path, std::string& Text);

// Appends one separator unless the folder already ends with one.
std::string WithTrailingSeparator(std::string folder);

// On POSIX the open call of both file routines is a step tests may replace
// (base/seams.h), to make a read fail that the file system would let through.

}  // namespace quillbrook::mdlCommon
