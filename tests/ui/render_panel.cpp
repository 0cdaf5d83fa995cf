// Renders the panel in each state of the menu, and its popovers, to PNG files in light and
// dark palettes: render_panel <output folder>.
#include "PanelWorld.h"
#include "ui/DetailValue.h"
#include "ui/DevicesSubmenu.h"
#include "ui/MenuBarView.h"
#include "ui/Popover.h"
#include "ui/ProfilePickerRow.h"
#include "ui/SchemePalette.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// A small mixed network: online and offline devices, one with two addresses and one, old-desktop,
// with none, so that a row without an address is drawn too.
QList<PanelWorld::Peer> somePeers()
{
    return {{"k1", "build-server", {"100.64.0.2", "fd7a::2"}, true, "linux"},
            {"k2", "design-laptop", {"100.64.0.3"}, true, "macOS"},
            {"k3", "kitchen-tablet", {"100.64.0.4"}, false, "android"},
            {"k4", "nas", {"100.64.0.5"}, true, "linux"},
            {"k5", "old-desktop", {}, false, "windows"},
            {"k6", "phone", {"100.64.0.9"}, true, "iOS"}};
}

// Names, addresses and systems as a hostile or careless peer may give them: each must read as
// typed and keep to its own column.
QList<PanelWorld::Peer> hostilePeers()
{
    // Each entry strains plain text in another way: markup in a name, an address or a system,
    // entities that would change if decoded, the right-to-left override U+202E, which reverses how
    // the text after it is displayed, and texts of 10000 characters that no column can show whole.
    return {{"k1", "<b>box</b>", {"100.64.0.2"}, true, "<i>linux</i>"},
            {"k2", "<img src=\"/dev/zero\">", {"<img src=\"/dev/zero\">"}, true, "macOS"},
            {"k3", "&amp;lt;b&amp;gt; &lt;i&gt;", {"100.64.0.4"}, false, "android"},
            {"k4", "abc\u202Edef.exe", {"100.64.0.5"}, true, "linux"},
            {"k5",
             "a-rather-long-device-name-given-by-someone-in-accounting",
             {"fd7a:115c:a1e0:ab12:4843:cd96:6258:b240"},
             true,
             "Linux 6.1.0-13-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1 x86_64 GNU/Linux"},
            {"k6", QString(10000, u'w'), {"100.64.0.9"}, true, QString(10000, u'o')}};
}

// A network large enough for the Devices popover's filter field.
QList<PanelWorld::Peer> manyPeers()
{
    const QStringList names = {"build-server", "design-laptop", "lab-printer", "nas",
                               "phone",        "lab-runner",    "kiosk",       "lab-scanner"};
    const QStringList systems = {"linux", "macOS", "linux",   "linux",
                                 "iOS",   "linux", "android", "windows"};
    QList<PanelWorld::Peer> peers;
    for (int i = 0; i < 24; ++i) {
        const int kind = i % names.size();
        peers.append(
            {QStringLiteral("k%1").arg(i),
             QStringLiteral("%1-%2").arg(names.at(kind)).arg(i / names.size() + 1),
             {QStringLiteral("100.64.0.%1").arg(i + 2), QStringLiteral("fd7a::%1").arg(i + 2)},
             i % 5 != 0,
             systems.at(kind)});
    }
    return peers;
}

const QByteArray threeProfiles = PanelWorld::profileList(
    {"a1  home-lab   jo@example.com*", "b2  acme-corp  jo@acme.example", "c3  lab-test   jo"});

// main() fills this in by position, so a new field belongs at the end with a default. Inserted
// earlier, it would shift the values of the scenes that set later fields.
struct Scene
{
    // Becomes the file name, with -light or -dark added, so it has to be unique: a second scene of
    // the same name would overwrite the first one's pictures.
    const char* name;
    bool installed;
    QByteArray status;
    QByteArray profiles;
    // Set on the controller once it has started; without a value the controller keeps whatever
    // message it has by then.
    std::optional<QString> error;
    // Which popover to open: "devices", "switchNetwork", "connect" or none.
    const char* popover = nullptr;
    // Typed into the Devices popover's filter field.
    const char* filter = nullptr;
    // Where the keyboard is: "address" as the panel opens, or "deviceLine" (the second line of
    // the open Devices popover).
    const char* focus = nullptr;
    // Nothing where the client is looked for, as on a first launch with nothing installed.
    bool clientMissing = false;
};

// The panel as a window of its own, with rounded corners and a thin border as on a desktop.
QImage framed(const QImage& panel, const QPalette& palette)
{
    // panel.size() counts device pixels. Giving the copy the same pixel ratio lets the painter
    // below work in logical units at whatever scale the panel was grabbed.
    QImage out(panel.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(panel.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on each side puts the one-unit border on whole pixels at scale 1: a 300 by
    // 200 panel gives a path from 0.5,0.5 to 299.5,199.5.
    const QRectF r =
        QRectF(QPointF(0, 0), panel.deviceIndependentSize()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 10, 10);
    painter.setClipPath(path);
    painter.drawImage(QPointF(0, 0), panel);
    // The clip edge runs along the middle of the border, so with clipping still on its outer half
    // would be cut away.
    painter.setClipping(false);
    QColor border = palette.color(QPalette::WindowText);
    border.setAlphaF(0.2);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
    return out;
}

// Each call has a world of its own, so no status, message or open popover carries over from
// another scene. The order matters: the client's output is set before start(), which reads it,
// then come the view, the popover, typing and focus, and the grab is last. False means the
// controller did not settle or the picture was not saved.
bool render(const Scene& scene, bool dark, const QString& folder)
{
    QApplication::setPalette(dark ? SchemePalette::dark() : SchemePalette::light());
    PanelWorld world;
    if (scene.installed)
        world.setInstalled();
    world.setStatus(scene.status);
    world.setProfiles(scene.profiles);
    QTemporaryDir nothingHere;
    if (scene.clientMissing)
        world.environment().applicationDir = nothingHere.path();
    if (!world.start())
        return false;
    // manager() is null until start() has made the controller, so the message cannot be set
    // together with the client's output above.
    if (scene.error)
        world.manager()->setErrorMessage(scene.error);

    MenuBarView view(world.manager());
    view.move(520, 40);
    view.show();
    QApplication::processEvents();

    // The scene gives the row's object name. When it asks for no popover, row is null and so are
    // the casts below, which skips the filter and the device line.
    PopoverRow* row =
        scene.popover ? view.findChild<PopoverRow*>(QLatin1String(scene.popover)) : nullptr;
    if (row)
        row->setPopoverPresented(true);
    QApplication::processEvents();
    if (auto* devices = qobject_cast<DevicesSubmenu*>(row); devices && scene.filter) {
        QTest::keyClicks(devices->filterField(), QLatin1String(scene.filter));
        QApplication::processEvents();
    }
    // A null focus becomes an empty string, which matches neither branch, so the focus stays where
    // the panel put it.
    const QString focus = QLatin1String(scene.focus);
    if (focus == u"address") {
        QApplication::setActiveWindow(&view);
        view.findChild<DetailValue*>(QStringLiteral("ipAddress"))
            ->setFocus(Qt::ActiveWindowFocusReason);
    } else if (auto* devices = qobject_cast<DevicesSubmenu*>(row);
               devices && focus == u"deviceLine") {
        // setFocus() takes effect only in the active window, and the list is inside the popover
        // rather than the view, so the popover is made active first.
        QApplication::setActiveWindow(devices->popover());
        devices->listView()->setFocus(Qt::TabFocusReason);
        devices->listView()->setCurrentIndex(devices->listView()->model()->index(1, 0));
    }
    QApplication::processEvents();

    const QPalette palette = QApplication::palette();
    const QImage panel = framed(view.grab().toImage(), palette);
    QImage out;
    if (row) {
        const QImage pop = row->popover()->grab().toImage();
        const QPoint offset = row->popover()->pos() - view.pos();
        // The picture has to hold both windows, and the popover may lie left of the panel or above
        // it. Take a 300 by 400 panel and a 250 by 200 popover at offset -260,50: area starts at x
        // = -260 and is 560 wide, the picture is 592 by 432, origin is 276,16, and the popover is
        // drawn at 16,66.
        const QRect area = QRect(QPoint(0, 0), view.size())
                               .united(QRect(offset, pop.deviceIndependentSize().toSize()));
        out = QImage(area.size() + QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        out.fill(dark ? QColor(0x14, 0x16, 0x1c) : QColor(0xd9, 0xde, 0xe6));
        QPainter painter(&out);
        const QPoint origin = QPoint(16, 16) - area.topLeft();
        painter.drawImage(origin, panel);
        // Drawn second, so the popover covers the panel where the two overlap.
        painter.drawImage(origin + offset, pop);
    } else {
        out = QImage(panel.size() + QSize(32, 32), QImage::Format_ARGB32_Premultiplied);
        out.fill(dark ? QColor(0x14, 0x16, 0x1c) : QColor(0xd9, 0xde, 0xe6));
        QPainter painter(&out);
        painter.drawImage(QPoint(16, 16), panel);
    }
    const QString file = folder + u'/' + QLatin1String(scene.name) +
                         (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
    if (!out.save(file))
        return false;
    std::printf("%s\n", qPrintable(file));
    return true;
}

} // namespace

// Style, font and icon theme are set before the first widget exists, so they hold for each scene.
// Without an argument the pictures go to the current folder.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The desktop's font size, to see the panel as a given desktop would show it.
    if (const double points = qEnvironmentVariable("RENDER_FONT_POINTS").toDouble(); points > 0) {
        // Reached only for a positive size: an unset variable, or text that is not a number,
        // converts to 0 and leaves the font alone.
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        QApplication::setFont(font);
    }
    // An installed desktop's icon theme (Adwaita, breeze), to see which symbols it gives.
    // The offscreen platform searches no system folder for themes.
    if (const QString theme = qEnvironmentVariable("RENDER_ICON_THEME"); !theme.isEmpty()) {
        QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(theme);
    }
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);

    const QByteArray connected = PanelWorld::connectedDocument(somePeers());
    // Empty profiles make the client print nothing for "list". Both not-installed and first-launch
    // leave the install folder unfilled, but first-launch also sets clientMissing, which points
    // applicationDir at an empty folder.
    const QList<Scene> scenes = {
        {"not-installed", false, PanelWorld::stoppedDocument(), threeProfiles, {}},
        {"needs-login", true, PanelWorld::needsLoginDocument(), threeProfiles, {}},
        {"profiles-known", true, PanelWorld::stoppedDocument(), threeProfiles, {}},
        {"no-profiles", true, PanelWorld::stoppedDocument(), {}, {}},
        {"connected", true, connected, threeProfiles, {}},
        {"connected-only-profile",
         true,
         PanelWorld::connectedDocument({}),
         PanelWorld::profileList({"a1  home-lab  jo@example.com*"}),
         {}},
        {"error", true, PanelWorld::stoppedDocument(), threeProfiles,
         QStringLiteral(
             "Response status 401: the auth key has expired or was revoked on the dashboard")},
        // Names and messages at the lengths the daemon allows: nothing may run off the edge.
        {"long-texts", true,
         PanelWorld::connectedDocument({{"k1",
                                         "a-rather-long-device-name-given-by-someone-in-accounting",
                                         {},
                                         true,
                                         "linux"}},
                                       "100.64.123.234",
                                       "workstation-of-the-infrastructure-team-in-building-seven"),
         threeProfiles,
         QStringLiteral("error: /home/someone/.local/share/corvane/developer-build/corvane-client "
                        "not found; token 3kD9xQ2mW7rT4vN8bL3pZ6yH1cF5gJ0sA4eU7iO2wR9tYq")},
        {"popover-devices", true, connected, threeProfiles, {}, "devices"},
        {"popover-devices-filtered",
         true,
         PanelWorld::connectedDocument(manyPeers()),
         threeProfiles,
         {},
         "devices",
         "lab"},
        // The daemon stopped under the app: its client cannot reach the socket.
        {"daemon-down",
         true,
         "failed to connect to local corvane daemon: dial unix /var/run/corvane.sock: connect: "
         "no such file or directory\n",
         {},
         {}},
        {"popover-devices-hostile", true,
         PanelWorld::connectedDocument(hostilePeers(), "<b>100.64.0.7</b>",
                                       "<img src=\"/dev/zero\">"),
         threeProfiles, QStringLiteral("error: <b>bold</b> &amp; <img src=\"/dev/zero\">"),
         "devices"},
        // A state word the panel does not know, with markup, longer than the header.
        {"unknown-state",
         true,
         R"({"BackendState":"<b>Upgrading</b> the daemon to a newer build, wait a moment"})",
         threeProfiles,
         {}},
        {"popover-switch", true, connected, threeProfiles, {}, "switchNetwork"},
        {"focus-address", true, connected, threeProfiles, {}, nullptr, nullptr, "address"},
        {"focus-device-line", true, connected, threeProfiles, {}, "devices", nullptr, "deviceLine"},
        {"popover-devices-no-matches",
         true,
         PanelWorld::connectedDocument(manyPeers()),
         threeProfiles,
         {},
         "devices",
         "no-such-device"},
        {"popover-connect", true, PanelWorld::stoppedDocument(), threeProfiles, {}, "connect"},
        {"first-launch", false, {}, {}, {}, nullptr, nullptr, nullptr, true},
    };
    // The first failure ends the run with exit code 1; pictures written before it stay in the
    // folder.
    for (const Scene& scene : scenes) {
        for (const bool dark : {false, true}) {
            if (!render(scene, dark, folder)) {
                std::fprintf(stderr, "could not render %s\n", scene.name);
                return 1;
            }
        }
    }
    return 0;
}
