/*
 * Checks the tray shell when no host ever turns up: after a short wait the panel must appear as a
 * normal window, and the context menu must still open it and ask to quit. Each test builds its own
 * shell and drives it through its signals and menu actions.
 */
#include "QuietTray.h"
#include "tray/PanelWindow.h"
#include "tray/TrayShell.h"

#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

class TestTrayShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutHostThePanelIsAWindow();
    void contextMenuOpensThePanelFirst();
};

void TestTrayShell::withoutHostThePanelIsAWindow()
{
    auto* content = new QLabel(QStringLiteral("menu"));
    TrayShell shell(content, nullptr, quickTimings(), noHostEver(this));
    // Connected before start(), so the signal cannot be missed.
    QSignalSpy fallback(&shell, &TrayShell::fallbackWindowShown);
    shell.start();
    QVERIFY(!shell.panel()->isVisible()); // not before the wait is over
    QVERIFY(fallback.wait());
    QVERIFY(!shell.hasTrayIcon());
    QCOMPARE(shell.panel()->mode(), PanelWindow::Mode::Window);
    QVERIFY(shell.panel()->isVisible());
    QCOMPARE(content->window(), shell.panel());

    // Closed by the user, it comes back on request (a second launch asks for it).
    shell.panel()->close();
    shell.openPanel();
    QVERIFY(shell.panel()->isVisible());
}

void TestTrayShell::contextMenuOpensThePanelFirst()
{
    TrayShell shell(new QLabel(QStringLiteral("menu")), nullptr, quickTimings(), noHostEver(this));
    const auto actions = shell.contextMenu()->actions();
    QVERIFY(actions.size() >= 2);
    QCOMPARE(actions.first()->text(), QStringLiteral("Open Corvane Network"));
    QCOMPARE(actions.last()->text(), QStringLiteral("Quit Corvane Network"));

    QSignalSpy quit(&shell, &TrayShell::quitRequested);
    // Quitting only emits a signal here, so the shell is still there for the next action.
    actions.last()->trigger();
    QCOMPARE(quit.count(), 1);
    actions.first()->trigger();
    QVERIFY(shell.panel()->isVisible());
}

QTEST_MAIN(TestTrayShell)
#include "tst_trayshell.moc"
