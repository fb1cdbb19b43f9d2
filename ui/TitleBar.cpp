/*
 * Under X11 with Openbox running, rewrites a window's EWMH type list before mapping so that
 * Openbox gives it only a close button. Helpers intern atoms and fetch properties as owned
 * replies. The manager's name is read from the window that the root's check property points to,
 * screen by screen. Without XCB support the call does nothing.
 */
#include "ui/TitleBar.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef VELMORA_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#endif

namespace velmora {

#ifdef VELMORA_HAVE_XCB
namespace {

// libxcb allocates replies with malloc, so they must be released with free; this deleter does
// that.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* x, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  // A failed request gives a null reply, and XCB_ATOM_NONE then stands for the missing atom.
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Reply<xcb_get_property_reply_t> Property(xcb_connection_t* x, xcb_window_t window,
                                         const char* name, xcb_atom_t type) {
  return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
      x, xcb_get_property(x, 0, window, Atom(x, name), type, 0, 64), nullptr));
}

// The name the running window manager gives itself on its check window, or "".
std::string WindowManagerName(xcb_connection_t* x, xcb_window_t root) {
  const auto check = Property(x, root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
  // A conforming manager announces itself with exactly one 32-bit window id; anything else counts
  // as no manager.
  if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) != 4)
    return {};
  const xcb_window_t manager = *static_cast<xcb_window_t*>(xcb_get_property_value(check.get()));
  const auto name = Property(x, manager, "_NET_WM_NAME", Atom(x, "UTF8_STRING"));
  if (!name || name->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                     static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
}

}  // namespace
#endif

void OnlyCloseOnTitleBar(QWidget& window) {
#ifdef VELMORA_HAVE_XCB
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* x = x11->connection();
  bool openbox = false;
  // The loop stops at the first screen whose manager names itself Openbox.
  for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(x)); screen.rem && !openbox;
       xcb_screen_next(&screen))
    openbox = WindowManagerName(x, screen.data->root) == "Openbox";
  if (!openbox) return;
  // The native window, created now and not yet mapped: a manager reads the type only
  // when it takes the window on.
  const auto id = static_cast<xcb_window_t>(window.winId());
  // EWMH lists types in order of preference, so managers that do not know the toolbar type fall
  // back to dialog, then normal.
  const xcb_atom_t types[] = {Atom(x, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                              Atom(x, "_NET_WM_WINDOW_TYPE_DIALOG"),
                              Atom(x, "_NET_WM_WINDOW_TYPE_NORMAL")};
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, Atom(x, "_NET_WM_WINDOW_TYPE"),
                      XCB_ATOM_ATOM, 32, 3, types);
  // Nothing waits for a reply here, so the queued change is sent now.
  xcb_flush(x);
#else
  (void)window;
#endif
}

}  // namespace velmora
