// A second process for the Windows tests: opens the file named by its
// argument the way the engine does (share mode 0), writes '1' (or '0' when it
// could not) to standard output, and holds the file until its standard input
// closes.
#include <windows.h>
#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (argv && argc == 2) {
    file = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  const char ok = file != INVALID_HANDLE_VALUE ? '1' : '0';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), &ok, 1, &written, nullptr);
  char c;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got > 0) {
  }
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok == '1' ? 0 : 1;
}
