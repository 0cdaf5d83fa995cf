#include "CodePointOrder.h"
#include "StatusSnapshot.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestStatusSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codePointOrder_data();
    void codePointOrder();
    void sortedDevices();
    void fromStatusText_data();
    void fromStatusText();
};

void TestStatusSnapshot::codePointOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected"); // sign of compare(a, b)

    // UTF-16 puts the surrogate pair (0xD83D...) before 0xFF5E.
    QTest::addRow("beyond U+FFFF after U+FF5E") << u"\U0001F600"_s << u"\uFF5E"_s << 1;
    QTest::addRow("NFC equals NFD") << u"Caf\u00e9"_s << u"Cafe\u0301"_s << 0;
    QTest::addRow("upper case before lower case") << u"Zed"_s << u"alpha"_s << -1;
    QTest::addRow("same letter, upper first") << u"Alpha"_s << u"alpha"_s << -1;
    QTest::addRow("prefix first") << u"alpha"_s << u"alpha2"_s << -1;
    QTest::addRow("ASCII before Latin-1") << u"zzz"_s << u"\u00e9"_s << -1;
    QTest::addRow("equal") << u"box"_s << u"box"_s << 0;
}

void TestStatusSnapshot::codePointOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(CodePointOrder::compare(a, b)), expected);
    QCOMPARE(sign(CodePointOrder::compare(b, a)), -expected);
    QCOMPARE(CodePointOrder::lessThan(a, b), expected < 0);
}

void TestStatusSnapshot::sortedDevices()
{
    const PeerInfo laptop{u"beta"_s, u"beta.net."_s, {u"100.64.0.3"_s}, true, u"linux"_s};
    const QHash<QString, PeerInfo> peers{
        {u"k1"_s, laptop},
        {u"k2"_s, PeerInfo{u"Alpha"_s, {}, {}, false, {}}},
        {u"k3"_s, PeerInfo{u"alpha"_s, {}, {}, false, {}}},
        {u"k4"_s, PeerInfo{u"\U0001F600"_s, {}, {}, false, {}}},
        {u"k5"_s, PeerInfo{u"\uFF5E"_s, {}, {}, false, {}}},
        {u"k6"_s, PeerInfo{u"e\u0301"_s, {}, {}, false, {}}}, // NFD of U+00E9
        {u"k7"_s, PeerInfo{u"\u00e8"_s, {}, {}, false, {}}},
    };
    const QList<DeviceInfo> devices = StatusSnapshot::sortedDevices(peers);

    QStringList order;
    for (const DeviceInfo& device : devices)
        order << device.nodeKey;
    // k6 is NFD: uncomposed, its "e" would put it before U+00E8 (k7).
    QCOMPARE(order, (QStringList{u"k2"_s, u"k3"_s, u"k1"_s, u"k7"_s, u"k6"_s, u"k5"_s, u"k4"_s}));
    QCOMPARE(devices.at(2), (DeviceInfo{u"k1"_s, laptop.hostName, laptop.dnsName, laptop.meshIPs,
                                        laptop.online, laptop.os}));
    QVERIFY(StatusSnapshot::sortedDevices({}).isEmpty());
}

void TestStatusSnapshot::fromStatusText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("hostname");
    QTest::addColumn<QStringList>("deviceKeys");

    // A raw non-ASCII host name, so the text really goes through its UTF-8 form.
    const QString zoe = u"Zo\u00eb"_s;
    const QString selfTemplate = uR"("Self":{"HostName":"%1","DNSName":"zoe.net.example.",
                                             "MeshIPs":["100.64.0.1","fd00::1"],"Online":%2})"_s;
    const auto self = [&](const QString& online) { return selfTemplate.arg(zoe, online); };
    const auto document = [](const QString& state, const QString& members) {
        return uR"({"BackendState":"%1"%2})"_s.arg(state,
                                                   members.isEmpty() ? QString() : u',' + members);
    };

    QTest::addRow("running, self online")
        << document(u"Running"_s, self(u"true"_s)) << true << u"Running"_s << true
        << u"100.64.0.1"_s << zoe << QStringList();
    QTest::addRow("needs login, self online")
        << document(u"NeedsLogin"_s, self(u"true"_s)) << true << u"NeedsLogin"_s << false
        << u"100.64.0.1"_s << zoe << QStringList();
    QTest::addRow("running, self offline")
        << document(u"Running"_s, self(u"false"_s)) << true << u"Running"_s << false
        << u"100.64.0.1"_s << zoe << QStringList();
    QTest::addRow("state word is case-sensitive")
        << document(u"running"_s, self(u"true"_s)) << true << u"running"_s << false
        << u"100.64.0.1"_s << zoe << QStringList();
    QTest::addRow("running, no self") << document(u"Running"_s, {}) << true << u"Running"_s << false
                                      << QString() << QString() << QStringList();
    QTest::addRow("self without addresses")
        << document(u"Running"_s, uR"("Self":{"HostName":"box","MeshIPs":[],"Online":true})"_s)
        << true << u"Running"_s << true << QString() << u"box"_s << QStringList();
    QTest::addRow("peers sorted")
        << document(u"Running"_s, uR"("Peer":{"k1":{"HostName":"beta"},"k2":{"HostName":"Alpha"},
                                              "k3":{"HostName":"alpha"}})"_s)
        << true << u"Running"_s << false << QString() << QString()
        << QStringList{u"k2"_s, u"k3"_s, u"k1"_s};
    QTest::addRow("runner failure") << u"error: connection timed out"_s << false << QString()
                                    << false << QString() << QString() << QStringList();
    QTest::addRow("empty text") << QString() << false << QString() << false << QString()
                                << QString() << QStringList();
}

void TestStatusSnapshot::fromStatusText()
{
    QFETCH(QString, text);
    QFETCH(bool, decodes);
    const std::optional<StatusSnapshot> snapshot = StatusSnapshot::fromStatusText(text);
    QCOMPARE(snapshot.has_value(), decodes);
    if (!snapshot)
        return;
    QTEST(snapshot->backendState, "state");
    QTEST(snapshot->isConnected, "connected");
    QTEST(snapshot->ipAddress, "ip");
    QTEST(snapshot->hostname, "hostname");
    QStringList keys;
    for (const DeviceInfo& device : snapshot->devices)
        keys << device.nodeKey;
    QTEST(keys, "deviceKeys");
}

QTEST_GUILESS_MAIN(TestStatusSnapshot)
#include "tst_statussnapshot.moc"
