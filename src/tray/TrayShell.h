#pragma once

#include "tray/PanelWindow.h"
#include "tray/TrayHostWatcher.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

class DBusMenuExporter;
class StatusNotifierItem;
class TrayMenu;

// The tray side of the app: waits for a tray host before the first tray call, then shows the
// icon, its menu and the panel by it; with no host, the panel as a window, which moves into the
// tray once a host appears. On a D-Bus host (StatusNotifierWatcher) the icon is our own
// StatusNotifierItem with an exported menu; on an XEmbed tray and on macOS, QSystemTrayIcon.
class TrayShell : public QObject
{
    Q_OBJECT
public:
    struct Timings
    {
        // How long to wait for a host before falling back to a window.
        int hostWaitMs = 3000;
        // A click within this long after the panel closed on focus loss does not reopen it.
        int reopenDebounceMs = 300;
        // A host's activation within this long after the last one handled repeats it.
        int repeatedActivationMs = 100;
    };

    static inline const QString openPanelText = QStringLiteral("Open Corvane Network");
    static inline const QString quitText = QStringLiteral("Quit Corvane Network");

    // Takes ownership of panelContent and menu; with no menu, the icon's menu holds only the
    // shell's lines (open, quit). watcher is the shell's own when not given.
    TrayShell(QWidget* panelContent, TrayMenu* menu, Timings timings,
              TrayHostWatcher* watcher = nullptr, QObject* parent = nullptr);
    ~TrayShell() override;

    void start();
    // Opens the panel by the icon (where it was last activated), or the window when there is no
    // tray.
    void openPanel();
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
    bool showStatusNotifierItem();
    void showFallbackWindow();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void activateAt(QPoint point);
    void showContextMenu(QPoint point);
    void updateIcon();
    void updateToolTip();

    Timings m_timings;
    std::unique_ptr<PanelWindow> m_panel;
    TrayMenu* m_trayMenu;
    TrayHostWatcher* m_watcher;
    QMenu m_menu;
    // The entries changed since the menu was last filled.
    bool m_menuStale = false;
    QTimer m_hostWait;
    QSystemTrayIcon* m_tray = nullptr;
    // Children of the shell; Linux only.
    StatusNotifierItem* m_item = nullptr;
    DBusMenuExporter* m_menuExporter = nullptr;
    // The item names its symbolic icon only to hosts that recolour it.
    bool m_itemShowsThemeName = false;
    // Where the host last reported a click on our item.
    std::optional<QPoint> m_activationPoint;
    QElapsedTimer m_sinceActivated;
};
