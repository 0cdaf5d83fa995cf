/*
 * Answers whether something blends translucent windows with what lies behind them: given an X11
 * connection it asks the server who owns the compositing selection, and otherwise it reports true.
 */
#include "DesktopCompositing.h"

#include <QGuiApplication>

#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#endif

bool DesktopCompositing::isActive()
{
#if defined(Q_OS_LINUX) && defined(CORVANE_HAVE_XCB) && QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    // A compositing manager owns the selection _NET_WM_CM_S<screen number>.
    int screen = 0;
    // The screen number follows the last dot, provided that dot comes after the last colon: ":0.1"
    // gives 1, while "my.host:0" keeps screen 0.
    if (const char* display = std::getenv("DISPLAY")) {
        const std::string text(display);
        if (const auto dot = text.rfind('.'); dot != std::string::npos && dot > text.rfind(':'))
            screen = std::atoi(text.c_str() + dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 0 lets the server create a missing atom, so the name resolves even where no manager ever
    // ran.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    // Waits for the server; xcb hands over a malloc'ed reply, hence free.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom)
        return false;
    const xcb_get_selection_owner_cookie_t ownerCookie =
        xcb_get_selection_owner(connection, atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
#else
    // Wayland and macOS always blend; offscreen grabs keep the alpha channel.
    return true;
#endif
}
