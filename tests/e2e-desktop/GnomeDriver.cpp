/*
 * Runs a headless GNOME Shell through GnomeSession and answers DesktopDriver's questions from the
 * JSON state that the shell's probe reports. start() has to succeed first: it reads the bar, the
 * clock and the monitors once, and the geometry getters and closings() then hand out those stored
 * rectangles. Icon, window and menu queries fetch a fresh state each time, because these change
 * while the app runs. Pointer and keyboard input goes to the session, and openMenu() and
 * closeMenu() follow theirs with polling until the state shows the result.
 */
#include "DesktopDriver.h"
#include "GnomeSession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {

// A missing or non-object value reads as zeros and gives an empty rectangle, which callers test
// with isEmpty() to tell that something is not there.
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(),
                 o.value(u"height").toInt());
}

// An empty object stands for no indicator, so a lookup on it reads as false or as an empty
// rectangle and callers need no separate check.
QJsonObject ourIndicator(const QJsonObject& state)
{
    for (const QJsonValue& indicator : state.value(u"indicators").toArray())
        if (indicator.toObject().value(u"name") == QLatin1String("Corvane Network"))
            return indicator.toObject();
    return {};
}

// The shell hides a separator that would stand next to another.
bool shownItem(const QJsonValue& item)
{
    return item.toObject().value(u"visible").toBool();
}

// Open and drawn, with the place of each line known.
bool menuShown(const QJsonObject& state)
{
    const QJsonObject indicator = ourIndicator(state);
    const QJsonArray items = indicator.value(u"items").toArray();
    // all_of() is true for an empty list, hence the separate test for items. Hidden items may lack
    // a box, since openMenu() passes on the places of visible lines only.
    return indicator.value(u"menuOpen").toBool() &&
           !rectOf(indicator.value(u"menuBox")).isEmpty() && !items.isEmpty() &&
           std::all_of(items.begin(), items.end(), [](const QJsonValue& i) {
               return !shownItem(i) || i.toObject().value(u"box").isObject();
           });
}

} // namespace

// GNOME Shell 43 with the AppIndicator extension, headless, in the default and the dark colour
// scheme: the icon on the black top bar, its menu on a single click, the panel on a double
// click; and on two monitors at scale 2, the bar on the first. The shell's probe extension
// tells where everything is.
class GnomeDriver : public DesktopDriver
{
public:
    // Scaled sets both numbers: two monitors at scale 2, otherwise one monitor at scale 1.
    GnomeDriver(bool dark, bool scaled)
        : m_dark(dark), m_session(dark, scaled ? 2 : 1, scaled ? 2 : 1)
    {}

    QString whyNot() override
    {
        // The first tool not found on the PATH becomes the reason; an empty answer means none of
        // these is missing.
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
        // Read only after the session has started, since start() may apply a scale that moves and
        // resizes everything measured here.
        const QJsonObject state = m_session.state();
        m_primary = rectOf(state.value(u"monitor"));
        for (const QJsonValue& monitor : state.value(u"monitors").toArray())
            m_monitors << rectOf(monitor);
        // Without a list of monitors the primary one stands in, so that the union below is not
        // left empty.
        if (m_monitors.isEmpty())
            m_monitors << m_primary;
        // The union starts from a null rectangle, which adds nothing. Two monitors of 1280x800
        // side by side give 2560x800 at stage scale 1, and 5120x1600 at stage scale 2.
        for (const QRect& monitor : std::as_const(m_monitors))
            m_screen |= monitor;
        m_bar = rectOf(state.value(u"bar"));
        m_clock = rectOf(state.value(u"clock"));
        return m_bar.isEmpty() ? QStringLiteral("the shell shows no top bar") : QString();
    }

    Opening opening() const override { return Opening::DoubleClick; }
    // Until an item has answered one Activate, the shell opens the item's menu on the press
    // and counts the release as the second click; where the menu's grab takes that release,
    // the double click sends no Activate at all.
    bool firstOpeningMayMiss() const override { return true; }
    QList<Closing> closings(const QRect& panel) const override
    {
        // The desktop click lands on the half of the primary monitor away from the panel's centre:
        // a panel on the right gets x 200, any other x 1000. The offset is in logical pixels, so
        // at stage scale 2 the point (200, 600) becomes (400, 1200) from the monitor's corner.
        return {{Closing::ClickAt, QStringLiteral("a click on the empty desktop"),
                 m_primary.topLeft() +
                     QPoint(panel.center().x() > m_primary.center().x() ? 200 : 1000, 600) *
                         m_session.stageScale()},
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
    QList<QRect> monitors() const override { return m_monitors; }
    // Stage pixels per logical pixel, not the monitors' own scale: this is 1 at monitor scale 2
    // when the shell lays out in logical pixels.
    qreal scale() const override { return m_session.stageScale(); }
    QRect bar() const override { return m_bar; }
    QPoint parking() const override { return GnomeSession::parking; }

    QString home() const override { return m_session.home(); }
    QString root() const override { return m_session.root(); }
    QString configHome() const override
    {
        return m_session.appEnvironment().value(QStringLiteral("XDG_CONFIG_HOME"));
    }
    std::optional<Button> nativeMenuButton() const override { return Button::Left; }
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
        // No value as long as the indicator is absent, hidden, without its loaded image or without
        // a size, so a caller can ask again until the icon is really drawn.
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
        // The id is only the position in this list, counted from 1, so a window can get another
        // number in the next call once windows have come or gone.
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
        // Where it was, and as wide: it may still grow by a line.
        const auto same = [&](const QRect& frame) {
            // Ids do not last between calls, so the frame identifies the window. One of 360x400
            // that grew to 360x420 in place still matches; one that moved or changed its width
            // does not.
            return frame.topLeft() == window.rect.topLeft() && frame.width() == window.rect.width();
        };
        for (const QJsonObject& w : windows(m_session.state()))
            if (same(rectOf(w.value(u"frame")))) {
                const bool skip = w.value(u"skipTaskbar").toBool();
                const bool tab = w.value(u"inTabList").toBool();
                // Either way of reaching the window counts: only one that skips the taskbar and is
                // also missing from Alt+Tab is reported as not listed.
                return {!skip || tab, QStringLiteral("skip-taskbar %1, in Alt+Tab %2")
                                          .arg(skip ? QStringLiteral("yes") : QStringLiteral("no"),
                                               tab ? QStringLiteral("yes") : QStringLiteral("no"))};
            }
        // Reported as listed, so that a vanished window cannot pass for one that is kept out of
        // the task list.
        return {true, QStringLiteral("the panel's window is gone")};
    }

    std::optional<ShownMenu> openMenu(QPoint at, Button button) override
    {
        click(at, button);
        const QJsonObject state = waitFor([&] { return m_session.state(); }, menuShown, 5000);
        // Tested again because waitFor() also returns when its time is up, and the state may then
        // still lack an open menu.
        if (!menuShown(state)) {
            qWarning("no menu shown: %s",
                     QJsonDocument(ourIndicator(state)).toJson(QJsonDocument::Compact).constData());
            return std::nullopt;
        }
        const QJsonObject indicator = ourIndicator(state);
        ShownMenu menu{rectOf(indicator.value(u"menuBox")), {}, QStringLiteral("the shell's")};
        // Separators become a mark on the line above instead of lines of their own: A, separator,
        // B gives two lines, the first with separatorBelow set. A separator before the first
        // visible line has nothing to mark and is dropped.
        for (const QJsonValue& value : indicator.value(u"items").toArray()) {
            const QJsonObject item = value.toObject();
            if (shownItem(value) && item.value(u"separator").toBool() && !menu.lines.isEmpty())
                menu.lines.last().separatorBelow = true;
            if (shownItem(value) && !item.value(u"separator").toBool())
                menu.lines.append({item.value(u"label").toString(),
                                   item.value(u"sensitive").toBool(), rectOf(item.value(u"box")),
                                   item.value(u"checked").toBool()});
        }
        return menu;
    }

    void closeMenu() override
    {
        escape();
        // An indicator that has gone altogether also reads as closed, as its menuOpen is then
        // false.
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
    void type(const QString& text) override
    {
        // Latin-1 keysyms are the characters' own codes.
        for (const QChar c : text) {
            // This holds for printable Latin-1 text only: "a" goes out as 0x61, while a character
            // beyond U+00FF or a line break has a keysym that differs from its code.
            m_session.key(c.unicode());
            QTest::qWait(30);
        }
    }
    QImage grab(const QRect& region) override
    {
        // Each grab reuses the same path. The session removes the old file first, so a failed
        // screenshot gives a null image and not the previous picture.
        QImage screen = m_session.screenshot(root() + QStringLiteral("/shots/screen.png"));
        // Where the shell lays monitors out in logical pixels, its screenshot has the device's.
        if (!screen.isNull() && screen.size() != m_screen.size())
            screen =
                screen.scaled(m_screen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // After the scaling above, one image pixel is one stage pixel, so a region in screen
        // coordinates can be cut out directly. A null image is returned as it is.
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
        // Without an app the pid is -1, which cannot match a window that reports no pid, as that
        // one reads as 0.
        const qint64 pid = m_session.app() ? m_session.app()->processId() : -1;
        for (const QJsonValue& value : state.value(u"windows").toArray()) {
            const QJsonObject w = value.toObject();
            // Both conditions are needed: menus and other popups can be override-redirect too, and
            // stay in the list unless they cover the whole primary monitor.
            const bool cover = w.value(u"overrideRedirect").toBool() &&
                               rectOf(w.value(u"frame")).contains(rectOf(state.value(u"monitor")));
            if (w.value(u"pid").toInteger() == pid && w.value(u"visible").toBool() && !cover)
                found << w;
        }
        return found;
    }

    bool m_dark;
    GnomeSession m_session;
    // Set by start() in stage coordinates and empty before it.
    QRect m_screen, m_primary, m_bar, m_clock;
    QList<QRect> m_monitors;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    // The two parts of the style are independent: "dark" gives one dark monitor, "scaled" two
    // light ones at scale 2, and "scaled-dark" both. Any other name gives the default scheme on
    // one monitor.
    return std::make_unique<GnomeDriver>(style.endsWith(QLatin1String("dark")),
                                         style.startsWith(QLatin1String("scaled")));
}
