// The platform half of the forms run time, private to forms: the per-user
// single-instance lock and the C library's character set. One implementation
// per platform (forms_posix.cpp here).
#pragma once

#include <string>

namespace quillbrook::forms::platform {

// Takes this user's single-instance lock in `folder` and holds it for the
// rest of the process's life. True when another process holds it already;
// false when this process now holds it, or when no lock can be had at all.
bool AnotherInstanceHoldsLock(const std::string& folder);

// Makes the C library's character type UTF-8 when the locale left it another
// character set (LANG unset, say).
void EnsureUtf8CharacterType();

}  // namespace quillbrook::forms::platform
