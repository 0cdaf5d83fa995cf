// The app's windows through switches of the desktop between light and dark, on an X server of
// the test's own, with a stand-in portal on a bus of the test's own.
#include "ControllerWait.h"
#include "FakeClient.h"
#include "FakePortal.h"
#include "TestSandbox.h"
#include "XvfbServer.h"
#include "app/CorvaneApp.h"
#include "core/DaemonManager.h"
#include "platform/DesktopColorScheme.h"
#include "tray/PanelWindow.h"
#include "ui/AboutWindow.h"
#include "ui/AuthKeyView.h"
#include "ui/AuthKeyWindow.h"
#include "ui/MenuBarView.h"
#include "ui/Popover.h"
#include "ui/SchemePalette.h"
#include "ui/TextStyles.h"
#include "ui/UpdateDialog.h"
#include "ui/UpdateDialogSeam.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Scheme = DesktopColorScheme::Scheme;

namespace {

std::string g_display;
// For what crosses the bus and the X server: generous, on a loaded machine.
constexpr int timeout = 20000;

const QByteArray connectedStatus =
    R"({"BackendState":"Running","Self":{"HostName":"workstation","MeshIPs":["100.64.0.7"],)"
    R"("Online":true},"Peer":{"nodekey:1":{"HostName":"build-box","DNSName":"build-box.",)"
    R"("MeshIPs":["100.64.0.12"],"Online":true,"OS":"linux"}}})";

// The colour that covers most of a window as the X server shows it.
QColor mostOf(QWidget* window)
{
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            ++counts[shot.pixel(x, y)];
    QRgb most = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best)
            std::tie(most, best) = std::pair(it.key(), it.value());
    return QColor(most);
}

// Records the palette of every message box as it is shown.
class BoxPalettes : public QObject
{
public:
    QList<QPalette> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            shown.append(static_cast<QWidget*>(watched)->palette());
        return false;
    }
};

} // namespace

class TestSchemeSwitch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void everyWindowFollowsEverySwitch_data();
    void everyWindowFollowsEverySwitch();

private:
    void openWindows();
    void openPanel();
    void openPopover();
    void closeWindows();
    // The windows that are open, by name.
    QList<std::pair<QString, QWidget*>> openedWindows() const;
    // Empty when every open window shows the scheme, else what does not.
    QString mismatch(bool dark, const QStringList& names) const;
    // The panel and its popover as the X server shows them, to look at.
    void saveShot(const QString& name) const;

    QPalette m_qtPalette;
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakeClient> m_client;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<DesktopColorScheme> m_reader;
    std::unique_ptr<CorvaneApp> m_app;
};

void TestSchemeSwitch::initTestCase()
{
    // Qt's own palette on a desktop without a theme: light.
    m_qtPalette = QApplication::palette();
    QVERIFY(!TextStyles::isDark(m_qtPalette));
}

void TestSchemeSwitch::init()
{
    m_sandbox = std::make_unique<TestSandbox>();
    m_client = std::make_unique<FakeClient>(*m_sandbox);
    m_client->setOutput(u"status"_s, connectedStatus);
    m_runtime = std::make_unique<QTemporaryDir>();
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->start());
    m_portal = std::make_unique<FakePortal>();
}

void TestSchemeSwitch::cleanup()
{
    closeWindows();
    m_app.reset();
    m_reader.reset();
    m_portal.reset();
    m_bus.reset();
    m_runtime.reset();
    m_client.reset();
    m_sandbox.reset();
    QApplication::setPalette(QPalette());
}

void TestSchemeSwitch::openWindows()
{
    // The other windows first: a window of ours that opens closes the panel.
    AuthKeyWindow::show(m_app->daemon());
    QWidget* form = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<AuthKeyView*>(window) && window->isVisible())
            form = window;
    QVERIFY(form);
    form->move(900, 20);
    QMessageBox* about = AboutWindow::show(u"https://corvane.example"_s);
    about->move(900, 500);
    openPanel();
    // Last: a popup closes when another window takes the focus.
    openPopover();
    for (const auto& [name, window] : openedWindows())
        QVERIFY2(QTest::qWaitForWindowExposed(window), qPrintable(name));
}

void TestSchemeSwitch::openPanel()
{
    PanelWindow* panel = m_app->shell()->panel();
    panel->showAt({20, 20});
    QVERIFY(QTest::qWaitForWindowExposed(panel));
}

void TestSchemeSwitch::openPopover()
{
    auto* view = m_app->shell()->panel()->findChild<MenuBarView*>();
    QVERIFY(view);
    view->openDevicesPopover();
    QTRY_VERIFY(qobject_cast<Popover*>(QApplication::activePopupWidget()));
}

void TestSchemeSwitch::closeWindows()
{
    if (!m_app)
        return;
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    m_app->shell()->contextMenu()->close();
    m_app->shell()->panel()->hide();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<AuthKeyView*>(window) || qobject_cast<QMessageBox*>(window))
            window->close();
    QTRY_VERIFY(openedWindows().isEmpty());
}

QList<std::pair<QString, QWidget*>> TestSchemeSwitch::openedWindows() const
{
    QList<std::pair<QString, QWidget*>> open;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        if (qobject_cast<PanelWindow*>(window))
            open.append({u"panel"_s, window});
        else if (qobject_cast<Popover*>(window))
            open.append({u"popover"_s, window});
        else if (qobject_cast<AuthKeyView*>(window))
            open.append({u"auth key window"_s, window});
        else if (qobject_cast<QMessageBox*>(window))
            open.append({u"about box"_s, window});
        else if (qobject_cast<QMenu*>(window))
            open.append({u"menu"_s, window});
    }
    return open;
}

QString TestSchemeSwitch::mismatch(bool dark, const QStringList& names) const
{
    const QColor window = (dark ? SchemePalette::dark() : m_qtPalette).color(QPalette::Window);
    const auto open = openedWindows();
    QStringList openNames;
    for (const auto& opened : open)
        openNames.append(opened.first);
    openNames.sort();
    if (openNames != names)
        return u"open: "_s + openNames.join(u", "_s);
    for (const auto& [name, widget] : open) {
        const QPalette& palette = widget->palette();
        if (palette.color(QPalette::Window) != window)
            return u"%1's palette has %2"_s.arg(name, palette.color(QPalette::Window).name());
        // What the X server shows: a menu fills with its own shade of the palette.
        const QColor shown = mostOf(widget);
        const bool matches = qobject_cast<QMenu*>(widget) ? TextStyles::isDark(palette) == dark &&
                                                                (shown.lightness() < 128) == dark
                                                          : shown == window;
        if (!matches)
            return u"%1 shows %2"_s.arg(name, shown.name());
    }
    return {};
}

void TestSchemeSwitch::saveShot(const QString& name) const
{
    const QString folder = QStringLiteral(CORVANE_SCHEME_SHOTS);
    QDir().mkpath(folder);
    QString row = QString::fromUtf8(QTest::currentDataTag());
    row.replace(u' ', u'-').remove(u',');
    const QRect area = m_app->shell()->panel()->frameGeometry().united(
        QApplication::activePopupWidget()->frameGeometry());
    QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .save(u"%1/%2-%3.png"_s.arg(folder, row, name));
}

void TestSchemeSwitch::everyWindowFollowsEverySwitch_data()
{
    QTest::addColumn<bool>("portalFirst");
    QTest::addColumn<bool>("windowsOpen");
    QTest::addColumn<bool>("olderPortal");
    QTest::addColumn<uint>("initial");

    // Each row is the first in the process when run alone, and the first is always: a
    // subscription that depends on a type Qt has seen by name before fails there.
    QTest::addRow("portal first, windows open") << true << true << false << 2u;
    QTest::addRow("portal first, windows opened after each switch") << true << false << false << 2u;
    QTest::addRow("portal later, windows open") << false << true << false << 2u;
    QTest::addRow("portal later, windows opened after each switch")
        << false << false << false << 2u;
    QTest::addRow("older portal, started dark, windows open") << true << true << true << 1u;
    QTest::addRow("older portal, started dark, windows opened after each switch")
        << true << false << true << 1u;
}

void TestSchemeSwitch::everyWindowFollowsEverySwitch()
{
    QFETCH(bool, portalFirst);
    QFETCH(bool, windowsOpen);
    QFETCH(bool, olderPortal);
    QFETCH(uint, initial);
    m_portal->value = initial;
    m_portal->readOne = !olderPortal;
    if (portalFirst)
        QVERIFY(m_portal->publish(m_bus->address()));

    m_reader = std::make_unique<DesktopColorScheme>(m_bus->address());
    QSignalSpy readFinished(m_reader.get(), &DesktopColorScheme::readFinished);
    CorvaneApp::Options options;
    options.environment = m_sandbox->environment();
    options.environment.timings.pollInterval = 3600s;
    options.instanceFolder = m_runtime->path();
    // No tray on this display, and no stand-in window either: the test opens the panel.
    options.trayTimings.hostWait = 3600s;
    options.hostWatcher = new TrayHostWatcher({false, false, 3600s}, this);
    options.colorScheme = m_reader.get();
    m_app = std::make_unique<CorvaneApp>(std::move(options));
    QVERIFY(m_app->start());
    QVERIFY(ControllerWait::settled(*m_app->daemon()));
    QTRY_VERIFY(m_app->daemon()->isConnected());
    QTRY_COMPARE(readFinished.count(), 1);
    if (!portalFirst)
        QVERIFY(m_portal->publish(m_bus->address()));
    const auto expected = [](uint value) { return Scheme(value); };
    QTRY_COMPARE_WITH_TIMEOUT(m_reader->scheme(), expected(initial), timeout);

    BoxPalettes boxes;
    qApp->installEventFilter(&boxes);
    UpdateDialogSeam seam;
    if (windowsOpen)
        openWindows();
    const uint other = initial == 1u ? 2u : 1u;
    const QList<uint> steps{initial, other, initial, other, initial};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const uint value = steps[i];
        const bool dark = value == 1u;
        if (i > 0) {
            if (!windowsOpen)
                closeWindows();
            m_portal->change(value);
            // Open windows show it when it has come; later ones need it there first.
            if (!windowsOpen) {
                QTRY_COMPARE_WITH_TIMEOUT(m_reader->scheme(), expected(value), timeout);
                openWindows();
            }
        } else if (!windowsOpen) {
            openWindows();
        }
        const QString step = u"step %1 (%2)"_s.arg(i).arg(dark ? u"dark"_s : u"light"_s);
        const QStringList windows{u"about box"_s, u"auth key window"_s, u"panel"_s, u"popover"_s};
        QTRY_VERIFY2_WITH_TIMEOUT(mismatch(dark, windows).isEmpty(),
                                  qPrintable(step + u": "_s + mismatch(dark, windows)), timeout);
        saveShot(u"%1-%2"_s.arg(i).arg(dark ? u"dark"_s : u"light"_s));

        // The menu in the popover's place, and the update check's box, which opens only
        // after a switch.
        QApplication::activePopupWidget()->close();
        QMenu* menu = m_app->shell()->contextMenu();
        menu->popup({20, 600});
        const QStringList withMenu{u"about box"_s, u"auth key window"_s, u"menu"_s, u"panel"_s};
        QTRY_VERIFY2_WITH_TIMEOUT(mismatch(dark, withMenu).isEmpty(),
                                  qPrintable(step + u": "_s + mismatch(dark, withMenu)), timeout);
        menu->close();
        boxes.shown.clear();
        UpdateDialog::show(UpdateCheck::UpToDate{u"1.0"_s});
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(TextStyles::isDark(boxes.shown.constFirst()) == dark, qPrintable(step));
        if (windowsOpen) {
            // The box closed the panel as it opened.
            openPanel();
            openPopover();
        }
    }
}

int main(int argc, char* argv[])
{
    XvfbServer server("1280x800x24");
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    g_display = server.display();
    // Never the user's display, session bus, theme or style.
    qputenv("DISPLAY", QByteArray::fromStdString(g_display));
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    for (const char* name : {"XAUTHORITY", "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME",
                             "QT_STYLE_OVERRIDE", "DESKTOP_SESSION"})
        qunsetenv(name);
    QApplication app(argc, argv);
    TestSchemeSwitch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_schemeswitch.moc"
