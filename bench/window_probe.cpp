// Starts a program and prints the microseconds from just before its fork to
// the X server's MapNotify of a top-level window with the given title: the
// moment the window is first shown. Event-driven, so there is no polling step
// in the figure. On a display without a window manager (Xvfb) a mapped
// top-level window is viewable at once. The program is then ended (SIGTERM).
//   bench_window_probe TITLE PROGRAM [--epoch]   (DISPLAY must be set)
// With --epoch a second line gives the wall-clock time of the fork in
// microseconds since 1970, to line the figure up with a trace of the program.
// Exit code 0 with the figure on stdout; 1 if no such window came within 20 s.
// Events already queued are read before waiting, so "now" is taken when the
// probe gets the event, a few microseconds after the server sent it.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/xcb_atom.h"

namespace {

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
  std::string text;
  if (reply != nullptr) {
    text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool epoch = argc == 4 && std::strcmp(argv[3], "--epoch") == 0;
  if (argc != 3 && !epoch) {
    std::fprintf(stderr, "usage: bench_window_probe TITLE PROGRAM [--epoch]\n");
    return 2;
  }
  const std::string title = argv[1];
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_window_probe: cannot connect to the display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t netWmName = Atom(c, "_NET_WM_NAME");
  // Every map of a child of the root window is reported to us.
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the mask is in effect

  const auto t0 = std::chrono::steady_clock::now();
  const auto wall0 = std::chrono::system_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(argv[2], argv[2], static_cast<char*>(nullptr));
    _exit(127);
  }
  // No window within 20 s ends the wait.
  const auto deadline = t0 + std::chrono::seconds(20);
  int result = 1;
  while (result != 0 && std::chrono::steady_clock::now() < deadline) {
    xcb_generic_event_t* event = xcb_poll_for_event(c);
    if (event == nullptr) {
      if (xcb_connection_has_error(c)) break;
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&fd, 1, 100);
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
    const xcb_window_t window =
        mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
    std::free(event);
    if (!mapped) continue;
    if (Property(c, window, netWmName) == title || Property(c, window, XCB_ATOM_WM_NAME) == title) {
      std::printf("%lld\n",
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::microseconds>(now - t0).count()));
      if (epoch) {
        std::printf("%lld\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               wall0.time_since_epoch())
                                               .count()));
      }
      result = 0;
    }
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  xcb_disconnect(c);
  return result;
}
