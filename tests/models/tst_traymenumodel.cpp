/*
 * Builds the tray menu for networks of different sizes and checks its devices submenu: the count
 * in the title, the fixed lines at the top and the shortened list below. Each table row gives the
 * number of devices and how many of them may be listed.
 */
#include "models/TrayMenuModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The native menu's Devices submenu. Some shells show a submenu inline without scrolling, so
// "All Devices..." must come before the device lines, and those stay few.
class TestTrayMenuModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void devicesSubmenu_data();
    void devicesSubmenu();
};

void TestTrayMenuModel::devicesSubmenu_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("listed");

    QTest::addRow("one") << 1 << 1;
    QTest::addRow("a few") << 3 << 3;
    // This row and the next stand on both sides of the limit and follow the constant if it
    // changes.
    QTest::addRow("as many as listed")
        << TrayMenuModel::maximumDevices << TrayMenuModel::maximumDevices;
    QTest::addRow("one more") << TrayMenuModel::maximumDevices + 1 << TrayMenuModel::maximumDevices;
    // Holds as long as the limit is not above 60.
    QTest::addRow("a large network") << 60 << TrayMenuModel::maximumDevices;
}

void TestTrayMenuModel::devicesSubmenu()
{
    QFETCH(int, devices);
    QFETCH(int, listed);

    TrayMenuModel::State state;
    state.isConnected = true;
    state.statusLabel = u"Connected"_s;
    for (int i = 0; i < devices; ++i)
        state.devices.append({u"key%1"_s.arg(i), u"host%1"_s.arg(i), {}, {}, true, {}});
    const QList<TrayMenuModel::Entry> entries = TrayMenuModel::entries(state);
    const TrayMenuModel::Entry* submenu = TrayMenuModel::find(entries, u"devices"_s);
    QVERIFY(submenu);
    // The title counts all devices, also those the list leaves out.
    QCOMPARE(submenu->label, u"Devices (%1)"_s.arg(devices));

    const QList<TrayMenuModel::Entry>& lines = submenu->children;
    // Makes sure that the fixed lines exist before at() reads them, as at() asserts on a bad
    // index.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.at(0).label, u"All Devices..."_s);
    QCOMPARE(lines.at(0).command, TrayMenuModel::Command::AllDevices);
    QCOMPARE(lines.at(1).kind, TrayMenuModel::Entry::Kind::Separator);
    // The devices in the daemon's order, the first ones only.
    QStringList shown;
    // Takes everything after the two fixed lines, so an extra entry at the end would fail the
    // comparison too.
    for (const TrayMenuModel::Entry& line : lines.mid(2))
        shown << line.label;
    QStringList expected;
    for (int i = 0; i < listed; ++i)
        expected << u"host%1"_s.arg(i);
    QCOMPARE(shown, expected);
}

QTEST_GUILESS_MAIN(TestTrayMenuModel)
#include "tst_traymenumodel.moc"
