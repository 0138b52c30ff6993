// Linked into a test program (not a library: the linker must take it), this
// replaces mmap and munmap for the whole program so that every file mapping
// ends right against an inaccessible page. A scan that reads one byte past a
// view whose size is a whole number of pages then faults at once; without it
// the next page is often some other readable mapping and an overread passes
// unseen, by AddressSanitizer too. Anonymous mappings pass through untouched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillbrook::testing {

// File mappings made so far by this process (successful ones).
std::uint64_t FileMappingsMade();

// Called right after each file mapping is made, before the caller sees it: a
// test can shorten the file there, as another program could at any moment.
using FileMappedHook = void (*)(int fd, std::size_t length, void* context);
void SetFileMappedHook(FileMappedHook hook, void* context);

}  // namespace quillbrook::testing
