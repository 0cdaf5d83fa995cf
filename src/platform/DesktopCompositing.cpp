#include "platform/DesktopCompositing.h"

#include "platform/X11Desktop.h"

#include <QByteArray>

bool DesktopCompositing::isActive()
{
    // A compositing manager owns _NET_WM_CM_S<screen>. Wayland and macOS always blend, and
    // offscreen grabs keep the alpha channel.
    return !X11Desktop::isActive() ||
           X11Desktop::screenSelectionOwned(QByteArrayLiteral("_NET_WM_CM_S"));
}
