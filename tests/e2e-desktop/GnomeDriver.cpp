#include "DesktopDriver.h"
#include "GnomeSession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

QRect rectOf(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(),
                 o.value(u"height").toInt());
}

QJsonObject ourIndicator(const QJsonObject& state)
{
    for (const QJsonValue& indicator : state.value(u"indicators").toArray())
        if (indicator.toObject().value(u"name") == QLatin1String("Corvane Network"))
            return indicator.toObject();
    return {};
}

// Open and drawn, with the place of each line known.
bool menuShown(const QJsonObject& state)
{
    const QJsonObject indicator = ourIndicator(state);
    const QJsonArray items = indicator.value(u"items").toArray();
    return indicator.value(u"menuOpen").toBool() &&
           !rectOf(indicator.value(u"menuBox")).isEmpty() && !items.isEmpty() &&
           std::all_of(items.begin(), items.end(),
                       [](const QJsonValue& i) { return i.toObject().value(u"box").isObject(); });
}

} // namespace

// GNOME Shell 43 with the AppIndicator extension, headless, in the default and the dark colour
// scheme: the icon on the black top bar, its menu on a single click, the panel on a double
// click. The shell's probe extension tells where everything is.
class GnomeDriver : public DesktopDriver
{
public:
    explicit GnomeDriver(bool dark) : m_dark(dark), m_session(dark) {}

    QString whyNot() override
    {
        for (const char* tool :
             {"gnome-shell", "gnome-screenshot", "pipewire", "gsettings", "tesseract"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh)")
                    .arg(QLatin1String(tool));
        return {};
    }

    QString start() override
    {
        if (const QString failed = m_session.start(); !failed.isEmpty())
            return failed;
        const QJsonObject state = m_session.state();
        m_screen = rectOf(state.value(u"monitor"));
        m_bar = rectOf(state.value(u"bar"));
        m_clock = rectOf(state.value(u"clock"));
        return m_bar.isEmpty() ? QStringLiteral("the shell shows no top bar") : QString();
    }

    Opening opening() const override { return Opening::DoubleClick; }
    QList<Closing> closings(const QRect& panel) const override
    {
        return {{Closing::ClickAt, QStringLiteral("a click on the empty desktop"),
                 QPoint(panel.center().x() > m_screen.center().x() ? 200 : 1000, 600)},
                {Closing::ClickAt, QStringLiteral("a click on the clock"), m_clock.center()}};
    }
    // The shell's tasks are in the overview and Alt+Tab, not on the bar.
    QRect taskList(const QRect&) const override { return {}; }
    std::optional<bool> panelDark() const override { return m_dark; }
    bool seesPopovers() const override { return true; }
    bool setDarkScheme(bool dark) override
    {
        m_session.run(QStringLiteral("gsettings"),
                      {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                       QStringLiteral("color-scheme"),
                       dark ? QStringLiteral("prefer-dark") : QStringLiteral("default")});
        return true;
    }

    QRect screen() const override { return m_screen; }
    QRect bar() const override { return m_bar; }
    QPoint parking() const override { return GnomeSession::parking; }

    QString home() const override { return m_session.home(); }
    QString root() const override { return m_session.root(); }
    QProcess* spawn(const QString& program, const QStringList& arguments) override
    {
        return m_session.spawn(program, arguments);
    }
    QString run(const QString& program, const QStringList& arguments) const override
    {
        return m_session.run(program, arguments);
    }
    QProcess* launchApp() override { return m_session.startApp(m_session.appEnvironment()); }

    std::optional<QRect> iconBox() override
    {
        const QJsonObject indicator = ourIndicator(m_session.state());
        const QRect icon = rectOf(indicator.value(u"icon"));
        if (!indicator.value(u"visible").toBool() || !indicator.value(u"iconLoaded").toBool() ||
            icon.isEmpty())
            return std::nullopt;
        return icon;
    }

    QList<AppWindow> appWindows() override
    {
        QList<AppWindow> found;
        for (const QJsonObject& w : windows(m_session.state()))
            found.append({quint64(found.size() + 1), rectOf(w.value(u"frame")),
                          w.value(u"decorated").toBool(), w.value(u"title").toString(),
                          QStringLiteral("%1 client%2")
                              .arg(w.value(u"clientType").toString(),
                                   w.value(u"decorated").toBool() ? QStringLiteral(", decorated")
                                                                  : QString())});
        return found;
    }

    TaskListing taskListing(const AppWindow& window) override
    {
        for (const QJsonObject& w : windows(m_session.state()))
            if (rectOf(w.value(u"frame")) == window.rect) {
                const bool skip = w.value(u"skipTaskbar").toBool();
                const bool tab = w.value(u"inTabList").toBool();
                return {!skip || tab, QStringLiteral("skip-taskbar %1, in Alt+Tab %2")
                                          .arg(skip ? QStringLiteral("yes") : QStringLiteral("no"),
                                               tab ? QStringLiteral("yes") : QStringLiteral("no"))};
            }
        return {true, QStringLiteral("the panel's window is gone")};
    }

    std::optional<ShownMenu> openMenu(QPoint at, Button button) override
    {
        click(at, button);
        const QJsonObject state = waitFor([&] { return m_session.state(); }, menuShown, 5000);
        if (!menuShown(state))
            return std::nullopt;
        const QJsonObject indicator = ourIndicator(state);
        ShownMenu menu{rectOf(indicator.value(u"menuBox")), {}, QStringLiteral("the shell's")};
        for (const QJsonValue& value : indicator.value(u"items").toArray()) {
            const QJsonObject item = value.toObject();
            if (!item.value(u"separator").toBool())
                menu.lines.append({item.value(u"label").toString(),
                                   item.value(u"sensitive").toBool(), rectOf(item.value(u"box"))});
        }
        return menu;
    }

    void closeMenu() override
    {
        escape();
        const auto closed = [](const QJsonObject& s) {
            return !ourIndicator(s).value(u"menuOpen").toBool();
        };
        if (!closed(waitFor([&] { return m_session.state(); }, closed, 3000)))
            qWarning("Escape left the icon's menu open");
    }

    void move(QPoint to) override { m_session.move(to); }
    void click(QPoint at, Button button = Button::Left) override
    {
        m_session.click(at, button == Button::Right ? GnomeSession::rightButton
                                                    : GnomeSession::leftButton);
    }
    void doubleClick(QPoint at) override { m_session.doubleClick(at); }
    void escape() override { m_session.key(GnomeSession::escapeKeysym); }
    QImage grab(const QRect& region) override
    {
        const QImage screen = m_session.screenshot(root() + QStringLiteral("/shots/screen.png"));
        return region == m_screen || screen.isNull() ? screen : screen.copy(region);
    }

    QString windowTree() override
    {
        return QString::fromUtf8(QJsonDocument(m_session.state()).toJson(QJsonDocument::Indented));
    }
    QStringList logFiles() const override { return m_session.logFiles(); }

private:
    // The app's windows the shell shows, without the clear cover over the whole screen that
    // catches outside clicks under XWayland.
    QList<QJsonObject> windows(const QJsonObject& state) const
    {
        QList<QJsonObject> found;
        const qint64 pid = m_session.app() ? m_session.app()->processId() : -1;
        for (const QJsonValue& value : state.value(u"windows").toArray()) {
            const QJsonObject w = value.toObject();
            const bool cover = w.value(u"overrideRedirect").toBool() &&
                               rectOf(w.value(u"frame")).contains(rectOf(state.value(u"monitor")));
            if (w.value(u"pid").toInteger() == pid && w.value(u"visible").toBool() && !cover)
                found << w;
        }
        return found;
    }

    bool m_dark;
    GnomeSession m_session;
    QRect m_screen, m_bar, m_clock;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    return std::make_unique<GnomeDriver>(style == QLatin1String("dark"));
}
