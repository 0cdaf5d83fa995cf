/*
 * Checks how the device list model turns one list into the next: with fine-grained signals where
 * the ids are unique, with a reset where they repeat, and with no signal at all when nothing
 * changed. The tests feed setDevices with lists made from short key strings, then read the rows
 * back through the model's roles. Signal spies count what was emitted, and the model must share
 * the storage of the list it was given. Spies are attached after the starting list is set wherever
 * its own signals must not count.
 */
#include "models/DeviceListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

DeviceInfo device(const QString& key, const QString& name = {}, bool online = true)
{
    DeviceInfo d;
    d.nodeKey = key;
    d.hostName = name.isEmpty() ? key : name;
    d.meshIPs = {u"100.64.0."_s + QString::number(key.size())};
    d.online = online;
    d.os = u"linux"_s;
    return d;
}

// "a b c" is three devices named after their keys.
QList<DeviceInfo> devices(const QString& keys)
{
    // Empty parts are skipped, so the step "" gives an empty list and not one device with an empty
    // key.
    QList<DeviceInfo> result;
    for (const QString& key : keys.split(u' ', Qt::SkipEmptyParts))
        result.append(device(key));
    return result;
}

// Goes through index and data as a view would, so it also covers the row count and the id role,
// not just the stored list.
QStringList ids(const DeviceListModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row).data(DeviceListModel::IdRole).toString());
    return result;
}

} // namespace

// The device list model: a new list lands as moves, inserts, removals and changes, and the
// item model tester sees a consistent model at every step.
class TestDeviceListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsASequenceOfLists_data();
    void followsASequenceOfLists();
    void sameListEmitsNothing();
    void renameChangesOnlyItsRow();
    void persistentIndexFollowsItsDevice();
    void rolesShowTheFirstAddress();
};

void TestDeviceListModel::followsASequenceOfLists_data()
{
    QTest::addColumn<QStringList>("steps");
    // Whether the model may fall back to a reset, which makes views drop their selection and
    // persistent indexes.
    QTest::addColumn<bool>("resets");
    QTest::addRow("added at the ends and in between")
        << QStringList{u"b d"_s, u"a b c d e"_s} << false;
    // Going to "a d" takes out two separate runs, "b c" and "e f"; the last step then empties the
    // model.
    QTest::addRow("removed runs") << QStringList{u"a b c d e f"_s, u"a d"_s, u""_s} << false;
    QTest::addRow("reordered") << QStringList{u"a b c d"_s, u"d c b a"_s, u"b a d c"_s} << false;
    QTest::addRow("all at once") << QStringList{u"a b c d"_s, u"e c a x"_s, u"x y"_s, u"y"_s}
                                 << false;
    QTest::addRow("from and to empty") << QStringList{u""_s, u"a b"_s, u""_s} << false;
    // Two rows with the id "a" cannot be told apart by id, so here a reset is expected.
    QTest::addRow("duplicate ids") << QStringList{u"a b"_s, u"a a b"_s, u"b"_s} << true;
}

void TestDeviceListModel::followsASequenceOfLists()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, resets);
    DeviceListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    for (const QString& step : steps) {
        // Kept in a variable because the sharing check below needs the very list that was passed
        // in; devices(step) builds a separate one with equal contents.
        const QList<DeviceInfo> list = devices(step);
        model.setDevices(list);
        QCOMPARE(ids(model), step.split(u' ', Qt::SkipEmptyParts));
        QCOMPARE(model.devices(), devices(step));
        // A copy of its own would keep a second set of every device alive.
        QVERIFY(model.devices().isSharedWith(list));
    }
    // A row that expects a reset needs at least one over all its steps; the other rows allow none,
    // not even for the first fill.
    QCOMPARE(reset.count() > 0, resets);
}

void TestDeviceListModel::sameListEmitsNothing()
{
    DeviceListModel model;
    model.setDevices(devices(u"a b c"_s));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    for (int i = 0; i < 3; ++i) {
        // Built anew each time, so it is equal to the model's list but not shared with it. The
        // model has to take over the new storage even though it has nothing to announce.
        const QList<DeviceInfo> list = devices(u"a b c"_s);
        model.setDevices(list);
        QVERIFY(model.devices().isSharedWith(list));
    }
    QCOMPARE(changed.count() + layout.count() + inserted.count() + removed.count() + reset.count(),
             0);
}

void TestDeviceListModel::renameChangesOnlyItsRow()
{
    DeviceListModel model;
    model.setDevices(devices(u"a b c"_s));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Two fields of one device change, yet a single dataChanged is expected, with row 1 as both
    // its first and its last row.
    QList<DeviceInfo> next = devices(u"a b c"_s);
    next[1].hostName = u"renamed"_s;
    next[1].online = false;
    model.setDevices(next);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(model.index(1).data().toString(), u"renamed"_s);
    QCOMPARE(model.index(1).data(DeviceListModel::OnlineRole).toBool(), false);
}

void TestDeviceListModel::persistentIndexFollowsItsDevice()
{
    // What keeps a view's scroll position and current line across a reordered poll.
    DeviceListModel model;
    model.setDevices(devices(u"a b c d"_s));
    // "c" moves from row 2 to row 0 while "b" leaves and "x" joins. Removing "c" and inserting it
    // again would show the same rows but leave this index invalid.
    const QPersistentModelIndex c = model.index(2);
    model.setDevices(devices(u"c x a d"_s));
    QVERIFY(c.isValid());
    QCOMPARE(c.row(), 0);
    QCOMPARE(c.data(DeviceListModel::IdRole).toString(), u"c"_s);
}

void TestDeviceListModel::rolesShowTheFirstAddress()
{
    DeviceInfo three = device(u"k1"_s, u"box"_s, false);
    three.meshIPs = {u"100.64.0.1"_s, u"fd7a::1"_s, u"10.0.0.1"_s};
    three.os = u"windows"_s;
    DeviceInfo none = device(u"k2"_s, u"bare"_s);
    // The helper fills in an address and a system, so both are cleared to get a device with
    // nothing but a name and its online state.
    none.meshIPs.clear();
    none.os.clear();
    DeviceListModel model;
    model.setDevices({three, none});
    QCOMPARE(model.index(0).data().toString(), u"box"_s);
    QCOMPARE(model.index(0).data(DeviceListModel::AddressRole).toString(), u"100.64.0.1"_s);
    QCOMPARE(model.index(0).data(DeviceListModel::OsRole).toString(), u"windows"_s);
    QCOMPARE(model.index(0).data(DeviceListModel::OnlineRole).toBool(), false);
    // A device without addresses must give an empty text; taking the first element of the empty
    // list unchecked would be out of bounds.
    QCOMPARE(model.index(1).data(DeviceListModel::AddressRole).toString(), QString());
    QCOMPARE(model.index(1).data(DeviceListModel::OsRole).toString(), QString());
    // A screen reader hears what the line shows beside the name.
    QCOMPARE(model.index(0).data(Qt::AccessibleDescriptionRole).toString(),
             u"100.64.0.1, windows, Offline"_s);
    // Empty parts are left out together with their separators, so only the online state remains,
    // with no leading commas.
    QCOMPARE(model.index(1).data(Qt::AccessibleDescriptionRole).toString(), u"Online"_s);
}

// Runs on a QCoreApplication without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestDeviceListModel)
#include "tst_devicelistmodel.moc"
