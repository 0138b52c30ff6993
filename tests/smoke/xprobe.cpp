// What the smoke test needs from the X server beyond xdotool:
//   xprobe close WINDOW          asks WINDOW to close, as a window manager's
//                                close button does (WM_DELETE_WINDOW)
//   xprobe maps SECONDS CMD...   runs CMD, killing it after SECONDS, prints
//                                each window mapped on the display meanwhile,
//                                and exits with CMD's status (124 if killed)
// Debian 12's xdotool can do neither.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_child = -1;
volatile sig_atomic_t g_expired = 0;

void OnAlarm(int) {
  g_expired = 1;
  if (g_child > 0) kill(g_child, SIGKILL);
}

int Close(Display* display, const char* id) {
  char* end = nullptr;
  const Window window = std::strtoul(id, &end, 0);
  if (!end || *end != '\0' || window == 0) {
    std::fprintf(stderr, "xprobe: not a window id: %s\n", id);
    return 2;
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

int Maps(Display* display, int seconds, char** command) {
  // Watch before starting the command, so that no map can slip through.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  std::signal(SIGALRM, OnAlarm);
  g_child = fork();
  if (g_child < 0) {
    std::perror("xprobe: fork");
    return 2;
  }
  if (g_child == 0) {
    execvp(command[0], command);
    std::perror("xprobe: exec");
    _exit(127);
  }
  alarm(static_cast<unsigned>(seconds));
  int status = 0;
  while (waitpid(g_child, &status, 0) < 0 && errno == EINTR) {
  }
  alarm(0);

  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    // The client may be gone already, and its window with it: no name then.
    char* name = nullptr;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XFetchName(display, event.xmap.window, &name);
    std::printf("0x%lx %s\n", event.xmap.window, name ? name : "");
    if (name) XFree(name);
  }
  if (g_expired) return 124;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  const bool close = argc == 3 && std::strcmp(argv[1], "close") == 0;
  const bool maps = argc >= 4 && std::strcmp(argv[1], "maps") == 0;
  if (!close && !maps) {
    std::fprintf(stderr, "usage: xprobe close WINDOW | xprobe maps SECONDS COMMAND...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xprobe: cannot open display\n");
    return 2;
  }
  const int rc = close ? Close(display, argv[2]) : Maps(display, std::atoi(argv[2]), argv + 3);
  XCloseDisplay(display);
  return rc;
}
