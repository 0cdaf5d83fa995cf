#pragma once

#include "tray/PanelWindow.h"
#include "tray/TrayHostWatcher.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

// The tray side of the app: waits for a tray host before the first tray call, then shows the
// icon, its context menu and the panel under it; with no host, the panel as a window, which
// moves into the tray once a host appears.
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
    };

    static QString openPanelText() { return tr("Open Corvane Network"); }
    static QString quitText() { return tr("Quit Corvane Network"); }

    // Takes ownership of panelContent; watcher is the shell's own when not given.
    TrayShell(QWidget* panelContent, Timings timings, TrayHostWatcher* watcher = nullptr,
              QObject* parent = nullptr);
    ~TrayShell() override;

    void start();
    // Opens the panel by the icon, or the window when there is no tray.
    void openPanel();
    void togglePanel();

    bool hasTrayIcon() const { return m_tray != nullptr; }
    PanelWindow* panel() const { return m_panel.get(); }
    QMenu* contextMenu() { return &m_menu; }

Q_SIGNALS:
    void quitRequested();
    void trayIconShown();
    void fallbackWindowShown();

private:
    void onHostChanged();
    void showTrayIcon();
    void showFallbackWindow();
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    Timings m_timings;
    std::unique_ptr<PanelWindow> m_panel;
    TrayHostWatcher* m_watcher;
    QMenu m_menu;
    QTimer m_hostWait;
    QSystemTrayIcon* m_tray = nullptr;
};
