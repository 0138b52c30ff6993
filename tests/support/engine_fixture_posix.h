// POSIX-only helpers of the engine suites' POSIX halves.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/files_posix.h"
#include "support/mapping_guard.h"

namespace quillbrook::testing {

// The permission bits of what `path` leads to; 0 when it cannot be read.
// A socket file at `path`; the socket itself is closed, its file stays.
bool MakeSocketFile(const std::string& path);
// The whole file in one read: the large files of these suites make a stream
// too slow. "" for a missing file.
std::string ReadWhole(const std::string& path);
// -1 for a missing file.
long long SizeOf(const std::string& path);

// Runs `hook` right after each file mapping while the object lives.
class ScopedMappedHook {
 public:
  ScopedMappedHook(FileMappedHook hook, void* context) { SetFileMappedHook(hook, context); }
  ~ScopedMappedHook() { SetFileMappedHook(nullptr, nullptr); }
  ScopedMappedHook(const ScopedMappedHook&) = delete;
  ScopedMappedHook& operator=(const ScopedMappedHook&) = delete;
};

}  // namespace quillbrook::testing
