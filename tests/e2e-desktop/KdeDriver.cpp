#include "X11Driver.h"

#include <QDBusMessage>
#include <QFile>
#include <QTest>

namespace {

// One panel along the top: a task manager with no launchers, then the system tray with none
// of Plasma's own items, so the only thing the tray can show is ours; with a spacer either
// side the tray sits mid-bar.
QByteArray appletsrc(bool midBar)
{
    QByteArray text = R"([Containments][1]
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
AppletOrder=ORDER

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
    if (!midBar)
        return text.replace("ORDER", "2;3");
    return text.replace("ORDER", "2;5;3;6") + R"(
[Containments][1][Applets][5]
immutability=1
plugin=org.kde.plasma.panelspacer

[Containments][1][Applets][6]
immutability=1
plugin=org.kde.plasma.panelspacer
)";
}

} // namespace

// KDE Plasma 5.27 on X11 (kwin_x11, kded5, plasmashell), Breeze light and dark; and at 200 %
// with the tray mid-bar, as Plasma's display settings scale a session.
class KdeDriver : public X11Driver
{
public:
    KdeDriver(bool dark, bool scaled) : m_dark(dark), m_scaled(scaled) {}

    // Plasma draws the item's exported menu on a right click.
    std::optional<Button> nativeMenuButton() const override { return Button::Right; }

    QString unreadableMenuState() const override
    {
        return QStringLiteral("Breeze draws a menu's disabled lines too faint to read");
    }

    std::optional<bool> panelDark() const override { return m_dark; }
    bool setDarkScheme(bool dark) override
    {
        // As System Settings does: the scheme's colours into kdeglobals, every program told;
        // the desktop portal passes it on as the appearance's colour scheme.
        run(QStringLiteral("plasma-apply-colorscheme"),
            {dark ? QStringLiteral("BreezeDark") : QStringLiteral("BreezeLight")});
        return true;
    }

protected:
    QStringList tools() const override
    {
        return {QStringLiteral("kwin_x11"), QStringLiteral("kded5"), QStringLiteral("plasmashell")};
    }

    void configure() override
    {
        setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
        setEnvironmentVariable(QStringLiteral("KDE_FULL_SESSION"), QStringLiteral("true"));
        setEnvironmentVariable(QStringLiteral("KDE_SESSION_VERSION"), QStringLiteral("5"));
        QVERIFY(writeConfig(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc"),
                            appletsrc(m_scaled)));
        // Plasma on X11 scales itself by the font DPI, but takes a panel's thickness in device
        // pixels.
        QVERIFY(writeConfig(QStringLiteral("plasmashellrc"),
                            m_scaled ? "[PlasmaViews][Panel 1][Defaults]\nthickness=64\n"
                                     : "[PlasmaViews][Panel 1][Defaults]\nthickness=32\n"));
        // Compositing under Xvfb only costs time; the panel draws the same without it.
        QVERIFY(writeConfig(QStringLiteral("kwinrc"), "[Compositing]\nEnabled=false\n"));
        // The colour scheme as System Settings applies one: its colours copied into kdeglobals,
        // where Plasma and Qt's KDE theme read them.
        QFile scheme(
            QStringLiteral("/usr/share/color-schemes/%1.colors")
                .arg(m_dark ? QStringLiteral("BreezeDark") : QStringLiteral("BreezeLight")));
        QVERIFY2(scheme.open(QIODevice::ReadOnly), qPrintable(scheme.fileName()));
        QByteArray globals = scheme.readAll();
        if (m_scaled) {
            // What a session at 200 % gives every program: the scale for Qt (Plasma's own and
            // the app), the font DPI for the rest.
            setMonitors(1, QSize(2560, 1600));
            setScale(2, "Xft.dpi: 192\n");
            setEnvironmentVariable(QStringLiteral("QT_SCREEN_SCALE_FACTORS"),
                                   QStringLiteral("screen=2;"));
            globals += "\n[KScreen]\nScaleFactor=2\n";
        }
        QVERIFY(writeConfig(QStringLiteral("kdeglobals"), globals));
        QVERIFY(writeConfig(QStringLiteral("plasmarc"),
                            m_dark ? "[Theme]\nname=breeze-dark\n" : "[Theme]\nname=default\n"));
    }

    void startDesktop() override
    {
        spawn(QStringLiteral("kwin_x11"));
        spawn(QStringLiteral("kded5"));
        // A Plasma session asks kded for its later modules; the watcher is one of them.
        QTRY_VERIFY_WITH_TIMEOUT(hasBusName(QStringLiteral("org.kde.kded5")), 20000);
        QDBusMessage load = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kded5"), QStringLiteral("/kded"),
            QStringLiteral("org.kde.kded5"), QStringLiteral("loadModule"));
        load << QStringLiteral("statusnotifierwatcher");
        const QDBusMessage loaded = bus().call(load, QDBus::Block, 10000);
        QVERIFY2(loaded.type() == QDBusMessage::ReplyMessage &&
                     loaded.arguments().value(0).toBool(),
                 "kded5 did not load its StatusNotifierWatcher");
        spawn(QStringLiteral("plasmashell"));
    }

private:
    bool m_dark;
    bool m_scaled;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    return std::make_unique<KdeDriver>(style.endsWith(QLatin1String("dark")),
                                       style.startsWith(QLatin1String("scaled")));
}
