/*
 * Runs one tray walkthrough under two panel themes, each time in a fresh X11 session. A test slot
 * has startLxqt() write the settings and launch the window manager and panel, then hands the
 * running desktop to TrayWalkthrough. Both slots share m_desktop, which cleanup() empties after
 * each.
 */
#include "TrayWalkthrough.h"
#include "X11DesktopSession.h"

#include <QTest>

#include <memory>

namespace {

const QString artifactsDir = QStringLiteral(CORVANE_E2E_ARTIFACTS);

// One panel along the top: the task bar, then the StatusNotifier plugin (not the XEmbed-only
// tray plugin, which shows no Qt tray icon at all).
const QByteArray panelConf = R"([General]
__userfile__=true

[panel1]
plugins=taskbar,statusnotifier
position=Top
panelSize=28
iconSize=22
lineCount=1
desktop=0
lockPanel=true
width=100
widthPercent=true
alignment=-1

[taskbar]
type=taskbar

[statusnotifier]
type=statusnotifier
alignment=Right
)";

} // namespace

// The app in LXQt's panel with openbox: the Clearlooks theme (LXQt's default, light) and the
// dark one.
class TestDesktopLxqt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void clearlooksPanel();
    void darkPanel();

private:
    void startLxqt(const QString& theme);

    std::unique_ptr<X11DesktopSession> m_desktop;
};

void TestDesktopLxqt::cleanup()
{
    // The pointer is null if a slot failed before its session was made.
    if (QTest::currentTestFailed() && m_desktop)
        m_desktop->reportFailure();
    m_desktop.reset();
}

void TestDesktopLxqt::startLxqt(const QString& theme)
{
    // Only "dark" selects lxqt-dark; any other name, such as "Clearlooks", puts its artifacts in
    // lxqt-light.
    m_desktop = std::make_unique<X11DesktopSession>(
        artifactsDir + QStringLiteral("/lxqt-") +
        (theme == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("light")));
    m_desktop->setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"),
                                      QStringLiteral("LXQt"));
    QVERIFY(m_desktop->writeConfig(QStringLiteral("lxqt/lxqt.conf"),
                                   "[General]\ntheme=" + theme.toLatin1() + "\n"));
    // Written before the panel is spawned, so that it finds its plugins and position when it
    // starts.
    QVERIFY(m_desktop->writeConfig(QStringLiteral("lxqt/panel.conf"), panelConf));
    QVERIFY2(m_desktop->start(), "Xvfb or dbus-daemon did not start");

    m_desktop->spawn(QStringLiteral("openbox"));
    m_desktop->spawn(QStringLiteral("lxqt-panel"));
    // Two waits, because a registered tray host does not prove that the bar is on screen yet; the
    // second looks for it in the pixels.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->statusNotifierHostRegistered(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(X11DesktopSession::topBar(m_desktop->x().read()).has_value(), 10000);
}

void TestDesktopLxqt::clearlooksPanel()
{
    startLxqt(QStringLiteral("Clearlooks"));
    // A failed QVERIFY returns from startLxqt() alone, so without this check the walkthrough would
    // run on a half-started desktop.
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

void TestDesktopLxqt::darkPanel()
{
    startLxqt(QStringLiteral("dark"));
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

QTEST_GUILESS_MAIN(TestDesktopLxqt)
#include "tst_desktop_lxqt.moc"
