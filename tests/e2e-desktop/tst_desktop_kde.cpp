#include "TrayWalkthrough.h"
#include "X11DesktopSession.h"

#include <QDBusMessage>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

const QString artifactsDir = QStringLiteral(CORVANE_E2E_ARTIFACTS);

// One panel along the top: a task manager with no launchers, then the system tray with none
// of Plasma's own items, so the only thing the tray can show is ours.
const QByteArray appletsrc = R"([Containments][1]
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.panel
wallpaperplugin=org.kde.image

[Containments][1][Applets][2]
immutability=1
plugin=org.kde.plasma.taskmanager

[Containments][1][Applets][2][Configuration][General]
launchers=

[Containments][1][Applets][3]
immutability=1
plugin=org.kde.plasma.systemtray

[Containments][1][Applets][3][Configuration]
SystrayContainmentId=4

[Containments][1][General]
AppletOrder=2;3

[Containments][4]
formfactor=2
immutability=1
lastScreen=0
location=3
plugin=org.kde.plasma.private.systemtray
wallpaperplugin=org.kde.image

[Containments][4][General]
extraItems=
knownItems=org.kde.plasma.battery,org.kde.plasma.keyboardlayout,org.kde.plasma.manage-inputmethod,org.kde.plasma.mediacontroller,org.kde.plasma.devicenotifier,org.kde.plasma.clipboard,org.kde.plasma.notifications
)";

} // namespace

// The app in KDE Plasma 5.27 on X11 (kwin_x11, kded5, plasmashell), Breeze light and dark.
class TestDesktopKde : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void breezeLight();
    void breezeDark();

private:
    void startPlasma(bool dark);

    std::unique_ptr<X11DesktopSession> m_desktop;
};

void TestDesktopKde::cleanup()
{
    if (QTest::currentTestFailed() && m_desktop)
        m_desktop->reportFailure();
    m_desktop.reset();
}

void TestDesktopKde::startPlasma(bool dark)
{
    m_desktop =
        std::make_unique<X11DesktopSession>(artifactsDir + (dark ? "/kde-dark" : "/kde-light"));
    m_desktop->setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    m_desktop->setEnvironmentVariable(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
    m_desktop->setEnvironmentVariable(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
    QVERIFY(m_desktop->writeConfig(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc"),
                                   appletsrc));
    QVERIFY(m_desktop->writeConfig(QStringLiteral("plasmashellrc"),
                                   "[PlasmaViews][Panel 1][Defaults]\nthickness=32\n"));
    // Compositing under Xvfb only costs time; the panel draws the same without it.
    QVERIFY(m_desktop->writeConfig(QStringLiteral("kwinrc"), "[Compositing]\nEnabled=false\n"));
    // The colour scheme as System Settings applies one: its colours copied into kdeglobals,
    // where Plasma and Qt's KDE theme read them.
    QFile scheme(QStringLiteral("/usr/share/color-schemes/%1.colors")
                     .arg(dark ? QStringLiteral("BreezeDark") : QStringLiteral("BreezeLight")));
    QVERIFY2(scheme.open(QIODevice::ReadOnly), qPrintable(scheme.fileName()));
    QVERIFY(m_desktop->writeConfig(QStringLiteral("kdeglobals"), scheme.readAll()));
    QVERIFY(m_desktop->writeConfig(QStringLiteral("plasmarc"), dark ? "[Theme]\nname=breeze-dark\n"
                                                                    : "[Theme]\nname=default\n"));
    QVERIFY2(m_desktop->start(), "Xvfb or dbus-daemon did not start");

    m_desktop->spawn(QStringLiteral("kwin_x11"));
    m_desktop->spawn(QStringLiteral("kded5"));
    // A Plasma session asks kded for its later modules; the watcher is one of them.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->hasBusName(QStringLiteral("org.kde.kded5")), 20000);
    QDBusMessage load = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.kded5"), QStringLiteral("/kded"), QStringLiteral("org.kde.kded5"),
        QStringLiteral("loadModule"));
    load << QStringLiteral("statusnotifierwatcher");
    const QDBusMessage loaded = m_desktop->bus().call(load, QDBus::Block, 10000);
    QVERIFY2(loaded.type() == QDBusMessage::ReplyMessage && loaded.arguments().value(0).toBool(),
             "kded5 did not load its StatusNotifierWatcher");
    m_desktop->spawn(QStringLiteral("plasmashell"));
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->statusNotifierHostRegistered(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(X11DesktopSession::topBar(m_desktop->x().read()).has_value(), 10000);
}

void TestDesktopKde::breezeLight()
{
    startPlasma(false);
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

void TestDesktopKde::breezeDark()
{
    startPlasma(true);
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

QTEST_GUILESS_MAIN(TestDesktopKde)
#include "tst_desktop_kde.moc"
