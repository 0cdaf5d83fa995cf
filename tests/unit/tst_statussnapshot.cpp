/*
 * Checks how a daemon status document turns into a snapshot with a sorted device list. Ordering is
 * pinned down first, by comparing single names and sort keys, and then on whole documents. The
 * byte path is compared with a plain reference: decode the document to a map, list its peers and
 * sort them with a simple comparator. Because the decoder reuses texts from the poll before on the
 * same thread, some tests feed it documents in a deliberate sequence. The last test covers text
 * input and the fields derived from it.
 */
#include "core/status/CodePointOrder.h"
#include "core/status/StatusDocument.h"
#include "core/status/StatusSnapshot.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// Qt Test runs each function ending in _data first, then calls the test of the same name once per
// row, so columns and QFETCH calls must agree in name and type.
class TestStatusSnapshot : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codePointOrder_data();
    void codePointOrder();
    void sortKeyIsNfcUtf8();
    void sortedDevices();
    void devicesFromBytes_data();
    void devicesFromBytes();
    void devicesAfterAnotherPoll_data();
    void devicesAfterAnotherPoll();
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
    // Plain code point order, not a locale's: "Z" is U+005A and "a" is U+0061, so Zed comes first
    // although a dictionary would put it last.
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
    // Reduces a result of any size to -1, 0 or 1, so that the rows fix only the direction of
    // compare() and not its magnitude.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    QCOMPARE(sign(CodePointOrder::compare(a, b)), expected);
    // Swapped arguments must give the opposite sign, which a sort relies on. For equal names both
    // sides are 0, and lessThan must then be false in either direction.
    QCOMPARE(sign(CodePointOrder::compare(b, a)), -expected);
    QCOMPARE(CodePointOrder::lessThan(a, b), expected < 0);
}

void TestStatusSnapshot::sortKeyIsNfcUtf8()
{
    // Texts below U+0300 take a shortcut past normalisation; it must give the same bytes.
    QStringList texts;
    for (char16_t unit = 1; unit < 0x300; ++unit)
        texts << QString(QChar(unit)) + u"x"_s << u"A"_s + QChar(unit) + u"\u0301"_s;
    // Cases outside the loop: a pair that composes, a single character that NFC replaces (U+212B
    // becomes U+00C5), a base with a mark, a surrogate pair, and the empty text.
    texts << u"e\u0301"_s << u"\u212B"_s << u"\u1E9B\u0323"_s << u"\U0001F600"_s << QString()
          << u"host-with-a-long-name"_s;
    for (const QString& text : texts)
        QCOMPARE(CodePointOrder::sortKey(text),
                 text.normalized(QString::NormalizationForm_C).toUtf8());
}

void TestStatusSnapshot::sortedDevices()
{
    const PeerInfo laptop{u"beta"_s, u"beta.net."_s, {u"100.64.0.3"_s}, true, u"linux"_s};
    // A QHash iterates in no useful order, so the order checked below can come only from the sort.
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
    // k1 is the one peer with every field filled in, so comparing the whole struct shows that each
    // field is carried over along with the key.
    QCOMPARE(devices.at(2), (DeviceInfo{u"k1"_s, laptop.hostName, laptop.dnsName, laptop.meshIPs,
                                        laptop.online, laptop.os}));
    QVERIFY(StatusSnapshot::sortedDevices({}).isEmpty());
}

void TestStatusSnapshot::devicesFromBytes_data()
{
    QTest::addColumn<QByteArray>("document");

    // The order shows which k1 counted: as "alpha" it sorts before "mid", as "zed" it would sort
    // after it.
    QTest::addRow("repeated key, other name: last wins") << QByteArray(
        R"({"BackendState":"Running","Peer":{"k1":{"HostName":"zed"},"k2":{"HostName":"mid"},
            "k1":{"HostName":"alpha","OS":"linux"}}})");
    // With the last values kept, a is "5", b is "0" and c is "3", giving b, c, a. With the first
    // values the order would be a, b, c.
    QTest::addRow("repeated key among many") << QByteArray(
        R"({"BackendState":"Running","Peer":{"a":{"HostName":"1"},"b":{"HostName":"2"},
            "c":{"HostName":"3"},"b":{"HostName":"0"},"a":{"HostName":"4"},"a":{"HostName":"5"}}})");
    // Merging the two objects instead would leave k1 in the list beside k2.
    QTest::addRow("second Peer replaces the first") << QByteArray(
        R"({"BackendState":"Running","Peer":{"k1":{"HostName":"one"}},
            "Peer":{"k2":{"HostName":"two"}}})");
    QTest::addRow("null Peer after one")
        << QByteArray(R"({"BackendState":"Running","Peer":{"k1":{"HostName":"one"}},"Peer":null})");
    // Names alike in their first eight bytes, or shorter than eight, or holding a NUL.
    QTest::addRow("long shared prefixes and ties") << QByteArray(
        R"({"BackendState":"Running","Peer":{
            "k9":{"HostName":"build-server-2"},"k8":{"HostName":"build-server-10"},
            "k7":{"HostName":"build-server"},"k6":{"HostName":"build-server-2"},
            "k5":{"HostName":"a\u0000"},"k4":{"HostName":"a"},"k3":{"HostName":"a\u0001"},
            "k2":{"HostName":""},"k1":{"HostName":"build-se\u00e9"},"k0":{"HostName":"a"}}})");
    QTest::addRow("non-NFC and beyond U+FFFF") << QByteArray(
        R"({"BackendState":"Running","Peer":{"k1":{"HostName":"Cafe\u0301-1"},
            "k2":{"HostName":"Caf\u00e9-0"},"k3":{"HostName":"\ud83d\ude00"},
            "k4":{"HostName":"\uff5e"},"k5":{"HostName":"\u212b"},"k6":{"HostName":"\u00c5"}}})");
}

namespace {

// The map the document reads as, sorted the plain way: by code point, then by key.
QList<DeviceInfo> plainlySorted(const StatusResponse& response)
{
    QList<DeviceInfo> devices;
    // A document without a Peer member, or with a null one, must give an empty list and not a
    // failure.
    if (response.peer) {
        for (auto it = response.peer->cbegin(); it != response.peer->cend(); ++it) {
            const PeerInfo& peer = it.value();
            devices.append(DeviceInfo{it.key(), peer.hostName, peer.dnsName, peer.meshIPs,
                                      peer.online, peer.os});
        }
    }
    std::sort(devices.begin(), devices.end(), [](const DeviceInfo& a, const DeviceInfo& b) {
        const int order = CodePointOrder::compare(a.hostName, b.hostName);
        // std::sort keeps no order among equals and the map gives none, so the unique key decides
        // ties. Two peers named "build-server-2" under k9 and k6 come out as k6, k9.
        return order != 0 ? order < 0 : a.nodeKey < b.nodeKey;
    });
    return devices;
}

} // namespace

void TestStatusSnapshot::devicesFromBytes()
{
    QFETCH(QByteArray, document);
    const std::optional<StatusResponse> response = StatusDocument::decode(document);
    QVERIFY(response);
    const QList<DeviceInfo> expected = plainlySorted(*response);

    const std::optional<StatusSnapshot> snapshot = StatusSnapshot::fromStatusBytes(document);
    QVERIFY(snapshot);
    QCOMPARE(snapshot->devices, expected);
    // The third way to the same list, from the decoded map instead of the bytes; all of them must
    // agree on order and content.
    QCOMPARE(StatusSnapshot::fromResponse(*response).devices, expected);

    // A buffer given up is parsed in place when it has room for the padding, copied when it
    // has none or is shared; a shared one is left as it was.
    QByteArray roomy = document;
    // Reserving also gives this array a buffer of its own, apart from the one it shared with the
    // document.
    roomy.reserve(document.size() + 256);
    // Built from pointer and length, which copies the bytes; squeeze() then drops spare capacity,
    // so there is no room left for padding.
    QByteArray tight = QByteArray(document.constData(), document.size());
    tight.squeeze();
    QByteArray shared = document;
    const QByteArray holder = shared;
    for (QByteArray* bytes : {&roomy, &tight, &shared}) {
        // The move gives the buffer away, so none of the three arrays may be read after its turn.
        const std::optional<StatusSnapshot> given =
            StatusSnapshot::fromStatusBytes(std::move(*bytes));
        QVERIFY(given);
        QCOMPARE(given->devices, expected);
    }
    QCOMPARE(holder, document);
}

void TestStatusSnapshot::devicesAfterAnotherPoll_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    const auto peers = [](const QByteArray& members) {
        return R"({"BackendState":"Running","Peer":{)" + members + "}}";
    };
    // The common earlier poll. Its peers differ in which members they have and in how many
    // addresses, so that a later poll can differ from it in one respect at a time.
    const QByteArray three = peers(R"("k1":{"HostName":"one","MeshIPs":["a","b"],"OS":"linux"},
        "k2":{"HostName":"two","MeshIPs":["c"]},"k3":{"HostName":"three","DNSName":"t."})");
    // "one" and "onf" have equal length and differ in the last byte only, so a check of length or
    // of a prefix would wrongly keep the old name.
    QTest::addRow("a name changed, same length")
        << three << peers(R"("k1":{"HostName":"onf","MeshIPs":["a","b"],"OS":"linux"})");
    // As many UTF-8 bytes as the earlier text has units, alike when read as Latin-1.
    QTest::addRow("Latin-1 look-alike") << peers("\"k1\":{\"HostName\":\"\\u00c3\\u00a9\"}")
                                        << peers("\"k1\":{\"HostName\":\"\xC3\xA9\"}");
    QTest::addRow("a byte order mark appears")
        << peers(R"("k1":{"HostName":"one"})")
        << peers("\"k1\":{\"HostName\":\"\xEF\xBB\xBFone\"}");
    // The new k0 shifts every later peer by one place, so pairing peers by position alone would
    // set k1 against the old k2.
    QTest::addRow("a peer added in front") << three << peers(R"("k0":{"HostName":"zero"},
        "k1":{"HostName":"one","MeshIPs":["a","b"],"OS":"linux"},"k2":{"HostName":"2"},
        "k3":{"HostName":"three","DNSName":"t."})");
    QTest::addRow("a peer gone") << three << peers(R"(
        "k1":{"HostName":"one","MeshIPs":["a","b"],"OS":"linux"},"k3":{"HostName":"3"})");
    // The counts go from 2 to 3 for k1, from 1 to 0 for k2 and from 0 to 1 for k3.
    QTest::addRow("addresses: one more, one fewer, one other")
        << three << peers(R"("k1":{"HostName":"one","MeshIPs":["a","b","x"]},
        "k2":{"HostName":"two","MeshIPs":[]},"k3":{"HostName":"three","MeshIPs":["a"]})");
    // Same count and same last address, so only a comparison of every entry notices that "a"
    // became "x".
    QTest::addRow("addresses: the first other") << three << peers(R"(
        "k1":{"HostName":"one","MeshIPs":["x","b"]},"k2":{"HostName":"two","MeshIPs":["c"]})");
    // Nothing of the earlier poll may linger: k1 loses its name, addresses and OS, and k2 its
    // name.
    QTest::addRow("members gone or null") << three << peers(R"(
        "k1":{"MeshIPs":null},"k2":{"HostName":null},"k3":{"HostName":"three"})");
    // k9 stands where k1 stood and has identical texts; it must still be reported under its own
    // key.
    QTest::addRow("another key, the same texts") << three << peers(R"(
        "k9":{"HostName":"one","MeshIPs":["a","b"],"OS":"linux"},"k2":{"HostName":"two"})");
    QTest::addRow("escaped, then not")
        << peers(R"("k1":{"HostName":"caf\u00e9"},"k\u0032":{"HostName":"x"})")
        << peers("\"k1\":{\"HostName\":\"caf\xC3\xA9\"},\"k2\":{\"HostName\":\"y\"}");
}

// The decoder shares texts with the poll before on the same thread; what it gives must not
// depend on that poll.
void TestStatusSnapshot::devicesAfterAnotherPoll()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    const std::optional<StatusResponse> first = StatusDocument::decode(before);
    // The calls in this test alternate between the two documents, so from here on each decode
    // follows a poll of the other one. Their order matters.
    const std::optional<StatusResponse> second = StatusDocument::decode(after);
    QVERIFY(first && second);

    const std::optional<StatusSnapshot> earlier = StatusSnapshot::fromStatusBytes(before);
    QVERIFY(earlier);
    // The first response is read only now, after a later decode, so its texts must have survived
    // that decode unchanged.
    QCOMPARE(earlier->devices, plainlySorted(*first));
    const std::optional<StatusSnapshot> later = StatusSnapshot::fromStatusBytes(after);
    QVERIFY(later);
    QCOMPARE(later->devices, plainlySorted(*second));
    // And back again, sharing what the second poll read.
    QCOMPARE(StatusSnapshot::fromStatusBytes(before)->devices, plainlySorted(*first));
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
    // %1 takes the host name and %2 the bare JSON word true or false, which is why %2 has no
    // quotes around it.
    const QString selfTemplate = uR"("Self":{"HostName":"%1","DNSName":"zoe.net.example.",
                                             "MeshIPs":["100.64.0.1","fd00::1"],"Online":%2})"_s;
    const auto self = [&](const QString& online) { return selfTemplate.arg(zoe, online); };
    const auto document = [](const QString& state, const QString& members) {
        // The comma is added only when members follow; a trailing one would make the JSON invalid
        // and the row would fail to decode.
        return uR"({"BackendState":"%1"%2})"_s.arg(state,
                                                   members.isEmpty() ? QString() : u',' + members);
    };

    // The expected address is the first entry of MeshIPs; the second one, fd00::1, is not
    // reported. The next rows change either the state or the online flag, and each change alone is
    // enough to end the connection.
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
    // An empty address list leaves the address empty but does not affect the connected state.
    QTest::addRow("self without addresses")
        << document(u"Running"_s, uR"("Self":{"HostName":"box","MeshIPs":[],"Online":true})"_s)
        << true << u"Running"_s << true << QString() << u"box"_s << QStringList();
    QTest::addRow("peers sorted")
        << document(u"Running"_s, uR"("Peer":{"k1":{"HostName":"beta"},"k2":{"HostName":"Alpha"},
                                              "k3":{"HostName":"alpha"}})"_s)
        << true << u"Running"_s << false << QString() << QString()
        << QStringList{u"k2"_s, u"k3"_s, u"k1"_s};
    // When decoding is expected to fail, the columns after "decodes" are fillers that the test
    // does not reach.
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
    // Reached without a snapshot only when the row expects none, since the comparison above has
    // already ended the test otherwise.
    if (!snapshot)
        return;
    // QTEST fetches the named column itself, with the type of its first argument, so these columns
    // need no QFETCH.
    QTEST(snapshot->backendState, "state");
    QTEST(snapshot->isConnected, "connected");
    QTEST(snapshot->ipAddress, "ip");
    QTEST(snapshot->hostname, "hostname");
    QStringList keys;
    for (const DeviceInfo& device : snapshot->devices)
        keys << device.nodeKey;
    QTEST(keys, "deviceKeys");
}

// Creates a QCoreApplication and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestStatusSnapshot)
#include "tst_statussnapshot.moc"
