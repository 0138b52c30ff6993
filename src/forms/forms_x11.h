// The X11 window manager's frame around a top-level window, asked before the
// window is mapped, so that a start-up position can be ruled on the outer
// size: the client sends _NET_REQUEST_FRAME_EXTENTS and the window manager
// answers in the window's _NET_FRAME_EXTENTS property. Qt itself learns the
// frame only once the window is mapped.
#pragma once

#include <QWidget>

namespace quillbrook::forms::x11 {

struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
};

// All zero where there is no X11 window manager that answers (the offscreen
// platform, an X server without a window manager).
FrameExtents AskFrameExtents(WId window);

}  // namespace quillbrook::forms::x11
