// The output steps on Windows: the output held by share mode 0, temporary
// files beside it published by ReplaceFileW (which keeps the output's
// attributes and security descriptor) or MoveFileExW, and scratch files
// that delete themselves when closed.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "base/path.h"
#include "base/utf16_win32.h"
#include "platform/output_steps.h"
#include "platform/win32_internal.h"

namespace quillbrook::os {

using win32::Handle;

struct OutputPlaceState {
  Handle file;  // the existing output, held exclusively
  BY_HANDLE_FILE_INFORMATION info{};
  std::wstring path;
  std::wstring folder;
  std::wstring name;
  bool existing = false;
  bool replaceableByRename = false;
};

struct TemporaryState {
  Handle file;
  std::wstring path;
  win32::PendingTemporary* pending = nullptr;
  bool deleteOnClose = false;
  bool published = false;
  bool inSystemFolder = false;
};

namespace {

std::wstring FolderOf(const std::wstring& path) { return base::SplitPath(path).folder; }
std::wstring NameOf(const std::wstring& path) { return base::SplitPath(path).name; }

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) return folder + name;
  return folder + L"\\" + name;
}

// What a path names, without data access: this open never conflicts with a
// share mode.
bool InfoOfPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, bool& regular) {
  Handle probe(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!probe) return false;
  regular = win32::IsRegularDiskFile(probe.get(), &info);
  if (!regular) GetFileInformationByHandle(probe.get(), &info);
  return true;
}

// "." + the output's name + "." + six random letters. A name near the
// 255-character limit is clipped, never inside a surrogate pair.
std::wstring TemporaryName(const std::wstring& outputName) {
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  std::wstring name = outputName;
  if (name.size() > kMaxName - kAdded) {
    std::size_t cut = kMaxName - kAdded;
    if (cut > 0 && IS_HIGH_SURROGATE(name[cut - 1])) --cut;
    name.resize(cut);
  }
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::random_device random;
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[random() % 36]);
  return L"." + name + L"." + suffix;
}

bool CreateIn(const std::wstring& folder, const std::wstring& baseName, DWORD access, DWORD flags,
              TemporaryState& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring path = Joined(folder, TemporaryName(baseName));
    // FILE_SHARE_DELETE: a console event can delete it while it is open.
    temp.file.Reset(CreateFileW(path.c_str(), access, FILE_SHARE_DELETE, nullptr, CREATE_NEW, flags, nullptr));
    if (temp.file) {
      temp.path = path;
      temp.deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
      if (!temp.deleteOnClose) temp.pending = win32::RegisterTemporary(path);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

Found Refusal(Error& error, Error::Kind kind) {
  error = Refused(kind);
  return Found::kCannotWrite;
}
// A path that is no valid UTF-8 names no file.
Found BadName(Error& error) {
  error = {Error::Kind::kSystem, ERROR_INVALID_NAME};
  return Found::kCannotWrite;
}

bool SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

// Opens the output held exclusively: share mode 0 fails while any other
// program has it open, and keeps others out meanwhile.
bool HoldOutput(OutputPlaceState& place, Error& error) {
  place.file.Reset(CreateFileW(place.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  BY_HANDLE_FILE_INFORMATION opened;
  if (!place.file || !GetFileInformationByHandle(place.file.get(), &opened)) return Failed(error);
  if (!win32::SameFile(opened, place.info)) {  // changed meanwhile
    place.file.Reset();
    error = Refused(Error::Kind::kNotRegularFile);
    return false;
  }
  place.info = opened;
  return true;
}

}  // namespace

// ---- OutputPlace and TemporaryFile ----------------------------------------

OutputPlace::OutputPlace() : m_state(std::make_unique<OutputPlaceState>()) {}
OutputPlace::~OutputPlace() = default;
bool OutputPlace::existing() const { return m_state->existing; }
FileHandle OutputPlace::file() const { return m_state->file ? win32::ToHandle(m_state->file.get()) : kNoFile; }
bool OutputPlace::replaceableByRename() const { return m_state->replaceableByRename; }
void OutputPlace::Keep() {}

TemporaryFile::TemporaryFile() : m_state(std::make_unique<TemporaryState>()) {}
TemporaryFile::~TemporaryFile() {
  Error ignored;
  Discard(ignored);
}
FileHandle TemporaryFile::file() const { return m_state->file ? win32::ToHandle(m_state->file.get()) : kNoFile; }
bool TemporaryFile::inSystemTemporaryFolder() const { return m_state->inSystemFolder; }

bool TemporaryFile::Discard(Error& error) {
  TemporaryState& temp = *m_state;
  temp.file.Reset();  // a scratch file goes with its handle
  bool removed = true;
  if (!temp.path.empty() && !temp.published && !temp.deleteOnClose) {
    removed = DeleteFileW(temp.path.c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!removed) error = LastSystemError(true);
  }
  win32::Unregister(std::exchange(temp.pending, nullptr));
  temp.path.clear();
  return removed;
}

// ---- The steps --------------------------------------------------------------

Found FindOutput(const std::string& path, FileHandle source, OutputPlace& output, Error& error) {
  OutputPlaceState& place = output.state();
  if (path.empty() || !base::ToWideStrict(path, place.path)) return BadName(error);
  place.folder = FolderOf(place.path);
  place.name = NameOf(place.path);
  if (GetFileAttributesW(place.path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // A missing folder, a bad name, no access: nothing to write to.
    if (const DWORD why = GetLastError(); why != ERROR_FILE_NOT_FOUND) {
      return CannotWrite(error, why == ERROR_PATH_NOT_FOUND);
    }
    place.replaceableByRename = true;  // a new output: nothing to keep
    return Found::kOutput;
  }
  // An existing output: refuse the source itself (by volume serial number and
  // file index, so that another spelling or a hard link is caught), anything
  // but a regular disk file, a read-only file, and a file another program
  // holds. Nothing is truncated here.
  bool regular = false;
  if (!InfoOfPath(place.path, place.info, regular)) return CannotWrite(error);
  BY_HANDLE_FILE_INFORMATION sourceInfo;
  if (regular && win32::IsOpen(source) && GetFileInformationByHandle(win32::ToNative(source), &sourceInfo) &&
      win32::SameFile(sourceInfo, place.info)) {
    error = Refused(Error::Kind::kIsSource);
    return Found::kIsSource;
  }
  if (!regular) {
    const bool folder = (place.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return Refusal(error, folder ? Error::Kind::kIsFolder : Error::Kind::kNotRegularFile);
  }
  if (place.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return Refusal(error, Error::Kind::kReadOnly);
  if (!HoldOutput(place, error)) return Found::kCannotWrite;
  place.existing = true;
  // A replace reproduces a file with one name; a file with more names is
  // rewritten in place, so that every name keeps seeing it.
  place.replaceableByRename = place.info.nNumberOfLinks == 1;
  return Found::kOutput;
}

Found FindSourceAsOutput(const FileAt& at, FileHandle source, OutputPlace& output, Error& error) {
  const std::string& path = at.path;
  OutputPlaceState& place = output.state();
  if (path.empty() || !win32::IsOpen(source) || !base::ToWideStrict(path, place.path)) return BadName(error);
  place.folder = FolderOf(place.path);
  place.name = NameOf(place.path);
  // The source is held without sharing: a second open would be refused, so
  // its own handle (opened for writing) is the output's.
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), win32::ToNative(source), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return CannotWrite(error);
  }
  place.file.Reset(copy);
  BY_HANDLE_FILE_INFORMATION named;
  bool regular = false;
  if (!GetFileInformationByHandle(copy, &place.info) || !InfoOfPath(place.path, named, regular)) {
    return CannotWrite(error);
  }
  if (!regular || !win32::SameFile(named, place.info)) {
    return Refusal(error, Error::Kind::kNotRegularFile);  // another file under the name meanwhile
  }
  place.existing = true;
  // Nothing replaces a file that is open without sharing and mapped: it is
  // rewritten in place.
  place.replaceableByRename = false;
  return Found::kOutput;
}

bool StillNamed(const OutputPlace& output) {
  const OutputPlaceState& place = output.state();
  if (!place.existing) {
    return GetFileAttributesW(place.path.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION now;
  bool regular = false;
  return InfoOfPath(place.path, now, regular) && regular && win32::SameFile(now, place.info);
}

bool CreateTemporaryBeside(const OutputPlace& output, TemporaryFile& temporary, Error& error) {
  const OutputPlaceState& place = output.state();
  return CreateIn(place.folder, place.name, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL, temporary.state()) ||
         Failed(error, true);
}

bool CreateScratchFile(const OutputPlace& output, const FileAt& sourceAt, TemporaryFile& scratch, Error& error) {
  const std::string& sourcePath = sourceAt.path;
  const DWORD access = GENERIC_READ | GENERIC_WRITE | DELETE;
  const DWORD flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  std::wstring source;
  std::wstring folders[3] = {output.state().folder, L"", L""};
  if (base::ToWideStrict(sourcePath, source)) folders[1] = FolderOf(source);
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n > 0 && n <= MAX_PATH) folders[2].assign(temp, n);
  for (const std::wstring& folder : folders) {
    if (folder.empty()) continue;
    if (CreateIn(folder, L"quillbrook", access, flags, scratch.state())) {
      scratch.state().inSystemFolder = &folder == &folders[2];
      return true;
    }
    // The output's folder's reason: the others are fallbacks.
    if (&folder == &folders[0]) error = LastSystemError(true);
  }
  return false;
}

// ReplaceFileW keeps the output's attributes and security descriptor.
bool TakeIdentity(const OutputPlace&, TemporaryFile&, Error&) { return true; }
bool TakeMode(const OutputPlace&, TemporaryFile&, Error&) { return true; }

Published Publish(OutputPlace& output, TemporaryFile& temporary, Error& error) {
  OutputPlaceState& place = output.state();
  TemporaryState& temp = temporary.state();
  if (temp.path.empty()) {
    error = {Error::Kind::kSystem, ERROR_INVALID_HANDLE};
    return Published::kRefused;
  }
  if (!temp.file.Close()) {
    error = LastSystemError();
    return Published::kRefused;
  }
  if (!place.existing) {
    // No MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile is not ours to replace.
    if (!MoveFileExW(temp.path.c_str(), place.path.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD failed = GetLastError();
      // The name a new output was to take appeared meanwhile.
      error = failed == ERROR_ALREADY_EXISTS || failed == ERROR_FILE_EXISTS ? Refused(Error::Kind::kOutputAppeared)
                                                                              : LastSystemError(true);
      return Published::kRefused;
    }
  } else {
    // ReplaceFileW opens the output itself: let go of it only now. Wine's
    // leaves the attributes behind, so they are set again.
    place.file.Reset();
    if (!ReplaceFileW(place.path.c_str(), temp.path.c_str(), nullptr, 0, nullptr, nullptr)) {
      error = LastSystemError();
      // Refused (no right to delete the output, say): hold it again for a
      // rewrite in place, if it is still the same file.
      Error holding;
      HoldOutput(place, holding);
      return Published::kRefused;
    }
    SetFileAttributesW(place.path.c_str(), place.info.dwFileAttributes);
  }
  temp.published = true;
  win32::Unregister(std::exchange(temp.pending, nullptr));
  return Published::kDone;
}

bool Reserve(FileHandle file, std::uint64_t size, Error& error) {
  const HANDLE native = win32::ToNative(file);
  LARGE_INTEGER current;
  if (!GetFileSizeEx(native, &current)) return Failed(error);
  FILE_ALLOCATION_INFO reserve;
  reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (size == 0 || SetFileInformationByHandle(native, FileAllocationInfo, &reserve, sizeof reserve)) return true;
  const std::uint64_t oldSize = static_cast<std::uint64_t>(current.QuadPart);
  if (oldSize >= size) return true;
  // No reservation without a size change here: reserve by growing.
  if (SeekTo(native, size) && SetEndOfFile(native)) return true;
  Failed(error);
  if (SeekTo(native, oldSize)) SetEndOfFile(native);
  return false;
}

bool CopyFromStart(FileHandle from, FileHandle to, std::uint64_t size, Error& error) {
  const HANDLE in = win32::ToNative(from);
  const HANDLE out = win32::ToNative(to);
  if (!SeekTo(in, 0) || !SeekTo(out, 0)) return Failed(error);
  char buffer[65536];
  for (std::uint64_t done = 0; done < size;) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(size - done, sizeof buffer));
    DWORD got = 0;
    if (!ReadFile(in, buffer, chunk, &got, nullptr)) return Failed(error);
    if (got == 0) {  // the scratch copy ended early
      error = {Error::Kind::kSystem, ERROR_HANDLE_EOF};
      return false;
    }
    for (DWORD put = 0; put < got;) {
      DWORD n = 0;
      if (!WriteFile(out, buffer + put, got - put, &n, nullptr)) return Failed(error);
      if (n == 0) {  // a write that moves nothing
        error = {Error::Kind::kSystem, ERROR_DISK_FULL};
        return false;
      }
      put += n;
    }
    done += got;
  }
  return true;
}

bool SetSize(FileHandle file, std::uint64_t size, Error& error) {
  const HANDLE native = win32::ToNative(file);
  return (SeekTo(native, size) && SetEndOfFile(native)) || Failed(error);
}

bool FileSize(FileHandle file, std::uint64_t& size, Error& error) {
  LARGE_INTEGER current;
  if (!GetFileSizeEx(win32::ToNative(file), &current)) return Failed(error);
  size = static_cast<std::uint64_t>(current.QuadPart);
  return true;
}

// Windows sets no limit on a process's file sizes.
bool BeyondFileSizeLimit(std::uint64_t, Error&) { return false; }

std::int64_t WriteBlock(FileHandle file, const char* data, std::size_t size) {
  if (!win32::IsOpen(file)) {
    errno = EBADF;
    return -1;
  }
  DWORD written = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
  if (!WriteFile(win32::ToNative(file), data, asked, &written, nullptr)) {
    const DWORD error = GetLastError();
    errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
    return -1;
  }
  return written;
}

// WriteBlock leaves the system's own error beside errno; a gather call a
// test puts in its place sets errno alone.
Error WriteFailure() {
  if (errno == ENOSPC) return {Error::Kind::kSystem, ERROR_DISK_FULL};
  if (errno == EBADF) return {Error::Kind::kSystem, ERROR_INVALID_HANDLE};
  const DWORD error = GetLastError();
  return {Error::Kind::kSystem, error != 0 ? static_cast<int>(error) : ERROR_WRITE_FAULT};
}

}  // namespace quillbrook::os
