#include "platform/X11Desktop.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>

#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
#define CORVANE_X11 1
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#endif

#ifdef CORVANE_X11
namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name, bool onlyIfExists)
{
    const auto cookie = xcb_intern_atom(c, onlyIfExists, uint16_t(name.size()), name.constData());
    ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The screen number of DISPLAY (":1.2" is screen 2), as the X libraries read it.
int displayScreen()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    const int dot = display.indexOf('.', colon + 1);
    return colon >= 0 && dot > colon ? display.mid(dot + 1).toInt() : 0;
}

} // namespace
#endif

bool X11Desktop::isActive()
{
#ifdef CORVANE_X11
    return connection() != nullptr;
#else
    return false;
#endif
}

bool X11Desktop::screenSelectionOwned(const QByteArray& prefix)
{
#ifdef CORVANE_X11
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    const xcb_atom_t selection = atom(c, prefix + QByteArray::number(displayScreen()), false);
    if (selection == XCB_ATOM_NONE)
        return false;
    const auto cookie = xcb_get_selection_owner(c, selection);
    ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, cookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
#else
    Q_UNUSED(prefix);
    return false;
#endif
}

void X11Desktop::requestActiveWindow(QWindow* window)
{
#ifdef CORVANE_X11
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_atom_t activeWindow = atom(c, QByteArrayLiteral("_NET_ACTIVE_WINDOW"), true);
    if (activeWindow == XCB_ATOM_NONE)
        return; // the window manager does not support it
    const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!roots.rem)
        return;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = activeWindow;
    event.data.data32[0] = 2; // source: a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(c, 0, roots.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}
