// The Windows half of the test helpers: wide file names and folder listings,
// states from the file's attributes and index, and lock holders as a second process that
// opens the file with share mode 0 (support/test_file_holder_win32.cpp).
#include "support/test_support.h"
#include "support/text.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

namespace quillbrook::testing {
namespace {

// UTF-8 to UTF-16. The three-byte form of a lone surrogate gives that
// surrogate, so that tests can pass one on a command line; other malformed
// bytes give U+FFFD.
std::wstring Wide(const std::string& utf8) {
  // Decodes one sequence per step. `n` is the number of bytes it used, and `cp` starts as U+FFFD,
  // so a byte that starts no valid sequence, or one whose continuation bytes are missing, is used
  // alone and gives one replacement character. For example "\xC3\xA9" gives U+00E9 with n = 2,
  // while a lone "\xC3" at the end gives U+FFFD with n = 1.
  std::wstring wide;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(utf8[k])); };
  // The bound is checked first, so a sequence cut short by the end of the string is never read
  // past it.
  const auto isCont = [&](std::size_t k) { return k < utf8.size() && (byte(k) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < utf8.size();) {
    const std::uint32_t c = byte(i);
    std::uint32_t cp = 0xFFFD;
    std::size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF && isCont(i + 1)) {
      // Lead bytes start at 0xC2 because 0xC0 and 0xC1 could only encode values below 0x80, which
      // would be overlong.
      cp = ((c & 0x1F) << 6) | (byte(i + 1) & 0x3F);
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF && isCont(i + 1) && isCont(i + 2)) {
      cp = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      n = 3;
      // Overlong three-byte forms are rejected, but values from 0xD800 to 0xDFFF are kept, which
      // is how a lone surrogate passes through.
      if (cp < 0x800) cp = 0xFFFD;
    } else if (c >= 0xF0 && c <= 0xF4 && isCont(i + 1) && isCont(i + 2) && isCont(i + 3)) {
      cp = ((c & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
      n = 4;
      // Overlong four-byte forms and values beyond U+10FFFF become U+FFFD, and with n still 4 the
      // whole sequence is used.
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    // A code point above the BMP becomes a surrogate pair. U+1F600 leaves 0xF600, which gives
    // 0xD800 + 0x3D = 0xD83D and then 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(cp));
    }
    i += n;
  }
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  // Returns early so that a zero length is never passed to WideCharToMultiByte.
  if (wide.empty()) return {};
  // The first call, with no buffer, only measures the UTF-8 length; the second fills a string of
  // exactly that size.
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring Quoted(const std::wstring& arg) {
  // Backslashes are counted instead of copied, because what they mean depends on what follows.
  // Before a quote each one is doubled, with one more to escape the quote; elsewhere they stay as
  // they are. For example `a\"b` becomes `"a\\\"b"`.
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Trailing backslashes are doubled so the closing quote is not read as escaped, so `C:\dir\`
  // becomes `"C:\dir\\"`.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// A program beside the running test executable when `program` has no folder.
std::wstring ProgramPath(const std::string& program) {
  // Any slash or backslash counts as a folder, and such a path is used as given.
  if (program.find_first_of("/\\") != std::string::npos) return Wide(program);
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  // Adding 1 to find_last_of keeps the separator; if none is found, npos + 1 wraps to 0 and the
  // prefix is empty.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + Wide(program);
}

long long ToNs(const FILETIME& t) {
  // FILETIME counts 100 ns ticks, so the joined 64-bit value times 100 is nanoseconds since its
  // epoch; one tick gives 100.
  return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 100;
}

}  // namespace

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  // GetTempPathW returns the length it wrote, without the terminator, and 0 on failure.
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) throw std::runtime_error("GetTempPathW failed");
  std::wstring base(temp, n);
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  std::random_device random;
  // Up to 100 random names of eight hex digits are tried. CreateDirectoryW fails on a name that
  // already exists, so the folder is always a new one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t name[32];
    // The name begins with a backslash because the trailing separators were stripped from the
    // base.
    swprintf(name, 32, L"\\quillbrook-test-%08x", static_cast<unsigned>(random()));
    if (CreateDirectoryW((base + name).c_str(), nullptr)) {
      m_path = Utf8(base + name);
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A read-only file cannot be deleted: clear the attribute first.
  for (auto it = std::filesystem::recursive_directory_iterator(PathOf(m_path), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // The error_code overloads keep the destructor from throwing; anything that cannot be removed is
  // left in place.
  std::filesystem::remove_all(PathOf(m_path), ec);
}

// Every path handed to std::filesystem goes through Wide, so UTF-8 names reach the wide-character
// file APIs; NameOf goes back the other way.
std::filesystem::path PathOf(const std::string& name) { return std::filesystem::path(Wide(name)); }
std::string NameOf(const std::filesystem::path& path) { return Utf8(path.wstring()); }

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(PathOf(folder), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Only the last component is kept, and the sort is by UTF-8 bytes; a folder that cannot be
    // read stops the loop with no names.
    names.push_back(NameOf(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeReadOnly(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // ORs the bit into the current attributes so the others are kept; a missing path gives false
  // without trying to set anything.
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(wide.c_str(), attributes | FILE_ATTRIBUTE_READONLY) != 0;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  // CreateHardLinkW takes the new name first, which is why the arguments are in the opposite
  // order.
  return CreateHardLinkW(Wide(link).c_str(), Wide(existing).c_str(), nullptr) != 0;
}

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// The block is `dataPages` read-write pages between two no-access guard pages. With dataPages = 1
// and 4096-byte pages, m_size is 12288 and the guards sit at offsets 0 and 8192, so touching the
// byte just before or just after the data faults at once.
GuardedPages::GuardedPages(std::size_t dataPages) : m_page(PageSize()), m_size((dataPages + 2) * m_page) {
  m_base = static_cast<char*>(VirtualAlloc(nullptr, m_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  // Any failure to set up this layout ends the process.
  if (!m_base) std::abort();
  DWORD old = 0;
  if (!VirtualProtect(m_base, m_page, PAGE_NOACCESS, &old) ||
      !VirtualProtect(m_base + (dataPages + 1) * m_page, m_page, PAGE_NOACCESS, &old)) {
    std::abort();
  }
}

// A size of 0 with MEM_RELEASE frees the whole reservation, guard pages included.
GuardedPages::~GuardedPages() { VirtualFree(m_base, 0, MEM_RELEASE); }

FileState Capture(const std::string& path) {
  FileState state;
  const std::wstring wide = Wide(path);
  // No data access: this open never conflicts with a share mode.
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed open can still leave the path there. Only existence is then reported, from the
  // attributes, and the other fields keep their defaults.
  if (file == INVALID_HANDLE_VALUE) {
    state.exists = GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    return state;
  }
  BY_HANDLE_FILE_INFORMATION info {};
  // The information and type are read before the handle closes; if the information cannot be read,
  // the state says only that the path exists.
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  state.exists = true;
  if (!known) return state;
  state.isLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Regular means a disk file that is not a folder; only then are its bytes read below.
  state.isRegular = type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // Size and file index each join two 32-bit halves, high half first.
  state.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  state.mtimeNs = ToNs(info.ftLastWriteTime);
  // Here mode holds the raw attribute bits, not POSIX permissions.
  state.mode = info.dwFileAttributes;
  state.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // ReadBytes opens the file again, after the handle above has been closed.
  if (state.isRegular) state.bytes = ReadBytes(path);
  return state;
}

void SetOldTimes(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failed open ends the helper here, before SetFileTime is tried.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  // 2001-01-01 00:00:00 UTC in 100 ns units since 1601.
  const unsigned long long old = 126227808000000000ULL;
  const FILETIME time{static_cast<DWORD>(old & 0xFFFFFFFF), static_cast<DWORD>(old >> 32)};
  // Creation, access and write times are all set to the same value.
  EXPECT_NE(SetFileTime(file, &time, &time, &time), 0) << path;
  CloseHandle(file);
}

LockHolder::LockHolder(const std::string& path) {
  // Both pipes are made inheritable so the child can receive its ends. The ready pipe carries one
  // byte from child to parent, and the release pipe carries nothing but its closing from parent to
  // child.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readyRead = nullptr, readyWrite = nullptr, releaseRead = nullptr, releaseWrite = nullptr;
  if (!CreatePipe(&readyRead, &readyWrite, &inherit, 0)) return;
  if (!CreatePipe(&releaseRead, &releaseWrite, &inherit, 0)) {
    CloseHandle(readyRead);
    CloseHandle(readyWrite);
    return;
  }
  // Our ends stay in this process.
  SetHandleInformation(readyRead, HANDLE_FLAG_INHERIT, 0);
  // If the child inherited the release pipe's write end, closing ours would never end its input,
  // and it would not exit.
  SetHandleInformation(releaseWrite, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = releaseRead;
  // The child reads from the release pipe and writes to the ready pipe; its errors go where ours
  // go.
  startup.hStdOutput = readyWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring program = ProgramPath("test_file_holder.exe");
  std::wstring commandLine = Quoted(program) + L" " + Quoted(Wide(path));
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  // Our copies of the child's ends are closed whether or not it started. If the child exits
  // without writing, the read below then sees the pipe end and does not block forever.
  CloseHandle(readyWrite);
  CloseHandle(releaseRead);
  if (!started) {
    ADD_FAILURE() << "cannot start test_file_holder.exe";
    CloseHandle(readyRead);
    CloseHandle(releaseWrite);
    return;
  }
  CloseHandle(process.hThread);
  // Both handles are kept as integers, with -1 meaning none, so Release knows what is still open.
  m_child = reinterpret_cast<std::intptr_t>(process.hProcess);
  m_release = reinterpret_cast<std::intptr_t>(releaseWrite);
  char ok = '0';
  DWORD got = 0;
  // Blocks until the child reports. A '1' means it opened the file and holds it; any other byte,
  // or no byte, leaves holding false.
  if (ReadFile(readyRead, &ok, 1, &got, nullptr) && got == 1) m_holding = ok == '1';
  CloseHandle(readyRead);
}

void LockHolder::Release() {
  // Closing the release pipe ends the child's input, after which it exits and the file is freed.
  if (m_release != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(m_release));
    m_release = -1;
  }
  if (m_child != -1) {
    HANDLE process = reinterpret_cast<HANDLE>(m_child);
    // Waits with no limit, so Release returns only once the child has gone; a second call finds
    // both members at -1 and does nothing more.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    m_child = -1;
  }
  m_holding = false;
}

LockHolder::~LockHolder() { Release(); }

bool FreeToHold(const std::string& path) {
  // Share mode 0 asks for sole access. The open fails while the file is open elsewhere in a
  // conflicting way, such as by the lock holder, and also when the file is missing.
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& outPath,
               const std::string& errPath, RunLimits* limits) {
  RunLimits unused;
  // With no limits given, results go to a local that is then dropped, so the rest of the code
  // needs no null checks.
  RunLimits& run = limits ? *limits : unused;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Both files are created or truncated, and the security attributes make their handles
  // inheritable, so the child can write to them.
  HANDLE out = CreateFileW(Wide(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileW(Wide(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  // Returns -1 whenever no exit code was read: a failure to create a file or to start, or a
  // timeout.
  int status = -1;
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    run.notRun = "cannot create " + (out == INVALID_HANDLE_VALUE ? outPath : errPath) + ": error " +
                 std::to_string(GetLastError());
  } else {
    const std::wstring path = ProgramPath(program);
    std::wstring commandLine = Quoted(path);
    // Each argument is quoted on its own, so spaces and quotes reach the child's argv unchanged.
    for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
      // timeoutSeconds is in seconds and WaitForSingleObject takes milliseconds, so 5 gives 5000.
      if (WaitForSingleObject(process.hProcess, run.timeoutSeconds * 1000) == WAIT_TIMEOUT) {
        run.timedOut = true;
        // The child is killed with exit code 1 and then waited for, so the memory query and the
        // handle close come after it has stopped; status stays -1.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
      } else {
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) {
          status = static_cast<int>(code);
        } else {
          run.notRun = "no exit code: error " + std::to_string(GetLastError());
        }
      }
      PROCESS_MEMORY_COUNTERS memory{};
      memory.cb = sizeof memory;
      // Peak working set in KiB: 5,242,880 bytes gives 5120. The value is left unchanged if the
      // query fails.
      if (K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
        run.peakMemoryKb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      run.notRun = "cannot start " + program + ": error " + std::to_string(GetLastError());
    }
  }
  // The output files are closed on every path, including when only one of them was created.
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
  return status;
}

// An empty value removes the variable on Windows.
void ScopedVariable::Set(const char* name, const std::optional<std::string>& value) {
  // A missing value also passes the empty string, so both cases remove the variable.
  _putenv_s(name, value ? value->c_str() : "");
}

}  // namespace quillbrook::testing
