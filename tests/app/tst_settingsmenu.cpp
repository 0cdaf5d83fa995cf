// The app's settings in the tray's menu: check marks that follow what is stored, the autostart
// entry that "Start at Login" writes, and the About box.
#include "PanelWorld.h"
#include "app/AutostartEntry.h"
#include "app/SettingsMenu.h"
#include "tray/TrayMenu.h"
#include "ui/AboutWindow.h"
#include "ui/PanelActions.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TrayMenuModel::Entry;

class TestSettingsMenu : public QObject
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

void TestSettingsMenu::init()
{
    m_world = std::make_unique<PanelWorld>();
    QVERIFY(m_world->start());
    m_actions = std::make_unique<PanelActions>(m_world->manager());
    m_menu = std::make_unique<TrayMenu>(m_world->manager(), m_actions.get());
    m_config = std::make_unique<QTemporaryDir>();
    m_notifications = true;
}

void TestSettingsMenu::cleanup()
{
    m_menu.reset();
    m_actions.reset();
    m_world.reset();
    m_config.reset();
}

const Entry* TestSettingsMenu::entry(const QString& key)
{
    QTest::qWait(0); // the menu applies changes on the next turn of the event loop
    QCoreApplication::processEvents();
    return TrayMenuModel::find(m_menu->entries(), key);
}

void TestSettingsMenu::checkItemsFollowWhatIsStored()
{
    const AutostartEntry autostart(m_config->path());
    SettingsMenu settings(
        m_menu.get(), autostart, u"/usr/bin/corvane-network"_s,
        {[this] { return m_notifications; }, [this](bool on) { m_notifications = on; }},
        u"https://www.corvane.example"_s);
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

void TestSettingsMenu::startAtLoginThatCannotBeStoredStaysOff()
{
    // The config folder is a file: the entry cannot be written.
    const QString blocked = m_config->filePath(u"config"_s);
    QFile(blocked).open(QIODevice::WriteOnly);
    SettingsMenu settings(m_menu.get(), AutostartEntry(blocked), u"/usr/bin/corvane-network"_s, {},
                          u"https://www.corvane.example"_s);
    QSignalSpy failed(&settings, &SettingsMenu::failed);
    QTRY_VERIFY(entry(u"start-at-login"_s));
    m_menu->trigger(u"start-at-login"_s);
    QCOMPARE(failed.count(), 1);
    QVERIFY(!failed.first().first().toString().isEmpty());
    QVERIFY(!entry(u"start-at-login"_s)->checked);
}

void TestSettingsMenu::aboutShowsTheVersionsOnce()
{
    QCoreApplication::setApplicationVersion(u"1.2.3"_s);
    SettingsMenu settings(m_menu.get(), AutostartEntry(m_config->path()), {}, {},
                          u"https://www.corvane.example"_s);
    QTRY_VERIFY(entry(u"about"_s));
    m_menu->trigger(u"about"_s);
    QMessageBox* box = AboutWindow::show(u"https://www.corvane.example"_s);
    QVERIFY(box && box->isVisible());
    QCOMPARE(box->windowTitle(), u"About Corvane Network"_s);
    QVERIFY(box->informativeText().contains(u"Version 1.2.3"_s));
    QVERIFY(box->informativeText().contains(QString::fromLatin1(qVersion())));
    QVERIFY(box->informativeText().contains(u"https://www.corvane.example"_s));
    // A second choice raises the same box rather than opening another.
    m_menu->trigger(u"about"_s);
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        boxes += qobject_cast<QMessageBox*>(widget) && widget->isVisible();
    QCOMPARE(boxes, 1);
    box->close();
}

QTEST_MAIN(TestSettingsMenu)
#include "tst_settingsmenu.moc"
