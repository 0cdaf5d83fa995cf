// The app's settings in the tray's menu: check marks that follow what is stored, the autostart
// entry that "Start at Login" writes; and the About box the menu opens in the app.
#include "PanelWorld.h"
#include "app/AppSettings.h"
#include "app/AutostartEntry.h"
#include "app/CorvaneApp.h"
#include "tray/TrayMenu.h"
#include "ui/PanelActions.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace
using TrayMenuModel::Entry;

class TestAppSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void checkItemsFollowWhatIsStored();
    void startAtLoginThatCannotBeStoredStaysOff();
    void aboutShowsTheVersionsOnce();

private:
    // The entry of that key once the menu has applied the last change.
    const Entry* entry(const QString& key);

    std::unique_ptr<PanelWorld> m_world;
    std::unique_ptr<PanelActions> m_actions;
    std::unique_ptr<TrayMenu> m_menu;
    std::unique_ptr<QTemporaryDir> m_config;
    bool m_notifications = true;
};

void TestAppSettings::init()
{
    m_world = std::make_unique<PanelWorld>();
    QVERIFY(m_world->start());
    m_actions = std::make_unique<PanelActions>(m_world->manager());
    m_menu = std::make_unique<TrayMenu>(m_world->manager(), m_actions.get());
    m_config = std::make_unique<QTemporaryDir>();
    m_notifications = true;
}

void TestAppSettings::cleanup()
{
    m_menu.reset();
    m_actions.reset();
    m_world.reset();
    m_config.reset();
}

const Entry* TestAppSettings::entry(const QString& key)
{
    QTest::qWait(0); // the menu applies changes on the next turn of the event loop
    QCoreApplication::processEvents();
    return TrayMenuModel::find(m_menu->entries(), key);
}

void TestAppSettings::checkItemsFollowWhatIsStored()
{
    const AutostartEntry autostart(m_config->path());
    AppSettings settings(
        m_menu.get(), autostart, u"/usr/bin/corvane-network"_s,
        {[this] { return m_notifications; }, [this](bool on) { m_notifications = on; }});
    QTRY_VERIFY(entry(u"start-at-login"_s));
    QVERIFY(entry(u"start-at-login"_s)->checkable);
    QVERIFY(!entry(u"start-at-login"_s)->checked);
    QVERIFY(entry(u"notifications"_s)->checked);
    QCOMPARE(entry(u"about"_s)->label, u"About Corvane Network"_s);
    // The settings come after the panel's commands, before the shell's own lines.
    QStringList keys;
    for (const Entry& e : m_menu->entries())
        keys << e.key;
    QVERIFY(keys.indexOf(u"website"_s) < keys.indexOf(u"start-at-login"_s));
    QVERIFY(keys.indexOf(u"about"_s) < keys.indexOf(u"quit"_s));

    m_menu->trigger(u"start-at-login"_s);
    QVERIFY(autostart.isEnabled());
    QFile file(autostart.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             AutostartEntry::contents(u"/usr/bin/corvane-network"_s));
    QVERIFY(entry(u"start-at-login"_s)->checked);

    m_menu->trigger(u"start-at-login"_s);
    QVERIFY(!QFile::exists(autostart.filePath()));
    QVERIFY(!entry(u"start-at-login"_s)->checked);

    m_menu->trigger(u"notifications"_s);
    QVERIFY(!m_notifications);
    QVERIFY(!entry(u"notifications"_s)->checked);

    // A change made from outside (--autostart on in another process) shows once read again.
    QVERIFY(autostart.enable(u"/usr/bin/corvane-network"_s).isEmpty());
    settings.refresh();
    QVERIFY(entry(u"start-at-login"_s)->checked);
}

void TestAppSettings::startAtLoginThatCannotBeStoredStaysOff()
{
    // The config folder is a file: the entry cannot be written.
    const QString blocked = m_config->filePath(u"config"_s);
    QFile(blocked).open(QIODevice::WriteOnly);
    AppSettings settings(m_menu.get(), AutostartEntry(blocked), u"/usr/bin/corvane-network"_s, {});
    QSignalSpy failed(&settings, &AppSettings::startAtLoginFailed);
    QTRY_VERIFY(entry(u"start-at-login"_s));
    m_menu->trigger(u"start-at-login"_s);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(0).toBool(), true);
    QVERIFY(!failed.first().at(1).toString().isEmpty());
    QVERIFY(!entry(u"start-at-login"_s)->checked);
}

// Through the app's own wiring: the tray menu's About line opens the box, whose website is a
// link that opens it.
void TestAppSettings::aboutShowsTheVersionsOnce()
{
    QCoreApplication::setApplicationVersion(u"1.2.3"_s);
    // The app's autostart entry goes under the test's own config folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    TrayHostWatcher noHost(TrayHostWatcher::Options{false, false, 500ms});
    QTemporaryDir runtime;
    CorvaneApp::Options options;
    options.environment = m_world->environment();
    options.trayTimings.hostWait = 50ms;
    options.instanceFolder = runtime.path();
    options.panelFactory = [](DaemonManager*) { return new QLabel(u"menu"_s); };
    options.hostWatcher = &noHost;
    CorvaneApp app(std::move(options));
    QVERIFY(app.start());
    TrayMenu* menu = app.shell()->trayMenu();
    QTRY_VERIFY(TrayMenuModel::find(menu->entries(), u"about"_s));
    const auto openBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                boxes.append(box);
        }
        return boxes;
    };
    QVERIFY(openBoxes().isEmpty());

    menu->trigger(u"about"_s);
    QTRY_COMPARE(openBoxes().size(), 1);
    QMessageBox* box = openBoxes().first();
    QCOMPARE(box->windowTitle(), u"About Corvane Network"_s);
    QVERIFY(box->informativeText().contains(u"Version 1.2.3"_s));
    QVERIFY(box->informativeText().contains(QString::fromLatin1(qVersion())));

    const QString website = PanelActions::defaultWebsiteAddress();
    auto* details = box->findChild<QLabel*>(u"qt_msgbox_informativelabel"_s);
    QVERIFY(details);
    QVERIFY(details->text().contains(u"<a href=\""_s + website + u"\">"_s));
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(u"https"_s, &recorder, "open");
    details->setFocus();
    QTest::keyClick(details, Qt::Key_Tab);
    QTest::keyClick(details, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl(website)});

    // A second choice raises the same box rather than opening another.
    menu->trigger(u"about"_s);
    QCOMPARE(openBoxes().size(), 1);
    box->close();
}

QTEST_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
