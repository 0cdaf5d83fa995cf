#include "WindowActivation.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#endif

namespace {

#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
// Focus-stealing prevention lets a window manager keep a new window behind the focused one
// when only the application asks. A request that names a pager as its source is the one
// that window managers honour, so send _NET_ACTIVE_WINDOW that way.
void requestActiveWindow(QWindow* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;

    static constexpr char atomName[] = "_NET_ACTIVE_WINDOW";
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, std::strlen(atomName), atomName);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->atom == XCB_ATOM_NONE)
        return; // the window manager does not support it

    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
    if (!roots.rem)
        return;

    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(window->winId());
    event.type = reply->atom;
    event.data.data32[0] = 2; // source: a pager
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection, 0, roots.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

// A window manager ignores the request for a window it has not mapped yet: wait for the
// first exposure.
class ActivationOnExpose : public QObject
{
public:
    explicit ActivationOnExpose(QWindow* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            m_window->removeEventFilter(this);
            requestActiveWindow(m_window);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* m_window;
};
#endif

} // namespace

void WindowActivation::activate(QWidget* window)
{
    window->raise();
    window->activateWindow();
    if (QWindow* handle = window->windowHandle()) {
        handle->requestActivate();
#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
        if (handle->isExposed())
            requestActiveWindow(handle);
        else
            new ActivationOnExpose(handle); // owned by the window
#endif
    }
}
