/*
 * Learns the window manager's frame widths before the first show. Under X11 it talks to the server
 * through Qt's own xcb connection. It interns atom names and checks the root window's
 * _NET_SUPPORTED list for the request atom. It then sends the request as a client message to the
 * root and polls the window's _NET_FRAME_EXTENTS property. If any of these steps gives no answer,
 * it falls back to the difference between Qt's frame geometry and geometry.
 */
#include "app/window_frame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)

// xcb allocates its replies with malloc, so they are released with free.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&free)>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name),
          nullptr),
      &free);
  // A failed intern yields XCB_ATOM_NONE, which AskWindowManager treats as not supported.
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property, or nothing when it is not set.
std::vector<uint32_t> Cardinals(xcb_connection_t* connection, xcb_window_t window,
                                xcb_atom_t property, xcb_atom_t type) {
  ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
      &free);
  // Only 32-bit properties are read, up to 1024 values; a missing reply or another format gives an
  // empty list.
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes, so dividing by 4 gives the number of values.
  return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The frame extents the window manager reports for the unmapped `window`, or nothing when no
// window manager offers them or its answer does not come within `wait_ms`.
std::optional<QMargins> AskWindowManager(xcb_connection_t* connection, xcb_window_t window,
                                         int wait_ms) {
  ReplyPtr<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &free);
  // The tree query serves only to learn the root window the message must go to.
  if (!tree) return std::nullopt;
  const xcb_window_t root = tree->root;
  const xcb_atom_t request = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
  const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS");
  const std::vector<uint32_t> supported =
      Cardinals(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
  if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
      std::find(supported.begin(), supported.end(), request) == supported.end()) {
    return std::nullopt;
  }

  // Zero-initialised, so all data fields of the request are 0.
  xcb_client_message_event_t message = {};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = request;
  // These are the event masks a window manager selects on the root, so the message reaches it.
  xcb_send_event(connection, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);

  // The answer is a property change on the window; Qt's own event handling takes the events, so
  // the property itself is read until it is there.
  QElapsedTimer clock;
  clock.start();
  while (true) {
    const std::vector<uint32_t> frame = Cardinals(connection, window, extents, XCB_ATOM_CARDINAL);
    if (frame.size() == 4) {
      // _NET_FRAME_EXTENTS is ordered left, right, top, bottom, while QMargins takes left, top,
      // right, bottom, hence indices 0, 2, 1, 3.
      return QMargins(static_cast<int>(frame[0]), static_cast<int>(frame[2]),
                      static_cast<int>(frame[1]), static_cast<int>(frame[3]));
    }
    if (clock.elapsed() >= wait_ms) return std::nullopt;
    // The property is read again every 5 ms, so a wait of 100 ms allows about 20 reads.
    QThread::msleep(5);
  }
}

#endif

}  // namespace

QMargins FrameBeforeFirstShow(QWidget* window, int wait_ms) {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() == u"xcb" && x11 != nullptr && x11->connection() != nullptr) {
    // winId creates the native window if it does not exist yet, so the request has a window to
    // name.
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (const std::optional<QMargins> frame = AskWindowManager(x11->connection(), id, wait_ms)) {
      return *frame;
    }
  }
#else
  // Only the X11 path waits, so the parameter is unused here.
  static_cast<void>(wait_ms);
#endif
  const QRect inner = window->geometry();
  const QRect outer = window->frameGeometry();
  // Both rectangles use inclusive right and bottom edges, so the differences are the frame widths
  // on each side.
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                  outer.right() - inner.right(), outer.bottom() - inner.bottom());
}
