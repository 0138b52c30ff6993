// The small steps an output is committed by, one implementation per platform
// (output_posix.cpp, output_win32.cpp). They hold no policy: the order they
// run in, and what a failure of each means, is the engine's output commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

namespace quillbrook::os {

struct OutputPlaceState;  // the platform's own: the folder, the name, the opened file
struct TemporaryState;

// Where an output goes: the existing output, opened for writing and held,
// with the folder it lies in opened once; or the folder and name of a new
// one. Closes what it holds when it goes; a file created through a dangling
// link is removed again unless Keep() was called.
class OutputPlace {
 public:
  OutputPlace();
  ~OutputPlace();
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  // An output file that exists (or was created, empty, through a link).
  bool existing() const;
  // The existing output, open for writing; kNoFile for a new one.
  FileHandle file() const;
  // A new file renamed over the name reproduces all the caller can see of
  // the output: its owner, group, mode, readable attributes, flags and names.
  bool replaceableByRename() const;
  void Keep();
  OutputPlaceState& state() { return *m_state; }
  const OutputPlaceState& state() const { return *m_state; }

 private:
  std::unique_ptr<OutputPlaceState> m_state;
};

enum class Found { kOutput, kIsSource, kCannotWrite };
// kCannotWrite with the error the system call behind it left, for the
// platform's own code.
inline Found CannotWrite(Error& error, bool atFolder = false) {
  Failed(error, atFolder);
  return Found::kCannotWrite;
}

// Finds the output where the kernel resolves `path` (following a symbolic
// link where it would) and opens it; refuses the file `source` holds, what
// is no regular file, a read-only file and a file another program holds.
// Nothing is truncated. kIsSource and kCannotWrite with `error` saying why
// (atFolder: the folder a new output would go into).
Found FindOutput(const std::string& path, FileHandle source, OutputPlace& place, Error& error);
// The output is the source itself, held open for reading and writing as
// `source`: its own handle is the output's, since a second open would meet
// the source's lock. kCannotWrite when `at` no longer names it, with `error`
// saying why. A file a walk listed is committed in the folder held since the
// listing.
Found FindSourceAsOutput(const FileAt& at, FileHandle source, OutputPlace& place, Error& error);
// The output's name in its folder still names the very file opened (or, for
// a new output, nothing yet or still nothing we did not create).
bool StillNamed(const OutputPlace& place);

// A temporary file, removed when it goes unless it was published.
class TemporaryFile {
 public:
  TemporaryFile();
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  FileHandle file() const;
  // It lies in the system's temporary folder, the last a scratch file may use.
  bool inSystemTemporaryFolder() const;
  // Closes and removes it now: false when it could not be removed, with
  // `error` saying why.
  bool Discard(Error& error);
  TemporaryState& state() { return *m_state; }

 private:
  std::unique_ptr<TemporaryState> m_state;
};

// Each step below that returns a bool fills in `error` when it returns false.

// A temporary file beside the output, to be published over it.
bool CreateTemporaryBeside(const OutputPlace& place, TemporaryFile& temporary, Error& error);
// A file for a copy of the new content that is never published: beside the
// output where its folder can hold one, else beside the source, else in the
// system's temporary folder.
bool CreateScratchFile(const OutputPlace& place, const FileAt& source, TemporaryFile& scratch, Error& error);
// Gives the temporary file the existing output's owner, group, attributes
// and flags. False when any of it cannot be done.
bool TakeIdentity(const OutputPlace& place, TemporaryFile& temporary, Error& error);
// Gives the temporary file its final mode: the existing output's, or for a
// new output what a plain create gave it. After the bytes, so that no
// set-ID file ever holds a part of them.
bool TakeMode(const OutputPlace& place, TemporaryFile& temporary, Error& error);

enum class Published { kDone, kRefused, kNotDurable };
// Puts the temporary file in the output's place (over the existing output
// only when it is still the file opened; never over a file that appeared
// meanwhile for a new output) and flushes the folder. kRefused: nothing
// changed. kNotDurable: the output is in place, but the folder's flush failed.
// `error` says why for both.
Published Publish(OutputPlace& place, TemporaryFile& temporary, Error& error);

// Reserves `size` bytes for `file` without changing its content, so that
// writing up to `size` cannot fail for space; may grow the file (it is cut
// to its size afterwards).
bool Reserve(FileHandle file, std::uint64_t size, Error& error);
// Copies the first `size` bytes of `from` over the start of `to`.
bool CopyFromStart(FileHandle from, FileHandle to, std::uint64_t size, Error& error);
bool SetSize(FileHandle file, std::uint64_t size, Error& error);
bool FileSize(FileHandle file, std::uint64_t& size, Error& error);
// A write of `size` bytes would fail for the process's file-size limit:
// true, with `error` saying so.
bool BeyondFileSizeLimit(std::uint64_t size, Error& error);
// Writes bytes at the file's position. The bytes written, or -1 with errno
// set (EINTR: nothing written, try again).
std::int64_t WriteBlock(FileHandle file, const char* data, std::size_t size);
// The error behind the -1 of WriteBlock (or of a gather call standing in for
// it), from errno, in the platform's terms.
Error WriteFailure();

}  // namespace quillbrook::os
