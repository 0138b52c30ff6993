#include "forms/forms_x11.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <unistd.h>
#include <xcb/xcb.h>

namespace quillbrook::forms::x11 {
namespace {

template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  Owned<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr), std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A window property of 32-bit values: how many it holds, copied to `values`.
int Cardinals(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
              std::uint32_t* values, int most) {
  Owned<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, most), nullptr),
      std::free);
  if (!reply || reply->format != 32) return 0;
  const int count = std::min(xcb_get_property_value_length(reply.get()) / 4, most);
  std::memcpy(values, xcb_get_property_value(reply.get()), static_cast<std::size_t>(count) * 4);
  return count;
}

}  // namespace

FrameExtents AskFrameExtents(WId window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || window == 0) return {};
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // No window manager says it is there: nobody would answer.
  std::uint32_t check = 0;
  if (Cardinals(connection, root, Atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, &check, 1) != 1) {
    return {};
  }
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window);
  event.type = request;
  // The answer is a property the window manager sets. A window manager that
  // is still starting lets a request pass unanswered: it is asked again every
  // tenth of a second, for at most two seconds, then the client rule stays.
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (attempt % 10 == 0) {
      xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                     reinterpret_cast<const char*>(&event));
      xcb_flush(connection);
    }
    std::uint32_t values[4] = {};
    if (Cardinals(connection, static_cast<xcb_window_t>(window), extents, XCB_ATOM_CARDINAL, values, 4) == 4) {
      return {static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
              static_cast<int>(values[3])};
    }
    usleep(10000);
  }
  return {};
}

}  // namespace quillbrook::forms::x11
