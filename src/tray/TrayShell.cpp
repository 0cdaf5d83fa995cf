#include "tray/TrayShell.h"

#include "core/ProductName.h"
#include "platform/X11Desktop.h"
#include "tray/PanelPlacement.h"
#include "tray/SystemTrayIconItem.h"
#include "tray/TrayMenu.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <utility>

#ifdef Q_OS_LINUX
#include "tray/StatusNotifierTrayItem.h"
#endif

TrayShell::TrayShell(QWidget* panelContent, TrayMenu* menu, Timings timings,
                     TrayHostWatcher* watcher, QObject* parent)
    : QObject(parent), m_timings(timings), m_panel(std::make_unique<PanelWindow>(panelContent)),
      m_trayMenu(menu ? menu : new TrayMenu(nullptr, nullptr)),
      m_watcher(watcher ? watcher : new TrayHostWatcher(this))
{
    m_trayMenu->setParent(this);
    // Built when it is about to show, not on every poll that changes a line of it: most polls
    // of a large network change some device, and nobody is looking at the menu.
    m_trayMenu->fill(&m_menu);
    connect(m_trayMenu, &TrayMenu::entriesChanged, this, [this] { m_menuStale = true; });
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        if (std::exchange(m_menuStale, false))
            m_trayMenu->fill(&m_menu);
    });
    connect(m_trayMenu, &TrayMenu::openPanelRequested, this, &TrayShell::openPanelFromMenu);
    connect(m_trayMenu, &TrayMenu::quitRequested, this, &TrayShell::quitRequested);
    connect(m_trayMenu, &TrayMenu::toolTipChanged, this, &TrayShell::updateToolTip);
    connect(m_trayMenu, &TrayMenu::connectedChanged, this, &TrayShell::updateIcon);

    m_hostWait.setSingleShot(true);
    m_hostWait.setInterval(m_timings.hostWait);
    connect(&m_hostWait, &QTimer::timeout, this, &TrayShell::showFallbackWindow);
    connect(m_watcher, &TrayHostWatcher::hostChanged, this, &TrayShell::onHostChanged);
}

TrayShell::~TrayShell()
{
    // The icon's menu is ours; the icon goes first.
    m_item.reset();
}

bool TrayShell::hasTrayIcon() const
{
    return m_item != nullptr;
}

void TrayShell::start()
{
    if (m_watcher->host() != TrayHostWatcher::Host::None)
        showTrayIcon();
    else
        m_hostWait.start();
}

void TrayShell::onHostChanged()
{
    const TrayHostWatcher::Host host = m_watcher->host();
    // A D-Bus host that comes after an XEmbed tray gets our own item: Qt's would not carry the
    // click's position or the menu.
    if (host == TrayHostWatcher::Host::StatusNotifier && m_item && !m_itemOnDBus)
        m_item.reset();
    if (host != TrayHostWatcher::Host::None && !hasTrayIcon())
        showTrayIcon();
}

std::unique_ptr<TrayItem> TrayShell::makeItem(TrayHostWatcher::Host host)
{
#ifdef Q_OS_LINUX
    if (host == TrayHostWatcher::Host::StatusNotifier) {
        auto item = std::make_unique<StatusNotifierTrayItem>(
            m_trayMenu, QDBusConnection::sessionBus(), m_timings.repeatedActivation);
        if (item->show()) {
            m_itemOnDBus = true;
            return item;
        }
    }
#else
    Q_UNUSED(host);
#endif
    m_itemOnDBus = false;
    auto item = std::make_unique<SystemTrayIconItem>(&m_menu, m_trayMenu->isConnected());
    return item;
}

void TrayShell::showTrayIcon()
{
    m_hostWait.stop();
    m_item = makeItem(m_watcher->host());
    connect(m_item.get(), &TrayItem::activated, this, &TrayShell::onActivated);
    connect(m_item.get(), &TrayItem::contextMenuRequested, this, &TrayShell::showContextMenu);
    connect(m_item.get(), &TrayItem::hostMenuOpening, this, [this] {
        // Under XWayland the pointer is stale over the shell's bar.
        if (X11Desktop::isActive() && !X11Desktop::isXWayland())
            m_menuPoint = QCursor::pos();
    });
    updateIcon();
    updateToolTip();
    if (!m_itemOnDBus)
        m_item->show();
    const bool windowWasOpen = m_panel->isVisible() && m_panel->mode() == PanelWindow::Mode::Window;
    if (windowWasOpen)
        m_panel->hide();
    m_panel->setMode(PanelWindow::Mode::Panel);
    Q_EMIT trayIconShown();
}

void TrayShell::updateIcon()
{
    if (m_item)
        m_item->setConnected(m_trayMenu->isConnected());
}

void TrayShell::updateToolTip()
{
    if (m_item)
        m_item->setToolTip(productName, m_trayMenu->toolTip());
}

void TrayShell::showFallbackWindow()
{
    if (hasTrayIcon())
        return;
    m_panel->showAsWindow();
    Q_EMIT fallbackWindowShown();
}

void TrayShell::onActivated(std::optional<QPoint> hostPoint)
{
    if (hostPoint)
        m_hostPoint = hostPoint;
    togglePanel();
}

void TrayShell::showContextMenu(std::optional<QPoint> hostPoint)
{
    // The point also tells where the icon is for "Open" in this menu.
    if (hostPoint)
        m_hostPoint = hostPoint;
    const QList<PanelPlacement::Screen> screens = currentScreens();
    m_menu.popup(hostPoint ? PanelPlacement::toLogical(screens, hostPointInDevicePixels(screens))
                           : QCursor::pos());
}

QList<PanelPlacement::Screen> TrayShell::currentScreens()
{
    // Where Qt reports no area for the bars (with several monitors), the bars' own.
    const QList<QRect> reserved = X11Desktop::reservedAreas();
    QList<PanelPlacement::Screen> screens;
    for (QScreen* screen : QGuiApplication::screens())
        screens.append(PanelPlacement::withReservedAreas(
            {screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()},
            reserved));
    return screens;
}

QPoint TrayShell::hostPointInDevicePixels(const QList<PanelPlacement::Screen>& screens) const
{
    // Under XWayland the pointer is stale over the compositor's bar: it cannot tell the host's
    // scale there.
    std::optional<QPoint> pointer;
    if (X11Desktop::isActive() && !X11Desktop::isXWayland())
        pointer = PanelPlacement::toDevice(screens, QCursor::pos());
    return PanelPlacement::hostToDevice(m_hostPoint.value_or(QPoint()), pointer);
}

void TrayShell::togglePanel()
{
    if (m_panel->isVisible() && m_panel->mode() == PanelWindow::Mode::Panel) {
        m_panel->hide();
        return;
    }
    if (m_panel->closedItselfWithin(m_timings.reopenDebounce))
        return;
    openPanel();
}

void TrayShell::openPanel()
{
    placePanel(QCursor::pos());
}

void TrayShell::openPanelFromMenu()
{
    // Not the pointer, which is on the menu's line, below or beside the icon.
    placePanel(m_menuPoint.value_or(QCursor::pos()));
}

void TrayShell::placePanel(QPoint cursor)
{
    if (!hasTrayIcon()) {
        showFallbackWindow();
        return;
    }
    PanelPlacement::Input input;
    input.iconGeometry = m_item->iconGeometry();
    input.screens = currentScreens();
    input.cursor = cursor;
    // The host's last point, from any click or menu request, beats the cursor, which XWayland
    // reports stale over the shell's bar.
    if (m_itemOnDBus && m_hostPoint)
        input.hostPoint = hostPointInDevicePixels(input.screens);
    else if (m_itemOnDBus && X11Desktop::isXWayland() && !input.screens.isEmpty())
        input.cursor = indicatorAreaGuess();
    input.canPlaceWindows = QGuiApplication::platformName() != QLatin1String("wayland");
    m_panel->showPlaced(std::move(input));
}

QPoint TrayShell::indicatorAreaGuess()
{
    // No point from the host yet ("Open" from a menu the shell drew itself): the shells that
    // run us under XWayland (GNOME, sway's bars) keep their indicators at the right of a top
    // bar about 32 pixels deep.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect g = primary ? primary->geometry() : QRect();
    return {g.right(), g.top() + 16};
}
