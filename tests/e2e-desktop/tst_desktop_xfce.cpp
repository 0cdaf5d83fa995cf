#include "TrayWalkthrough.h"
#include "X11DesktopSession.h"

#include <QTest>

#include <memory>

namespace {

const QString artifactsDir = QStringLiteral(CORVANE_E2E_ARTIFACTS);

// One panel along the top: the window buttons, a spacer, then the status tray (which hosts
// StatusNotifierItems and XEmbed icons). Light or dark is the panel's own dark-mode switch
// over GTK's default theme.
QByteArray panelXml(bool dark)
{
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="DARK"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
        <value type="int" value="3"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="tasklist"/>
    <property name="plugin-2" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-3" type="string" value="systray"/>
  </property>
</channel>
)")
        .replace("DARK", dark ? "true" : "false");
}

} // namespace

// The app in XFCE 4.18 (xfwm4, xfce4-panel with its status tray), light and dark panel.
class TestDesktopXfce : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void lightPanel();
    void darkPanel();

private:
    void startXfce(bool dark);

    std::unique_ptr<X11DesktopSession> m_desktop;
};

void TestDesktopXfce::cleanup()
{
    if (QTest::currentTestFailed() && m_desktop)
        m_desktop->reportFailure();
    m_desktop.reset();
}

void TestDesktopXfce::startXfce(bool dark)
{
    m_desktop =
        std::make_unique<X11DesktopSession>(artifactsDir + (dark ? "/xfce-dark" : "/xfce-light"));
    m_desktop->setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"),
                                      QStringLiteral("XFCE"));
    // xfconfd, started by the bus on the panel's first question, reads the layout from here.
    QVERIFY(m_desktop->writeConfig(
        QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"), panelXml(dark)));
    QVERIFY2(m_desktop->start(), "Xvfb or dbus-daemon did not start");

    m_desktop->spawn(QStringLiteral("xfwm4"), {QStringLiteral("--compositor=off")});
    m_desktop->spawn(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop->statusNotifierHostRegistered(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(X11DesktopSession::topBar(m_desktop->x().read()).has_value(), 10000);
}

void TestDesktopXfce::lightPanel()
{
    startXfce(false);
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

void TestDesktopXfce::darkPanel()
{
    startXfce(true);
    if (QTest::currentTestFailed())
        return;
    TrayWalkthrough(*m_desktop).run();
}

QTEST_GUILESS_MAIN(TestDesktopXfce)
#include "tst_desktop_xfce.moc"
