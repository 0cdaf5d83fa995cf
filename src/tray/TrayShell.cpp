#include "tray/TrayShell.h"

#include "core/ProductName.h"
#include "tray/MenuBarIcon.h"
#include "tray/PanelPlacement.h"
#include "tray/TrayMenu.h"
#include "ui/PlainText.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <utility>

#ifdef Q_OS_LINUX
#include "tray/DBusMenuExporter.h"
#include "tray/StatusNotifierItem.h"
#endif

namespace {

// Hosts draw the pixmap that fits their bar best.
QList<QImage> iconImages(bool connected)
{
    QList<QImage> images;
    for (int size : {16, 22, 24, 32, 48})
        images.append(MenuBarIcon::pixmap(connected, size).toImage());
    return images;
}

// The name when a host can find it, in the icon theme or under themePath; else empty. Hosts
// (LXQt's among them) that are given a name draw nothing when it is not found, instead of
// falling back to the pixmaps.
QString findableName(const QString& name, const QString& themePath)
{
    if (QIcon::hasThemeIcon(name))
        return name;
    QDirIterator files(themePath + QStringLiteral("/hicolor"),
                       {name + QStringLiteral(".svg"), name + QStringLiteral(".png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    return files.hasNext() ? name : QString();
}

} // namespace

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
    connect(m_trayMenu, &TrayMenu::openPanelRequested, this, &TrayShell::openPanel);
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
    delete m_tray;
}

bool TrayShell::hasTrayIcon() const
{
    return m_tray || m_item;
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
    if (host == TrayHostWatcher::Host::StatusNotifier && m_tray) {
        delete m_tray;
        m_tray = nullptr;
    }
    if (host != TrayHostWatcher::Host::None && !hasTrayIcon())
        showTrayIcon();
}

void TrayShell::showTrayIcon()
{
    m_hostWait.stop();
    const bool item =
        m_watcher->host() == TrayHostWatcher::Host::StatusNotifier && showStatusNotifierItem();
    if (!item) {
        // An XEmbed tray draws our pixmap; macOS the template image.
        m_tray = new QSystemTrayIcon(MenuBarIcon::trayIcon(m_trayMenu->isConnected()));
#ifndef Q_OS_MACOS
        // On macOS a status item with a menu opens the menu on a left click, never the panel.
        m_tray->setContextMenu(&m_menu);
#endif
        connect(m_tray, &QSystemTrayIcon::activated, this, &TrayShell::onActivated);
        updateToolTip();
        m_tray->show();
    }
    const bool windowWasOpen = m_panel->isVisible() && m_panel->mode() == PanelWindow::Mode::Window;
    if (windowWasOpen)
        m_panel->hide();
    m_panel->setMode(PanelWindow::Mode::Panel);
    Q_EMIT trayIconShown();
}

bool TrayShell::showStatusNotifierItem()
{
#ifdef Q_OS_LINUX
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* exporter = new DBusMenuExporter(m_trayMenu, bus, this);
    auto* item = new StatusNotifierItem(bus, this);
    item->setMenuPath(DBusMenuExporter::objectPath);
    item->setIconThemePath(MenuBarIcon::iconThemePath());
    if (!exporter->publish() || !item->publish()) {
        delete item;
        delete exporter;
        return false;
    }
    m_item = item;
    m_menuExporter = exporter;
    m_itemShowsThemeName =
        MenuBarIcon::hostRecoloursSymbolicIcons(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    connect(item, &StatusNotifierItem::activated, this, &TrayShell::activateAt);
    connect(item, &StatusNotifierItem::secondaryActivated, this, &TrayShell::activateAt);
    connect(item, &StatusNotifierItem::contextMenuRequested, this, &TrayShell::showContextMenu);
    updateIcon();
    updateToolTip();
    return true;
#else
    return false;
#endif
}

void TrayShell::updateIcon()
{
#ifdef Q_OS_LINUX
    const bool connected = m_trayMenu->isConnected();
    // With no name the host draws our pixmaps.
    if (m_item)
        m_item->setIcon(m_itemShowsThemeName
                            ? findableName(MenuBarIcon::themeIconNameFor(connected),
                                           MenuBarIcon::iconThemePath())
                            : QString(),
                        iconImages(connected));
    if (m_tray)
        m_tray->setIcon(MenuBarIcon::trayIcon(connected));
#endif
}

void TrayShell::updateToolTip()
{
    const QString& title = productName;
    const QString& text = m_trayMenu->toolTip();
#ifdef Q_OS_LINUX
    if (m_item)
        m_item->setToolTip(title, text);
    // An XEmbed tray's tooltip is a QToolTip, which would render markup.
    if (m_tray)
        m_tray->setToolTip(text.isEmpty() ? title : PlainText::toolTip(QStringList{title, text}));
#else
    Q_UNUSED(text);
    if (m_tray)
        m_tray->setToolTip(title);
#endif
}

void TrayShell::showFallbackWindow()
{
    if (hasTrayIcon())
        return;
    m_panel->showAsWindow();
    Q_EMIT fallbackWindowShown();
}

void TrayShell::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The second press of a quick double click arrives as DoubleClick instead of Trigger; it is
    // still a click on the icon.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
        reason == QSystemTrayIcon::MiddleClick)
        togglePanel();
}

void TrayShell::activateAt(QPoint point)
{
    // waybar activates twice for the second click of a quick pair (for GTK's press and its
    // double-press of the same click): one click, one toggle.
    if (m_sinceActivated.isValid() &&
        std::chrono::milliseconds(m_sinceActivated.elapsed()) < m_timings.repeatedActivation)
        return;
    // Some hosts send 0, 0 for "no position".
    if (!point.isNull())
        m_activationPoint = point;
    togglePanel();
    m_sinceActivated.start();
}

void TrayShell::showContextMenu(QPoint point)
{
    m_menu.popup(point.isNull() ? QCursor::pos() : point);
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
    if (!hasTrayIcon()) {
        showFallbackWindow();
        return;
    }
    PanelPlacement::Input input;
    if (m_tray) {
        const QRect icon = m_tray->geometry();
        if (icon.isValid() && !icon.isEmpty())
            input.iconGeometry = icon;
    }
    // The host's point beats the cursor, which XWayland reports stale over the shell's bar.
    input.cursor = m_item && m_activationPoint ? *m_activationPoint : QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens())
        input.screens.append({screen->geometry(), screen->availableGeometry()});
    input.canPlaceWindows = QGuiApplication::platformName() != QLatin1String("wayland");
    m_panel->showPlaced(std::move(input));
}
