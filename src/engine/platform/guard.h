// The guard against a mapped file failing under its view: another program
// shortens it (POSIX: SIGBUS) or its volume fails (Windows: an in-page
// error). One implementation per platform.
#pragma once

#include <cstdint>

namespace quillbrook::os {

// Runs body(context) while faults on [view, view + size) are caught. Returns
// false when the body touched a page that the file no longer has, true
// otherwise. SIGBUS is unblocked for the call, even when the process started
// with it blocked. The body must not own objects with destructors: a fault
// leaves its frames without unwinding them.
bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context);

template <typename Body>
bool Guarded(const void* view, std::uint64_t size, Body&& body) {
  return RunGuarded(view, size, [](void* ctx) { (*static_cast<Body*>(ctx))(); }, &body);
}

// Installs the guard's handler for the process (done by the first guarded
// call too).
void InstallFaultGuard();

}  // namespace quillbrook::os
