#include "BarPixels.h"
#include "SwaySession.h"

#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

namespace {

struct ShownWindow
{
    QRect rect;   // as drawn, with any title bar the compositor adds
    QString kind; // xdg_shell, xwayland (managed) or x11-unmanaged
    bool floating = false;
    QString border; // sway's: normal (title bar), pixel, none or csd; empty when unmanaged
    int title = 0;  // the title bar's height
};

QRect rectOf(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    return QRect(o.value(u"x").toInt(), o.value(u"y").toInt(), o.value(u"width").toInt(),
                 o.value(u"height").toInt());
}

void collect(const QJsonObject& node, qint64 pid, bool floating, QList<ShownWindow>& found)
{
    if (node.value(u"pid").toInteger() == pid && node.value(u"visible").toBool()) {
        QRect rect = rectOf(node.value(u"rect"));
        const int title = rectOf(node.value(u"deco_rect")).height();
        found.append({rect.adjusted(0, -title, 0, 0), node.value(u"shell").toString(), floating,
                      node.value(u"border").toString(), title});
    }
    for (const QJsonValue& child : node.value(u"nodes").toArray())
        collect(child.toObject(), pid, floating, found);
    for (const QJsonValue& child : node.value(u"floating_nodes").toArray())
        collect(child.toObject(), pid, true, found);
}

} // namespace

// sway 1.7 with waybar's tray, headless, as a user meets the app there: the app as a native
// Wayland client and through XWayland, on a dark and a light bar. One left click is the host's
// activation; a right click shows the item's menu. Screenshots of every step are kept.
class TestDesktopSway : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void iconIsLegibleOnTheBar_data() { rows(); }
    void iconIsLegibleOnTheBar();
    void clickOpensThePanelByTheIcon_data() { rows(); }
    void clickOpensThePanelByTheIcon();
    void rightClickOpensTheContextMenu_data() { rows(); }
    void rightClickOpensTheContextMenu();

private:
    static void rows()
    {
        QTest::addColumn<int>("unused");
        for (const char* row : {"native-dark", "native-light", "xwayland-dark", "xwayland-light"})
            QTest::newRow(row) << 0;
    }
    QString row() const { return QLatin1String(QTest::currentDataTag()); }
    QImage shot(const QString& step) const;
    // Starts the app and waits for its icon in the tray; the icon's drawn box.
    std::optional<QRect> launch();
    // The app's windows as sway shows them, and through XWayland those it does not manage.
    QList<ShownWindow> appWindows() const;
    QString windowTree() const;

    std::unique_ptr<SwaySession> m_session;
    QString m_shots;
    QImage m_emptyBar;
    qint64 m_iconMs = -1;
};

void TestDesktopSway::init()
{
    for (const char* tool : {"sway", "waybar", "grim", "swaymsg", "tesseract"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh)")
                                 .arg(QLatin1String(tool))));
    QString why;
    const auto account = WaylandSession::unprivilegedAccount(&why);
    if (!account)
        QSKIP(qPrintable(QStringLiteral("sway refuses to run as root and ") + why));
    m_shots = shotsFolder(QStringLiteral("sway-") + row());
    m_session = std::make_unique<SwaySession>(*account, row().startsWith(u"xwayland"),
                                              row().endsWith(u"dark"));
    const QString failed = m_session->start();
    if (!failed.isEmpty())
        qWarning().noquote() << "Logs:\n" << m_session->logs();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    m_emptyBar = m_session->grab(m_session->bar());
    QVERIFY(m_session->startSimulator());
}

void TestDesktopSway::cleanup()
{
    if (QTest::currentTestFailed() && m_session) {
        shot(QStringLiteral("failed"));
        qWarning().noquote() << "sway's tree:\n" << windowTree();
        qWarning().noquote() << "Tasks:" << m_session->tasks().join(QStringLiteral("; "));
        qWarning().noquote() << "Logs:\n" << m_session->logs();
    }
    m_session.reset();
}

QString TestDesktopSway::windowTree() const
{
    QString text;
    std::function<void(const QJsonObject&, int)> walk = [&](const QJsonObject& node, int depth) {
        text += QString(depth * 2, u' ') +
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
    return text;
}

QImage TestDesktopSway::shot(const QString& step) const
{
    return m_session->screenshot(m_shots + u'/' + QLatin1String(QTest::currentTestFunction()) +
                                 u'-' + step + QStringLiteral(".png"));
}

std::optional<QRect> TestDesktopSway::launch()
{
    m_session->startApp(m_session->appEnvironment());
    // The tray sits at the bar's right end; the task bar at its left changes with windows.
    const QRect tray(m_session->bar().center().x(), 0, m_session->bar().width() / 2,
                     m_session->bar().height());
    // Any change at all: an icon drawn nearly in the bar's colour is still found, and its
    // contrast then tells how faint it is.
    const auto drawn = [&] {
        return BarPixels::changed(m_emptyBar, m_session->grab(m_session->bar()), tray, 6);
    };
    const auto icon = waitFor(
        drawn,
        [](const std::optional<QRect>& box) {
            return box && box->width() >= 8 && box->height() >= 8;
        },
        20000, 20);
    m_iconMs = m_session->sinceLaunchMs();
    if (!icon || icon->width() < 8 || icon->height() < 8)
        return std::nullopt;
    return icon;
}

QList<ShownWindow> TestDesktopSway::appWindows() const
{
    QList<ShownWindow> found;
    const qint64 pid = m_session->app() ? m_session->app()->processId() : -1;
    collect(m_session->tree(), pid, false, found);
    if (m_session->x11Display().isEmpty())
        return found;
    // Override-redirect windows (popups) are XWayland's alone.
    const QStringList ids = m_session
                                ->runX11(QStringLiteral("xdotool"),
                                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                          QStringLiteral("--pid"), QString::number(pid)})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString info =
            m_session->runX11(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        if (!info.contains(QLatin1String("Override Redirect State: yes")))
            continue;
        const auto value = [&](const char* label) {
            const int at = info.indexOf(QLatin1String(label));
            return at < 0
                       ? 0
                       : info.mid(at + int(strlen(label))).section(u'\n', 0, 0).trimmed().toInt();
        };
        const QRect rect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"),
                         value("Width:"), value("Height:"));
        // Not the clear cover over the whole screen that hears clicks outside the panel.
        if (rect.width() > 32 && rect.height() > 32 && rect != m_session->screen())
            found.append({rect, QStringLiteral("x11-unmanaged"), false, QString(), 0});
    }
    return found;
}

void TestDesktopSway::iconIsLegibleOnTheBar()
{
    const auto icon = launch();
    QVERIFY2(icon, "no icon in waybar's tray after 20 s");
    const QImage screen = shot(QStringLiteral("icon"));
    QRect square(0, 0, std::max(icon->width(), icon->height()),
                 std::max(icon->width(), icon->height()));
    square.moveCenter(icon->center());
    const auto measured = BarPixels::iconContrast(screen, square, m_session->bar());
    screen.copy(measured.square.adjusted(-6, -6, 6, 6))
        .scaled(160, 160)
        .save(m_shots + QStringLiteral("/iconIsLegibleOnTheBar-icon-enlarged.png"));
    qInfo("sway-%s: icon shown %lld ms after launch at %s; contrast %.2f:1 (strongest pixel "
          "%.2f:1) on the bar's %s",
          qPrintable(row()), m_iconMs, qPrintable(describe(*icon)), measured.ratio,
          measured.strongest, qPrintable(QColor(measured.bar).name()));
    Findings findings;
    findings.check(measured.ratio >= 3.0,
                   QStringLiteral("contrast %1:1 is under 3:1").arg(measured.ratio, 0, 'f', 2));
    // Generous: the app shows its icon in well under half a second on an idle machine.
    findings.check(m_iconMs <= 3000, QStringLiteral("the icon took %1 ms to show").arg(m_iconMs));
    QVERIFY2(findings.allHeld(), findings.report());
}

void TestDesktopSway::clickOpensThePanelByTheIcon()
{
    const auto icon = launch();
    QVERIFY2(icon, "no icon in waybar's tray after 20 s");
    const QPoint click = icon->center();
    const QString address = m_session->statusDocument()
                                .value(u"Self")
                                .toObject()
                                .value(u"MeshIPs")
                                .toArray()
                                .first()
                                .toString();
    const bool native = row().startsWith(u"native");

    // One click on the icon, then the panel shown and drawn: most of its place changed.
    const auto open = [&] {
        const QImage before = m_session->grab(m_session->screen());
        m_session->click(click);
        const auto drawn = [&](const QList<ShownWindow>& w) {
            return !w.isEmpty() &&
                   BarPixels::changedShare(before, m_session->grab(m_session->screen()),
                                           w.first().rect) > 0.5;
        };
        return waitFor([&] { return appWindows(); }, drawn, 10000);
    };
    const auto closed = [&] {
        return waitFor([&] { return appWindows(); }, [](const auto& w) { return w.isEmpty(); },
                       5000)
            .isEmpty();
    };

    QList<ShownWindow> windows = open();
    QVERIFY2(!windows.isEmpty(), "a click on the icon opened no window");
    // Away from the icon, so its tooltip does not cover what is read.
    m_session->move(SwaySession::parking);
    QTest::qWait(300);
    const QImage opened = shot(QStringLiteral("panel"));
    const ShownWindow panel = windows.first();
    const double distance = distanceTo(panel.rect, click);
    const QRect bar = m_session->bar();
    qInfo("sway-%s: panel at %s (%s%s, border %s), %.0f px from the click at %d,%d; bar bottom "
          "%d",
          qPrintable(row()), qPrintable(describe(panel.rect)), qPrintable(panel.kind),
          panel.floating ? ", floating" : "", qPrintable(panel.border), distance, click.x(),
          click.y(), bar.bottom());

    Findings findings;
    const QString text = BarPixels::text(BarPixels::words(opened, panel.rect));
    findings.check(text.contains(QLatin1String("Connected")) &&
                       BarPixels::showsAddress(text, address) &&
                       text.contains(QLatin1String("Devices")),
                   QStringLiteral("the panel does not read Connected, %1 and Devices: \"%2\"")
                       .arg(address, text));
    if (native) {
        // A native Wayland client can neither place its window nor keep it out of a task bar:
        // there the panel is a frameless window that closes on Escape, a second activation
        // and focus loss.
        findings.check(panel.kind == QLatin1String("xdg_shell") &&
                           panel.border != QLatin1String("normal") && panel.title == 0,
                       QStringLiteral("the panel has the compositor's frame (%1, border %2, "
                                      "title bar %3 px)")
                           .arg(panel.kind, panel.border)
                           .arg(panel.title));
    } else {
        findings.check(panel.kind == QLatin1String("x11-unmanaged"),
                       QStringLiteral("through XWayland the panel is %1, which sway places and "
                                      "lists itself")
                           .arg(panel.kind));
        findings.check(m_session->screen().contains(panel.rect),
                       QStringLiteral("the panel leaves the screen"));
        findings.check(panel.rect.top() > bar.bottom() && panel.rect.top() <= bar.bottom() + 24,
                       QStringLiteral("the panel's top %1 is not beside the bar (bottom %2)")
                           .arg(panel.rect.top())
                           .arg(bar.bottom()));
        const QStringList tasks = m_session->tasks();
        findings.check(tasks.filter(QStringLiteral("com.corvane.network")).isEmpty() &&
                           tasks.filter(QStringLiteral("Corvane Network")).isEmpty(),
                       QStringLiteral("the task bar lists the panel: ") +
                           tasks.join(QStringLiteral("; ")));
    }
    QVERIFY2(findings.allHeld(), findings.report());
    if (!native) {
        // waybar's Activate carries the click within the icon (its handler passes the button
        // event's own x and y), so no client can learn where along the bar the icon is.
        QEXPECT_FAIL("", "waybar reports the click in the icon's coordinates", Continue);
        QVERIFY2(distance <= 24,
                 qPrintable(QStringLiteral("the panel at %1 is %2 px from the click")
                                .arg(describe(panel.rect))
                                .arg(distance, 0, 'f', 0)));
    }

    // Escape closes it: the keyboard reaches it.
    m_session->key(SwaySession::escapeKey);
    QVERIFY2(closed(), "Escape left the panel open");
    shot(QStringLiteral("after-escape"));

    // A second click on the icon closes it.
    QVERIFY2(!open().isEmpty(), "a click on the icon did not open the panel again");
    m_session->click(click);
    QVERIFY2(closed(), "a second click on the icon left the panel open");
    shot(QStringLiteral("after-second-click"));

    // A click on the empty desktop closes it (natively: the panel lost the focus). The app
    // ignores a click on the icon just after the panel closed itself on one; wait that out.
    QTest::qWait(500);
    QVERIFY2(!open().isEmpty(), "a click on the icon did not open the panel again");
    m_session->click(SwaySession::parking);
    QVERIFY2(closed(), "a click on the desktop left the panel open");
    shot(QStringLiteral("after-desktop-click"));
}

void TestDesktopSway::rightClickOpensTheContextMenu()
{
    const auto icon = launch();
    QVERIFY2(icon, "no icon in waybar's tray after 20 s");
    // Near the icon (the pointer moves elsewhere on the way), and not the icon's own hover.
    const QRect near =
        QRect(icon->center().x() - 400, 0, 800, 400).intersected(m_session->screen());
    const QRect iconArea = icon->adjusted(-6, -6, 6, 6);
    const QImage before = m_session->grab(m_session->screen());
    const auto menuArea = [&] {
        QImage now = m_session->grab(m_session->screen());
        if (now.isNull())
            return std::optional<QRect>();
        now = now.convertToFormat(QImage::Format_RGB32);
        for (int y = iconArea.top(); y <= iconArea.bottom(); ++y)
            for (int x = iconArea.left(); x <= iconArea.right(); ++x)
                if (now.rect().contains(x, y))
                    now.setPixel(x, y, before.pixel(x, y));
        return BarPixels::changed(before, now, near);
    };
    m_session->click(icon->center(), SwaySession::rightButton);
    const auto menu = waitFor(
        menuArea,
        [](const std::optional<QRect>& box) {
            return box && box->width() >= 100 && box->height() >= 40;
        },
        5000);
    const QImage shown = shot(QStringLiteral("menu"));
    QVERIFY2(menu && menu->width() >= 100 && menu->height() >= 40, "a right click showed no menu");
    const QString text = BarPixels::text(BarPixels::words(shown, *menu));
    qInfo("sway-%s: the right click's menu at %s reads \"%s\"", qPrintable(row()),
          qPrintable(describe(*menu)), qPrintable(text));
    Findings findings;
    findings.check(m_session->screen().contains(*menu),
                   QStringLiteral("the menu leaves the screen"));
    findings.check(distanceTo(*menu, icon->center()) <= 24,
                   QStringLiteral("the menu at %1 is not by the icon").arg(describe(*menu)));
    findings.check(text.contains(QLatin1String("Quit")), QStringLiteral("the menu has no Quit"));
    // The same menu as the panel gives: its state and commands.
    findings.check(text.contains(QLatin1String("Connected")) &&
                       text.contains(QLatin1String("Disconnect")),
                   QStringLiteral("the menu has not the panel's state line and Disconnect"));
    QVERIFY2(findings.allHeld(), findings.report());
}

QTEST_GUILESS_MAIN(TestDesktopSway)
#include "tst_desktop_sway.moc"
