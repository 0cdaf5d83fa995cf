#pragma once

#include "DesktopDriver.h"

#include <QImage>
#include <QJsonObject>
#include <QStringList>

// What a new user does in the first minute with the app on a desktop, and what each step must
// show: the icon on the bar soon after launch and legible there (at least 3:1), the host's
// gesture opening the panel by the click and beside the bar, reading Connected, a click
// outside (and whatever else the desktop offers) closing it, the context menu opening, and no
// task-bar entry for the panel.
//
// Every check runs even after an earlier one failed, so one run gives all the figures; they
// are printed and kept in figures.txt beside the screenshots of each step, and the test fails
// at the end with the list of failed checks. Only a step the rest depends on stops it.
class Walkthrough
{
public:
    // artifacts: this run's folder, emptied first so that no older picture misleads.
    Walkthrough(DesktopDriver& driver, const QString& artifacts);

    // The desktop is running. Use QVERIFY semantics: check QTest::currentTestFailed().
    void run();
    // The last screen, the window tree and the programs' logs, printed; the logs kept.
    void reportFailure();

private:
    struct Check
    {
        QString what;
        bool passed;
        QString figure;
        // The check is known to fail here, for this reason: it fails the test once it passes.
        QString knownFault;
    };

    void startSimulator();
    // The simulated daemon's status, as its client prints it.
    QJsonObject status() const;
    void check(const QString& what, bool passed, const QString& figure,
               const QString& knownFault = {});
    QImage shot(const QString& step);
    void save(const QImage& image, const QString& step) const;
    QImage stillGrab(const QRect& rect, int timeoutMs);
    // Whether the check box beside a menu line's label, read off the screen, shows a mark.
    static bool checkBoxFilled(const QImage& shown, const QRect& menu, const QRect& word,
                               qreal scale);
    std::optional<QRect> waitForIcon();
    void measureContrast();
    // The host's gesture on the icon, then the panel shown and drawn.
    std::optional<AppWindow> openPanel();
    // The panel once shown, placed and drawn over what the screen showed before.
    std::optional<AppWindow> waitForPanel(const QImage& before);
    std::optional<AppWindow> panel();
    // "Open Corvane Network" in the app's exported menu before the host has told of any click
    // on the icon.
    void checkOpenFromMenu(DesktopDriver::Button button);
    void checkPlacement(const AppWindow& panel);
    void checkReading(const AppWindow& panel, const QImage& opened);
    void checkNoTaskEntry(const AppWindow& panel);
    void checkSchemeSwitch(const AppWindow& panel);
    void checkDevicesPopover(const AppWindow& panel, const QImage& opened);
    void checkClosings(const AppWindow& panel);
    bool waitClosed(int timeoutMs);
    // The monitor the icon was clicked on.
    QRect iconMonitor() const;
    void checkContextMenu();
    void checkNativeMenu();
    // What a user does through the app's exported menu, as the desktop draws it: disconnect,
    // start at login on and off, the auth key form, a second update check.
    void checkMenuJourneys(DesktopDriver::Button button);
    // The menu opened by that button, and where its line starting with label is; none if the
    // menu did not open or has no such line. Also what it reads, the line's check mark and
    // whether a separator follows the first line, where the desktop tells.
    std::optional<QRect> menuLine(DesktopDriver::Button button, const QString& label,
                                  const QString& step, QString* read = nullptr,
                                  std::optional<bool>* checked = nullptr,
                                  std::optional<bool>* firstApart = nullptr);
    // Opens the menu and clicks its line; whether the line was there.
    bool choose(DesktopDriver::Button button, const QString& label, const QString& step);
    void finish();

    DesktopDriver& m_driver;
    QString m_artifacts;
    QString m_address;
    QString m_socket;
    QRect m_icon;
    QPoint m_click;
    bool m_openedByHost = false; // a host's gesture has opened the panel once
    QImage m_barWithIcon;
    QList<Check> m_checks;
    QStringList m_skipped; // checks this desktop cannot make, and why
};
