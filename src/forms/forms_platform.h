// The platform half of the forms run time, private to forms: the per-user
// single-instance lock and the C library's character set. One implementation
// per platform (forms_posix.cpp here).
#pragma once

#include <string>

namespace quillbrook::forms::platform {

// Takes this user's single-instance lock and holds it for the rest of the
// process's life. True when another process holds it already; false when
// this process now holds it, or when no lock can be had at all. The lock
// lives only in a folder no other user may write (XDG_RUNTIME_DIR when it is
// the user's own, else the user's state folder), and a lock file that is not
// the user's own is not honoured: no other user can stop the window.
bool AnotherInstanceHoldsLock();

// Makes the C library's character type UTF-8 when the locale left it another
// character set (LANG unset, say).
void EnsureUtf8CharacterType();

}  // namespace quillbrook::forms::platform
