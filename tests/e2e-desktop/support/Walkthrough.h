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
    std::optional<QRect> waitForIcon();
    void measureContrast();
    // The host's gesture on the icon, then the panel shown and drawn.
    std::optional<AppWindow> openPanel();
    std::optional<AppWindow> panel();
    void checkPlacement(const AppWindow& panel);
    void checkReading(const AppWindow& panel, const QImage& opened);
    void checkNoTaskEntry(const AppWindow& panel);
    void checkSchemeSwitch(const AppWindow& panel);
    void checkDevicesPopover(const AppWindow& panel, const QImage& opened);
    void checkClosings(const AppWindow& panel);
    bool waitClosed(int timeoutMs);
    void checkContextMenu();
    void checkNativeMenu();
    void finish();

    DesktopDriver& m_driver;
    QString m_artifacts;
    QString m_address;
    QString m_socket;
    QRect m_icon;
    QPoint m_click;
    QImage m_barWithIcon;
    QList<Check> m_checks;
    QStringList m_skipped; // checks this desktop cannot make, and why
};
