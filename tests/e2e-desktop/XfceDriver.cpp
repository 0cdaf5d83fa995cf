#include "X11Driver.h"

#include <QTest>

namespace {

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

// XFCE 4.18 (xfwm4, xfce4-panel with its status tray), light and dark panel; and at 2x on two
// monitors with the bar on the right-hand one.
class XfceDriver : public X11Driver
{
public:
    XfceDriver(bool dark, bool scaled) : m_dark(dark), m_scaled(scaled) {}

protected:
    QStringList tools() const override
    {
        return {QStringLiteral("xfwm4"), QStringLiteral("xfce4-panel")};
    }

    void configure() override
    {
        setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("XFCE"));
        // xfconfd, started by the bus on the panel's first question, reads the layout from here.
        QVERIFY(writeConfig(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"),
                            panelXml(m_dark)));
        if (m_scaled) {
            // GTK's window scaling, as XFCE's display settings set it (its tray then reports
            // clicks in GTK's points, half the device pixels), and the font DPI to match.
            // The output on the right-hand monitor: GTK puts its bar there, and sees no other.
            setMonitors(2, QSize(2560, 1600), 1);
            setScale(2, "Xft.dpi: 192\n");
            setEnvironmentVariable(QStringLiteral("GDK_SCALE"), QStringLiteral("2"));
        }
    }

    void startDesktop() override
    {
        spawn(QStringLiteral("xfwm4"), {QStringLiteral("--compositor=off")});
        spawn(QStringLiteral("xfce4-panel"), {QStringLiteral("--disable-wm-check")});
    }

private:
    bool m_dark;
    bool m_scaled;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    return std::make_unique<XfceDriver>(style.endsWith(QLatin1String("dark")),
                                        style.startsWith(QLatin1String("scaled")));
}
