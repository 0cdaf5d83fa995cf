/*
 * Drives a sway session with waybar for the desktop tests and answers what is on screen from two
 * sources: sway's window tree and pictures of the screen. whyNot creates the session that nearly
 * every other method uses, so it has to succeed before start, and start has to photograph the bar
 * before the app is launched, because iconBox finds the icon by comparing with that picture.
 * Windows come from the tree, with xdotool and xwininfo adding the X11 popups it lacks. Menus are
 * recognised purely by the pixels that change after a click.
 */
#include "BarPixels.h"
#include "DesktopDriver.h"
#include "SwaySession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <functional>

namespace {

// A missing object or key reads as 0, so a node without a deco_rect simply has a title height of
// 0.
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(),
                 o.value(u"height").toInt());
}

// Walks the tree depth first and appends each visible node of the process. Once the walk enters a
// floating_nodes list, floating stays true for everything beneath it, whichever list the deeper
// children are in.
void collect(const QJsonObject& node, qint64 pid, bool floating, QList<AppWindow>& found)
{
    if (node.value(u"pid").toInteger() == pid && node.value(u"visible").toBool()) {
        const QRect rect = rectOf(node.value(u"rect"));
        // The title bar lies above rect, so the top edge moves up by its height: a window at y
        // 100, 300 high, with a 20 pixel title is reported at y 80, 320 high.
        const int title = rectOf(node.value(u"deco_rect")).height();
        const QString shell = node.value(u"shell").toString();
        // The flag built from these is false only for an xdg_shell window whose border is not
        // normal and which has no title height.
        const QString border = node.value(u"border").toString();
        // As drawn, with any title bar the compositor adds.
        found.append(
            {quint64(node.value(u"id").toInteger()), rect.adjusted(0, -title, 0, 0),
             shell != QLatin1String("xdg_shell") || border == QLatin1String("normal") || title > 0,
             node.value(u"name").toString(),
             QStringLiteral("%1%2, border %3, title bar %4 px")
                 .arg(shell, floating ? QStringLiteral(", floating") : QString(), border)
                 .arg(title)});
    }
    for (const QJsonValue& child : node.value(u"nodes").toArray())
        collect(child.toObject(), pid, floating, found);
    for (const QJsonValue& child : node.value(u"floating_nodes").toArray())
        collect(child.toObject(), pid, true, found);
}

} // namespace

// sway 1.7 with waybar's tray and task bar, headless, on a dark and a light bar, with the app
// as a native Wayland client and through XWayland (rows native-dark, xwayland-light, ...). One
// left click is the host's activation; a right click shows the item's menu.
class SwayDriver : public DesktopDriver
{
public:
    SwayDriver(bool xwayland, bool dark) : m_xwayland(xwayland), m_dark(dark) {}

    // An empty answer means the driver can be used, and by then m_session exists. After any other
    // answer it is still null, and the methods that dereference it must not be called.
    QString whyNot() override
    {
        for (const char* tool : {"sway", "waybar", "grim", "swaymsg", "tesseract"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/install-deps.sh)")
                    .arg(QLatin1String(tool));
        QString why;
        const auto account = WaylandSession::unprivilegedAccount(&why);
        if (!account)
            return QStringLiteral("sway refuses to run as root and ") + why;
        m_session = std::make_unique<SwaySession>(*account, m_xwayland, m_dark);
        return {};
    }

    QString start() override
    {
        if (const QString failed = m_session->start(); !failed.isEmpty())
            return failed;
        // Taken while the tray has no icon of the app's yet. A null picture fails the start here,
        // since iconBox would have nothing to compare with later.
        m_emptyBar = m_session->grab(bar());
        return m_emptyBar.isNull() ? QStringLiteral("no picture of the bar") : QString();
    }

    Placement placement() const override
    {
        // waybar's Activate carries the click within the icon (its handler passes the button
        // event's own x and y), so no client can learn where along the bar the icon is.
        return m_xwayland ? Placement::BesideTheBar : Placement::ByTheCompositor;
    }
    // A native client's popovers are popups of the panel's surface, which the tree leaves out.
    bool seesPopovers() const override { return m_xwayland; }
    QList<Closing> closings(const QRect&) const override
    {
        // Natively a click on the desktop closes it because the panel lost the focus.
        return {{Closing::Escape, QStringLiteral("Escape"), {}},
                {Closing::IconAgain, QStringLiteral("a second click on the icon"), {}},
                {Closing::ClickAt, QStringLiteral("a click on the desktop"), parking()}};
    }
    // waybar's task list at the bar's left end; the tray at its right.
    QRect taskList(const QRect&) const override
    {
        return QRect(0, 0, bar().width() / 2, bar().height());
    }

    QRect screen() const override { return m_session->screen(); }
    QRect bar() const override { return m_session->bar(); }
    QPoint parking() const override { return SwaySession::parking; }

    QString home() const override { return m_session->home(); }
    QString root() const override { return m_session->root(); }
    QString configHome() const override
    {
        // Read from the session's own environment rather than the test process's, so it names the
        // directory that programs in the session are given.
        return m_session->environment().value(QStringLiteral("XDG_CONFIG_HOME"));
    }
    QProcess* spawn(const QString& program, const QStringList& arguments) override
    {
        return m_session->spawn(program, arguments);
    }
    QString run(const QString& program, const QStringList& arguments) const override
    {
        return m_session->run(program, arguments);
    }
    QProcess* launchApp() override { return m_session->startApp(m_session->appEnvironment()); }

    std::optional<QRect> iconBox() override
    {
        // Only the right part of the bar is compared, so a task button appearing at the left when
        // a window opens is not taken for the icon.
        const QRect tray(bar().center().x(), 0, bar().width() / 2, bar().height());
        // Any change at all: an icon drawn nearly in the bar's colour is still found, and its
        // contrast then tells how faint it is.
        const std::optional<QRect> drawn =
            BarPixels::changed(m_emptyBar, m_session->grab(bar()), tray, 6);
        if (!drawn)
            return std::nullopt;
        // The box is widened to a square around the same centre, so a glyph that changed 20 by 12
        // pixels gives a 20 by 20 box. It can therefore reach past the pixels that changed.
        const int side = std::max(drawn->width(), drawn->height());
        QRect square(0, 0, side, side);
        square.moveCenter(drawn->center());
        return square;
    }

    QList<AppWindow> appWindows() override
    {
        QList<AppWindow> found;
        // Nodes without a pid read as 0 in collect, so -1 keeps them from matching while no app is
        // running.
        const qint64 pid = m_session->app() ? m_session->app()->processId() : -1;
        collect(m_session->tree(), pid, false, found);
        if (m_session->x11Display().isEmpty())
            return found;
        // Override-redirect windows (popups) are XWayland's alone.
        const QStringList ids =
            m_session
                ->runX11(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                          QStringLiteral("--pid"), QString::number(pid)})
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            const QString info =
                m_session->runX11(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            // Windows that sway manages were already found in the tree; skipping them here keeps
            // them from being listed twice.
            if (!info.contains(QLatin1String("Override Redirect State: yes")))
                continue;
            // Takes the number between a label and the end of its line, so "Width: 360" gives 360.
            // A label that is absent gives 0, and a window without a size then fails the test
            // below.
            const auto value = [&](const char* label) {
                const int at = info.indexOf(QLatin1String(label));
                return at < 0 ? 0
                              : info.mid(at + int(strlen(label)))
                                    .section(u'\n', 0, 0)
                                    .trimmed()
                                    .toInt();
            };
            const QRect rect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"),
                             value("Width:"), value("Height:"));
            // Not the clear cover over the whole screen that hears clicks outside the panel.
            if (rect.width() > 32 && rect.height() > 32 && rect != screen())
                found.append({id.toULongLong(), rect, false,
                              m_session->runX11(QStringLiteral("xdotool"),
                                                {QStringLiteral("getwindowname"), id}),
                              QStringLiteral("x11-unmanaged")});
        }
        return found;
    }

    TaskListing taskListing(const AppWindow& window) override
    {
        const QStringList tasks = m_session->tasks();
        // Either name is enough, and each may be just part of a task's text.
        const bool listed = !tasks.filter(QStringLiteral("com.corvane.network")).isEmpty() ||
                            !tasks.filter(QStringLiteral("Corvane Network")).isEmpty();
        // Through XWayland a window sway manages is one it places and lists itself.
        const bool managed = window.details != QLatin1String("x11-unmanaged");
        return {
            listed || managed,
            QStringLiteral("%1; tasks: %2").arg(window.details, tasks.join(QStringLiteral("; ")))};
    }

    // Compares the screen before the click with pictures taken after it, until a large enough
    // change shows or five seconds pass. For a click at x 1200 on a screen 1280 wide, the search
    // covers x 800 to 1279 in the top 400 rows.
    std::optional<ShownMenu> openMenu(QPoint at, Button button) override
    {
        // Near the icon (the pointer moves elsewhere on the way), and not the icon's own hover.
        const QRect near = QRect(at.x() - 400, 0, 800, 400).intersected(screen());
        const QRect iconArea = QRect(at, at).adjusted(-16, -16, 16, 16);
        // Has to come before the click, or the menu would be in both pictures and show no change.
        const QImage before = m_session->grab(screen());
        const auto menuArea = [&] {
            QImage now = m_session->grab(screen());
            if (now.isNull())
                return std::optional<QRect>();
            // setPixel needs a format that takes a colour directly, not a palette index.
            now = now.convertToFormat(QImage::Format_RGB32);
            // Putting the old pixels back over the icon makes that patch count as unchanged. The
            // patch is 33 by 33 pixels and can pass the screen's edge: for a click at y 10 it
            // starts at -6, hence the bounds check.
            for (int y = iconArea.top(); y <= iconArea.bottom(); ++y)
                for (int x = iconArea.left(); x <= iconArea.right(); ++x)
                    if (now.rect().contains(x, y))
                        now.setPixel(x, y, before.pixel(x, y));
            return BarPixels::changed(before, now, near);
        };
        click(at, button);
        // False for no box as well as for a small one, so the wait goes on through both. A change
        // 90 by 40 is not a menu; one 100 by 40 is.
        const auto big = [](const std::optional<QRect>& box) {
            return box && box->width() >= 100 && box->height() >= 40;
        };
        const std::optional<QRect> menu = waitFor(menuArea, big, 5000);
        // The same test decides the result, so a small change left when time runs out is not
        // reported as a menu.
        if (!big(menu))
            return std::nullopt;
        return ShownMenu{*menu, {}, QStringLiteral("waybar's, from the pixels that changed")};
    }

    void move(QPoint to) override { m_session->move(to); }
    void click(QPoint at, Button button = Button::Left) override
    {
        m_session->click(at, button == Button::Right ? SwaySession::rightButton
                                                     : SwaySession::leftButton);
    }
    void doubleClick(QPoint at) override
    {
        // The second press is sent without a position, so it relies on the pointer still being
        // where the first click put it. The 60 ms pause separates the two clicks.
        click(at);
        QTest::qWait(60);
        m_session->button(SwaySession::leftButton, true);
        m_session->button(SwaySession::leftButton, false);
    }
    void escape() override { m_session->key(SwaySession::escapeKey); }
    QImage grab(const QRect& region) override { return m_session->grab(region); }

    QString windowTree() override
    {
        QString text;
        // A std::function, because the lambda has to call itself by name. It captures text and
        // itself by reference, which holds as both outlive the walk.
        std::function<void(const QJsonObject&, int)> walk = [&](const QJsonObject& node,
                                                                int depth) {
            // Each level is indented by two spaces. Where app_id is not a string, the node's shell
            // is printed in its place.
            text +=
                QString(depth * 2, u' ') +
                QStringLiteral("%1 \"%2\" %3 %4 pid=%5%6\n")
                    .arg(node.value(u"type").toString(), node.value(u"name").toString(),
                         node.value(u"app_id").toString(node.value(u"shell").toString()),
                         describe(rectOf(node.value(u"rect"))))
                    .arg(node.value(u"pid").toInteger())
                    .arg(node.value(u"focused").toBool() ? QStringLiteral(" focused") : QString());
            for (const QJsonValue& child : node.value(u"nodes").toArray())
                walk(child.toObject(), depth + 1);
            for (const QJsonValue& child : node.value(u"floating_nodes").toArray())
                walk(child.toObject(), depth + 1);
        };
        walk(m_session->tree(), 0);
        if (!m_session->x11Display().isEmpty())
            text += m_session->runX11(QStringLiteral("xwininfo"),
                                      {QStringLiteral("-root"), QStringLiteral("-tree")});
        return text + QStringLiteral("\nTasks: ") + m_session->tasks().join(QStringLiteral("; "));
    }
    QStringList logFiles() const override { return m_session->logFiles(); }

private:
    bool m_xwayland;
    bool m_dark;
    // Null until whyNot finds the tools and an account.
    std::unique_ptr<SwaySession> m_session;
    // The bar as start saw it, the reference for iconBox; it is not refreshed afterwards.
    QImage m_emptyBar;
};

std::unique_ptr<DesktopDriver> makeDesktopDriver(const QString& style)
{
    // The two ends of the row's name are read separately: xwayland-light gives XWayland on a light
    // bar, native-dark a native client on a dark one. Any other beginning means native, any other
    // ending light.
    return std::make_unique<SwayDriver>(style.startsWith(u"xwayland"), style.endsWith(u"dark"));
}
