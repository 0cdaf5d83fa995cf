#include "X11Driver.h"

#include <QTest>

namespace {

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

// LXQt's panel with openbox: the Clearlooks theme (LXQt's default, light) and the dark one.
class LxqtDriver : public X11Driver
{
public:
    explicit LxqtDriver(const QString& theme) : m_theme(theme) {}

protected:
    QStringList tools() const override
    {
        return {QStringLiteral("openbox"), QStringLiteral("lxqt-panel")};
    }

    void configure() override
    {
        setEnvironmentVariable(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("LXQt"));
        QVERIFY(writeConfig(QStringLiteral("lxqt/lxqt.conf"),
                            "[General]\ntheme=" + m_theme.toLatin1() + "\n"));
        QVERIFY(writeConfig(QStringLiteral("lxqt/panel.conf"), panelConf));
    }

    void startDesktop() override
    {
        spawn(QStringLiteral("openbox"));
        spawn(QStringLiteral("lxqt-panel"));
    }

private:
    QString m_theme;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    return std::make_unique<LxqtDriver>(
        style == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("Clearlooks"));
}
