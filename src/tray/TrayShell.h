#pragma once

#include "tray/PanelPlacement.h"
#include "tray/PanelWindow.h"
#include "tray/TrayHostWatcher.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class TrayItem;
class TrayMenu;

// The tray side of the app: waits for a tray host before the first tray call, then shows the
// icon, its menu and the panel by it; with no host, the panel as a window, which moves into the
// tray once a host appears. On a D-Bus host (StatusNotifierWatcher) the icon is our own
// StatusNotifierItem with an exported menu; on an XEmbed tray and on macOS, QSystemTrayIcon:
// one TrayItem either way, made when the host comes.
class TrayShell : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        // How long to wait for a host before falling back to a window.
        std::chrono::milliseconds hostWait{3000};
        // A click within this long after the panel closed on focus loss does not reopen it.
        std::chrono::milliseconds reopenDebounce{300};
        // A host's activation within this long after the last one handled repeats it.
        std::chrono::milliseconds repeatedActivation{100};
    };

    // Takes ownership of panelContent and menu; with no menu, the icon's menu holds only the
    // shell's lines (open, quit). watcher is the shell's own when not given.
    TrayShell(QWidget* panelContent, TrayMenu* menu, Timings timings,
              TrayHostWatcher* watcher = nullptr, QObject* parent = nullptr);
    ~TrayShell() override;

    void start();
    // Opens the panel by the icon (where it was last activated), or the window when there is no
    // tray.
    void openPanel();
    // The same, asked for in the icon's menu, with the pointer on one of its lines.
    void openPanelFromMenu();
    void togglePanel();

    bool hasTrayIcon() const;
    PanelWindow* panel() const { return m_panel.get(); }
    QMenu* contextMenu() { return &m_menu; }
    TrayMenu* trayMenu() const { return m_trayMenu; }

Q_SIGNALS:
    void quitRequested();
    void trayIconShown();
    void fallbackWindowShown();

private:
    void onHostChanged();
    void showTrayIcon();
    std::unique_ptr<TrayItem> makeItem(TrayHostWatcher::Host host);
    void showFallbackWindow();
    void onActivated(std::optional<QPoint> hostPoint);
    void showContextMenu(std::optional<QPoint> hostPoint);
    void updateIcon();
    void updateToolTip();
    static QList<PanelPlacement::Screen> currentScreens();
    QPoint hostPointInDevicePixels(const QList<PanelPlacement::Screen>& screens) const;
    static QPoint indicatorAreaGuess();
    // cursor: where the panel goes when neither the tray nor the host tells where the icon is.
    void placePanel(QPoint cursor);

    Timings m_timings;
    std::unique_ptr<PanelWindow> m_panel;
    TrayMenu* m_trayMenu;
    TrayHostWatcher* m_watcher;
    QMenu m_menu;
    // The entries changed since the menu was last filled.
    bool m_menuStale = false;
    QTimer m_hostWait;
    std::unique_ptr<TrayItem> m_item;
    // Whether m_item is our own StatusNotifierItem.
    bool m_itemOnDBus = false;
    // Where the host last reported a click on our item, in its own pixels.
    std::optional<QPoint> m_hostPoint;
    // Where the pointer was when the host last opened the icon's menu (logical pixels): on the
    // icon, since the click that opens the menu is on it, where the pointer can be read.
    std::optional<QPoint> m_menuPoint;
};
