#include "support/mapping_guard.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

// A sanitizer that wraps mmap keeps its own books in its wrapper; go through
// it when it is there (weak: absent without a sanitizer).
extern "C" void* __interceptor_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((weak));

namespace quillbrook::testing {
namespace {

using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);
using MunmapFunction = int (*)(void*, size_t);

MmapFunction NextMmap() {
  if (__interceptor_mmap) return __interceptor_mmap;
  static const auto next = reinterpret_cast<MmapFunction>(dlsym(RTLD_NEXT, "mmap"));
  return next;
}

MunmapFunction NextMunmap() {
  static const auto next = reinterpret_cast<MunmapFunction>(dlsym(RTLD_NEXT, "munmap"));
  return next;
}

// Live guarded views: the view's start and its length rounded up to pages;
// the guard page sits right behind.
struct GuardedView {
  void* view = nullptr;
  std::size_t span = 0;
};
std::mutex g_lock;
std::array<GuardedView, 64> g_views;

std::atomic<std::uint64_t> g_fileMappings{0};
std::atomic<FileMappedHook> g_hook{nullptr};
std::atomic<void*> g_hookContext{nullptr};

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

bool Remember(void* view, std::size_t span) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (GuardedView& slot : g_views) {
    if (slot.view == nullptr) {
      slot = {view, span};
      return true;
    }
  }
  return false;
}

// The span of a guarded view starting at `view`, forgotten; 0 when unknown.
std::size_t Forget(void* view) {
  std::lock_guard<std::mutex> hold(g_lock);
  for (GuardedView& slot : g_views) {
    if (slot.view == view) {
      const std::size_t span = slot.span;
      slot = {};
      return span;
    }
  }
  return 0;
}

void* MapGuarded(size_t length, int prot, int flags, int fd, off_t offset) {
  const std::size_t page = PageSize();
  const std::size_t span = (length + page - 1) / page * page;
  if (length == 0 || span < length) return NextMmap()(nullptr, length, prot, flags, fd, offset);
  // Reserve the view and one page more, then lay the file over the front.
  void* reserved = NextMmap()(nullptr, span + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return NextMmap()(nullptr, length, prot, flags, fd, offset);
  void* view = NextMmap()(reserved, length, prot, flags | MAP_FIXED, fd, offset);
  if (view == MAP_FAILED || !Remember(view, span)) {
    const int error = errno;
    NextMunmap()(reserved, span + page);
    errno = error;
    return view == MAP_FAILED ? MAP_FAILED : NextMmap()(nullptr, length, prot, flags, fd, offset);
  }
  return view;
}

}  // namespace

std::uint64_t FileMappingsMade() { return g_fileMappings.load(); }

void SetFileMappedHook(FileMappedHook hook, void* context) {
  g_hookContext.store(context);
  g_hook.store(hook);
}

}  // namespace quillbrook::testing

using namespace quillbrook::testing;

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) noexcept {
  if (fd < 0 || addr != nullptr || (flags & MAP_FIXED)) return NextMmap()(addr, length, prot, flags, fd, offset);
  void* view = MapGuarded(length, prot, flags, fd, offset);
  if (view != MAP_FAILED) {
    g_fileMappings.fetch_add(1);
    if (const FileMappedHook hook = g_hook.load()) hook(fd, length, g_hookContext.load());
  }
  return view;
}

extern "C" int munmap(void* addr, size_t length) noexcept {
  const int result = NextMunmap()(addr, length);
  if (result == 0) {
    if (const std::size_t span = Forget(addr)) NextMunmap()(static_cast<char*>(addr) + span, PageSize());
  }
  return result;
}
