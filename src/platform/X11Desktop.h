#pragma once

#include <QColor>
#include <QList>
#include <QRect>

#include <optional>

class QByteArray;
class QWindow;

// The few X11 requests the app makes itself, through Qt's own connection. Every call does
// nothing (or answers false) off X11 and where the build has no XCB.
class X11Desktop
{
public:
    // Whether the app's windows are X11 windows.
    static bool isActive();
    // Whether the X server is XWayland (or the session is a Wayland one): a grab there sees no
    // click outside the X11 windows, on the compositor's own desktop and bar. Asked once.
    static bool isXWayland();
    // Whether a client owns the manager selection <prefix><screen number of DISPLAY>, as an
    // XEmbed tray owns _NET_SYSTEM_TRAY_S0 and a compositing manager _NET_WM_CM_S0.
    static bool screenSelectionOwned(const QByteArray& prefix);
    // Asks the window manager to activate the window, as a pager does: window managers honour
    // that source where focus-stealing prevention refuses the application's own request.
    static void requestActiveWindow(QWindow* window);
    // Keeps a window that is not mapped yet out of task bars and pagers
    // (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER): a window manager reads the state when it
    // maps the window, and Qt keeps states it does not set itself.
    static void skipTaskbarAndPager(QWindow* window);
    // Reports every button press outside the app's own windows to window, as a popup menu's
    // grab does, also over a desktop or a bar that takes no focus; presses over the app's own
    // windows go where they always go. False when the server refused (another client grabs).
    static bool grabPointerOutside(QWindow* window);
    static void ungrabPointer();
    // Sends every key to window while the grab lasts, wherever the input focus is: an
    // override-redirect window has no window manager to give it the focus. False when the
    // server refused (another client grabs, or the window is not viewable yet).
    static bool grabKeyboard(QWindow* window);
    static void ungrabKeyboard();
    // Marks a window that is not mapped yet as a plain one (_NET_WM_WINDOW_TYPE_NORMAL): a
    // compositor's XWayland gives the keyboard to an override-redirect window only when it is
    // not of a popup kind (utility, menu, tooltip...).
    static void setNormalWindowType(QWindow* window);
    // The areas the desktop's bars reserve (_NET_WM_STRUT_PARTIAL, else _NET_WM_STRUT, of the
    // mapped top-level windows and their frames' clients), in the root window's pixels. Qt
    // reports them on one monitor only.
    static QList<QRect> reservedAreas();
    // The icon colour the XEmbed tray asks for in _NET_SYSTEM_TRAY_COLORS, where it sets one.
    static std::optional<QColor> systemTrayForeground();

    X11Desktop() = delete;
};
