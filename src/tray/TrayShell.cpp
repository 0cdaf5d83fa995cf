#include "tray/TrayShell.h"

#include "tray/MenuBarIcon.h"
#include "tray/PanelPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

TrayShell::TrayShell(QWidget* panelContent, Timings timings, TrayHostWatcher* watcher,
                     QObject* parent)
    : QObject(parent), m_timings(timings), m_panel(std::make_unique<PanelWindow>(panelContent)),
      m_watcher(watcher ? watcher : new TrayHostWatcher(this))
{
    m_menu.addAction(openPanelText(), this, &TrayShell::openPanel);
    m_menu.addSeparator();
    m_menu.addAction(quitText(), this, &TrayShell::quitRequested);

    m_hostWait.setSingleShot(true);
    m_hostWait.setInterval(m_timings.hostWaitMs);
    connect(&m_hostWait, &QTimer::timeout, this, &TrayShell::showFallbackWindow);
    connect(m_watcher, &TrayHostWatcher::hostChanged, this, &TrayShell::onHostChanged);
}

TrayShell::~TrayShell()
{
    // The icon's menu is ours; the icon goes first.
    delete m_tray;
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
    if (m_watcher->host() != TrayHostWatcher::Host::None && !m_tray)
        showTrayIcon();
}

void TrayShell::showTrayIcon()
{
    m_hostWait.stop();
    m_tray = new QSystemTrayIcon(MenuBarIcon::trayIcon());
    m_tray->setToolTip(MenuBarIcon::accessibleDescription);
    m_tray->setContextMenu(&m_menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &TrayShell::onActivated);
    m_tray->show();
    const bool windowWasOpen = m_panel->isVisible() && m_panel->mode() == PanelWindow::Mode::Window;
    if (windowWasOpen)
        m_panel->hide();
    m_panel->setMode(PanelWindow::Mode::Panel);
    Q_EMIT trayIconShown();
}

void TrayShell::showFallbackWindow()
{
    if (m_tray)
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

void TrayShell::togglePanel()
{
    if (m_panel->isVisible() && m_panel->mode() == PanelWindow::Mode::Panel) {
        m_panel->hide();
        return;
    }
    if (m_panel->closedByFocusLossWithin(m_timings.reopenDebounceMs))
        return;
    openPanel();
}

void TrayShell::openPanel()
{
    if (!m_tray) {
        showFallbackWindow();
        return;
    }
    PanelPlacement::Input input;
    const QRect icon = m_tray->geometry();
    if (icon.isValid() && !icon.isEmpty())
        input.iconGeometry = icon;
    input.cursor = QCursor::pos();
    for (QScreen* screen : QGuiApplication::screens())
        input.screens.append({screen->geometry(), screen->availableGeometry()});
    input.canPlaceWindows = QGuiApplication::platformName() != QLatin1String("wayland");
    m_panel->showPlaced(std::move(input));
}
