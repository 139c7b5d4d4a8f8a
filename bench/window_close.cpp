// Asks a top-level window to close as a window manager's close button does: a
// WM_DELETE_WINDOW client message. On a display without a window manager
// (Xvfb) nothing else closes a window short of destroying it under the
// program's feet.
//   bench_window_close WINDOW_ID   (DISPLAY must be set; decimal, or 0x hex)
// Exit code 0 once the server has the message, 1 if the window does not take
// WM_DELETE_WINDOW, 2 on a bad argument or no display.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/xcb_atom.h"

namespace {

// Whether `protocol` is among the window's WM_PROTOCOLS.
bool Speaks(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols, xcb_atom_t protocol) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 64), nullptr);
  bool found = false;
  if (reply != nullptr) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int n = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
    for (int i = 0; i < n; ++i) found = found || atoms[i] == protocol;
  }
  std::free(reply);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
  if (argc != 2 || end == argv[1] || *end != '\0' || id == 0) {
    std::fprintf(stderr, "usage: bench_window_close WINDOW_ID\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_window_close: cannot connect to the display\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(id);
  const xcb_atom_t protocols = Atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(c, "WM_DELETE_WINDOW");
  if (!Speaks(c, window, protocols, deleteWindow)) {
    std::fprintf(stderr, "bench_window_close: window %lu does not take WM_DELETE_WINDOW\n", id);
    xcb_disconnect(c);
    return 1;
  }
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = deleteWindow;
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  // A round trip: the message is with the server before we go.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return 0;
}
