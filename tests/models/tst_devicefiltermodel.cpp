/*
 * Checks the text filter that sits on top of the device list model: which devices a query leaves
 * visible, and that the result stays right when the source list changes under an active query.
 * Each test fills a DeviceListModel, wraps it in a DeviceFilterModel, sets a query and reads the
 * visible ids back through the filter. The source model is declared before the filter, so it
 * outlives it. An item model tester watches the filter in the small tests and fails them on
 * inconsistent signals or indexes.
 */
#include "models/DeviceFilterModel.h"
#include "models/DeviceListModel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

DeviceInfo device(const QString& key, const QString& host, const QString& dns,
                  const QStringList& ips, const QString& os)
{
    DeviceInfo d;
    d.nodeKey = key;
    d.hostName = host;
    d.dnsName = dns;
    d.meshIPs = ips;
    d.os = os;
    return d;
}

// Four devices chosen so that a query can hit one field alone: "c" and "d" have no DNS name, "d"
// has no address either, and only "a" and "c" have a second address.
QList<DeviceInfo> network()
{
    return {
        device(u"a"_s, u"build-server"_s, u"ci.acme.example."_s, {u"100.64.0.1"_s, u"fd7a::1"_s},
               u"linux"_s),
        device(u"b"_s, u"Jo's MacBook"_s, u"jos-macbook.acme.example."_s, {u"100.64.0.2"_s},
               u"macOS"_s),
        device(u"c"_s, u"printer"_s, {}, {u"100.64.1.20"_s, u"fd7a::beef"_s}, u"linux"_s),
        device(u"d"_s, u"ÄRZTE-pc"_s, {}, {}, u"windows"_s),
    };
}

// Reads ids through the filter's own rows, so both the selection and the order of the visible rows
// are compared.
QStringList shownIds(const DeviceFilterModel& filter)
{
    QStringList ids;
    for (int row = 0; row < filter.rowCount(); ++row)
        ids << filter.index(row, 0).data(DeviceListModel::IdRole).toString();
    return ids;
}

} // namespace

class TestDeviceFilterModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void matchesAnyShownField_data();
    void matchesAnyShownField();
    void followsNewListsWhileFiltered();
    void filtersTenThousandDevices();
};

void TestDeviceFilterModel::matchesAnyShownField_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("ids");
    QTest::addRow("empty shows all") << QString() << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::addRow("blank shows all") << u"  "_s << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QTest::addRow("name, any case") << u"MACBOOK"_s << QStringList{u"b"_s};
    // The host name holds a capital Ä and the query a small one, so folding only ASCII letters
    // would miss it.
    QTest::addRow("name beyond ASCII") << u"ärzte"_s << QStringList{u"d"_s};
    QTest::addRow("DNS name only") << u"ci.acme"_s << QStringList{u"a"_s};
    QTest::addRow("DNS domain") << u"acme.example"_s << QStringList{u"a"_s, u"b"_s};
    QTest::addRow("first address") << u"100.64.0.2"_s << QStringList{u"b"_s};
    // Upper case in the query and a match in the second address: neither a case-sensitive search
    // nor one of the first address alone finds it.
    QTest::addRow("second address") << u"FD7A::BEEF"_s << QStringList{u"c"_s};
    QTest::addRow("address prefix") << u"100.64.0."_s << QStringList{u"a"_s, u"b"_s};
    QTest::addRow("system") << u"linux"_s << QStringList{u"a"_s, u"c"_s};
    QTest::addRow("surrounding spaces") << u" printer "_s << QStringList{u"c"_s};
    QTest::addRow("apostrophe") << u"jo's"_s << QStringList{u"b"_s};
    QTest::addRow("nothing") << u"zzz"_s << QStringList{};
    QTest::addRow("markup is text") << u"<b>"_s << QStringList{};
}

void TestDeviceFilterModel::matchesAnyShownField()
{
    QFETCH(QString, query);
    QFETCH(QStringList, ids);
    DeviceListModel devices;
    devices.setDevices(network());
    DeviceFilterModel filter(&devices);
    // Attached before the query is set, so the row changes caused by filtering and by clearing the
    // query are checked as well.
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.setQuery(query);
    QCOMPARE(shownIds(filter), ids);
    filter.setQuery({});
    QCOMPARE(filter.rowCount(), 4);
}

void TestDeviceFilterModel::followsNewListsWhileFiltered()
{
    DeviceListModel devices;
    devices.setDevices(network());
    DeviceFilterModel filter(&devices);
    QAbstractItemModelTester tester(&filter,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    filter.setQuery(u"linux"_s);
    QCOMPARE(shownIds(filter), QStringList({u"a"_s, u"c"_s}));

    // A poll: the printer changes system, a new Linux device joins, the build server leaves.
    QList<DeviceInfo> next = network();
    // Removing the first device shifts the rest, so next[1] below is the printer "c", no longer
    // "b".
    next.removeFirst();
    next[1].os = u"freebsd"_s;
    next.append(device(u"e"_s, u"nas"_s, {}, {u"100.64.2.1"_s}, u"Linux"_s));
    devices.setDevices(next);
    // "c" must leave because a field of a kept row changed, and "e" must enter although its system
    // is written "Linux" and the query "linux".
    QCOMPARE(shownIds(filter), QStringList({u"e"_s}));
}

void TestDeviceFilterModel::filtersTenThousandDevices()
{
    QList<DeviceInfo> many;
    // Addresses stay unique and within range: i / 250 runs from 0 to 39 and i % 250 from 0 to 249,
    // so device 9999 gets 100.64.39.249. Even numbers get macOS, which makes exactly 5000 matches.
    for (int i = 0; i < 10000; ++i)
        many.append(device(u"k%1"_s.arg(i), u"device-%1"_s.arg(i), {},
                           {u"100.64.%1.%2"_s.arg(i / 250).arg(i % 250)},
                           i % 2 ? u"linux"_s : u"macOS"_s));
    DeviceListModel devices;
    devices.setDevices(many);
    DeviceFilterModel filter(&devices);
    filter.setQuery(u"macos"_s);
    QCOMPARE(filter.rowCount(), 5000);
    // A new query starts again from all devices instead of narrowing the last result: 99 is odd
    // and so was hidden by "macos".
    filter.setQuery(u"device-99"_s); // 99, 990-999, 9900-9999
    QCOMPARE(filter.rowCount(), 1 + 10 + 100);
    filter.setQuery(u"100.64.39.249"_s);
    QCOMPARE(shownIds(filter), QStringList({u"k9999"_s}));
}

QTEST_GUILESS_MAIN(TestDeviceFilterModel)
#include "tst_devicefiltermodel.moc"
