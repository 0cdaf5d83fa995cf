/*
 * Checks how DeviceInfo picks a display name, converts to and from JSON, and tells devices apart.
 * The name and missing-key cases are data tables run through one short function each, while the
 * round trip and the identity check use fixed values. Nothing is shared between tests.
 */
#include "core/status/DeviceInfo.h"

#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDeviceInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayName_data();
    void displayName();
    void jsonRoundTrip();
    void jsonMissingKeys_data();
    void jsonMissingKeys();
    void identityIsNodeKey();
};

// The expected name is the first non-empty label of a DNS name that contains a dot:
// "..laptop..net" gives "laptop". With no dot, or with nothing between the dots, the host name is
// used, even when it is empty.
void TestDeviceInfo::displayName_data()
{
    QTest::addColumn<QString>("dnsName");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("expected");

    QTest::addRow("trailing dot") << u"laptop.net.example."_s << u"host"_s << u"laptop"_s;
    QTest::addRow("leading dot") << u".laptop.net"_s << u"host"_s << u"laptop"_s;
    QTest::addRow("doubled dots") << u"..laptop..net"_s << u"host"_s << u"laptop"_s;
    QTest::addRow("no dot uses host name") << u"laptop"_s << u"host"_s << u"host"_s;
    QTest::addRow("only dots uses host name") << u"..."_s << u"host"_s << u"host"_s;
    QTest::addRow("empty uses host name") << QString() << u"host"_s << u"host"_s;
    QTest::addRow("both empty") << QString() << QString() << QString();
    // Only the dot separates labels, so the spaces and capitals inside " My Box " must come
    // through unchanged.
    QTest::addRow("no trimming or case change") << u" My Box .net"_s << u"host"_s << u" My Box "_s;
    QTest::addRow("non-ASCII label") << u"b\u00fcro.net."_s << u"host"_s << u"b\u00fcro"_s;
}

void TestDeviceInfo::displayName()
{
    QFETCH(QString, dnsName);
    QFETCH(QString, hostName);
    QFETCH(QString, expected);
    DeviceInfo device;
    device.dnsName = dnsName;
    device.hostName = hostName;
    QCOMPARE(device.displayName(), expected);
}

void TestDeviceInfo::jsonRoundTrip()
{
    // The values are matched by position: key, host name, DNS name, addresses, online, OS.
    // Reordering the struct's fields would silently swap neighbouring strings here.
    const DeviceInfo device{
        u"node:abc"_s, u"laptop"_s, u"laptop.net.example."_s, {u"100.64.0.2"_s, u"fd00::2"_s},
        true,          u"macOS"_s};
    const QJsonObject json = device.toJson();
    const QJsonObject expected{
        {u"PublicKey"_s, u"node:abc"_s},
        {u"HostName"_s, u"laptop"_s},
        {u"DNSName"_s, u"laptop.net.example."_s},
        {u"MeshIPs"_s, QJsonArray{u"100.64.0.2"_s, u"fd00::2"_s}},
        {u"Online"_s, true},
        {u"OS"_s, u"macOS"_s},
    };
    // Comparing whole objects also catches an extra or renamed key, which reading single values
    // would miss.
    QCOMPARE(json, expected);
    QCOMPARE(DeviceInfo::fromJson(json), device);
}

void TestDeviceInfo::jsonMissingKeys_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<DeviceInfo>("expected");

    // Absent keys must leave the defaults, so an empty object equals a default DeviceInfo.
    QTest::addRow("empty object") << QJsonObject() << DeviceInfo();
    QTest::addRow("only key and online")
        << QJsonObject{{u"PublicKey"_s, u"k"_s}, {u"Online"_s, true}}
        << DeviceInfo{u"k"_s, {}, {}, {}, true, {}};
    // With "Online" absent the device counts as offline.
    QTest::addRow("only addresses") << QJsonObject{{u"MeshIPs"_s, QJsonArray{u"100.64.0.9"_s}}}
                                    << DeviceInfo{{}, {}, {}, {u"100.64.0.9"_s}, false, {}};
}

void TestDeviceInfo::jsonMissingKeys()
{
    QFETCH(QJsonObject, json);
    QFETCH(DeviceInfo, expected);
    QCOMPARE(DeviceInfo::fromJson(json), expected);
}

// The two devices differ only in their key, so a comparison or id() based on the host name would
// treat them as one.
void TestDeviceInfo::identityIsNodeKey()
{
    const DeviceInfo a{u"node:a"_s, u"same"_s, {}, {}, true, {}};
    const DeviceInfo b{u"node:b"_s, u"same"_s, {}, {}, true, {}};
    QCOMPARE(a.id(), u"node:a"_s);
    QVERIFY(a.id() != b.id());
    QVERIFY(a != b);
}

QTEST_GUILESS_MAIN(TestDeviceInfo)
#include "tst_deviceinfo.moc"
