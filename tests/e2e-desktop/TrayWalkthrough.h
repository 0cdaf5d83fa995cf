#pragma once

#include "X11DesktopSession.h"

#include <QElapsedTimer>
#include <QStringList>

// What a new user does in the first minute with the app on an X11 desktop whose panel hosts
// StatusNotifierItems, and what each step must show: the icon on the bar and legible on it
// (at least 3:1), a left click opening the panel by the click and beside the bar, the panel
// connected and listing the simulator's devices, a click outside closing it, a right click
// opening the context menu, and no task-bar entry for the panel.
//
// Every check runs even after an earlier one failed, so one run gives all the figures; they
// are printed and kept in figures.txt beside the screenshots, and the test fails at the end
// with the list of failed checks. Only a step the rest depends on (the icon) stops it.
class TrayWalkthrough
{
public:
    explicit TrayWalkthrough(X11DesktopSession& desktop) : m_desktop(desktop) {}

    // Starts the simulated daemon and the app and walks through the steps. The desktop is
    // running and its tray is registered. Use QVERIFY semantics: check
    // QTest::currentTestFailed() afterwards.
    void run();

private:
    void startDaemon();
    void check(const QString& what, bool passed, const QString& figure);
    void finish();
    // The app's panel in a reading: its widest window.
    static std::optional<X11Window> panelIn(const X11Reading& reading);
    void checkPanel(const X11Window& panel, QPoint click, const QRect& bar);
    void checkNoTaskbarEntry(const X11Reading& reading, const X11Window& panel,
                             const QImage& barWithIcon, const QImage& barWithPanel,
                             const QRect& icon);
    void checkDevicesPopover(const X11Window& panel);
    void closePanel();

    X11DesktopSession& m_desktop;
    QProcess* m_app = nullptr;
    QStringList m_figures;
    QStringList m_failures;
};
