#pragma once

class QByteArray;
class QWindow;

// The few X11 requests the app makes itself, through Qt's own connection. Every call does
// nothing (or answers false) off X11 and where the build has no XCB.
class X11Desktop
{
public:
    // Whether the app's windows are X11 windows.
    static bool isActive();
    // Whether a client owns the manager selection <prefix><screen number of DISPLAY>, as an
    // XEmbed tray owns _NET_SYSTEM_TRAY_S0 and a compositing manager _NET_WM_CM_S0.
    static bool screenSelectionOwned(const QByteArray& prefix);
    // Asks the window manager to activate the window, as a pager does: window managers honour
    // that source where focus-stealing prevention refuses the application's own request.
    static void requestActiveWindow(QWindow* window);

    X11Desktop() = delete;
};
