/*
 * Checks StatusDocument::decode, which reads a JSON status text into a StatusResponse or gives an
 * empty optional when it refuses the text. decode_data() pairs each text with the expected result,
 * and decode() runs once per pair and compares. When a comparison fails, the toString
 * specialization turns both sides into one line of text for the report. The accepted documents
 * come first, then the refused ones, and together they draw the line between members that are read
 * strictly and members that are skipped unread.
 */
#include "core/status/StatusDocument.h"

#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

using Decoded = std::optional<StatusResponse>;
Q_DECLARE_METATYPE(Decoded)

namespace {

// Readable failure messages for QCOMPARE.
QByteArray describe(const QStringList& list)
{
    return '[' + list.join(u',').toUtf8() + ']';
}

} // namespace

namespace QTest {
// Must stand before the QCOMPARE that uses it, or the general template would be taken instead. Qt
// Test frees the returned text with delete[], which is why each return goes through qstrdup().
template<> char* toString(const Decoded& decoded)
{
    if (!decoded)
        return qstrdup("(fails)");
    QByteArray text = "state=" + decoded->backendState.toUtf8();
    if (const auto& self = decoded->selfNode)
        text += " self={" + self->hostName.toUtf8() + ' ' + self->dnsName.toUtf8() + ' ' +
                describe(self->meshIPs) + (self->online ? " online}" : " offline}");
    // An absent peer table prints nothing and an empty one prints " peers={}", so a mix-up of the
    // two shows in the report. Entries follow the hash's own order, so equal tables may print
    // differently.
    if (const auto& peers = decoded->peer) {
        text += " peers={";
        for (auto it = peers->cbegin(); it != peers->cend(); ++it)
            text += it.key().toUtf8() + ":" + it->hostName.toUtf8() + ' ' + it->dnsName.toUtf8() +
                    ' ' + describe(it->meshIPs) + (it->online ? " online " : " offline ") +
                    it->os.toUtf8() + ';';
        text += '}';
    }
    return qstrdup(text.constData());
}
} // namespace QTest

class TestStatusDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data();
    void decode();
};

void TestStatusDocument::decode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<Decoded>("expected");

    // A success with neither self nor peers, as opposed to ones that are present but empty.
    const auto state = [](const QString& word) { return Decoded{StatusResponse{word, {}, {}}}; };
    const Decoded fails;

    QTest::addRow("state only") << R"({"BackendState":"NeedsLogin"})"_ba << state(u"NeedsLogin"_s);
    QTest::addRow("unknown state word kept")
        << R"({"BackendState":"SomethingNew"})"_ba << state(u"SomethingNew"_s);

    // Every listed member, surrounded by unknown members of every JSON type at every level.
    QTest::addRow("full document with unknown members")
        << R"({
  "Version": "1.2.3", "Health": null, "User": {"1": {"Name": "x"}}, "CertDomains": ["a"],
  "BackendState": "Running",
  "Self": {"ID": 7, "HostName": "mybox", "DNSName": "mybox.net.example.", "OS": "linux",
           "MeshIPs": ["100.64.0.1", "fd00::1"], "Online": true, "Tags": null},
  "Peer": {
    "node:aa": {"HostName": "laptop", "DNSName": "laptop.net.example.", "OS": "macOS",
                   "MeshIPs": ["100.64.0.2"], "Online": true, "Region": "eu-1", "RxBytes": 12345,
                   "LastSeen": "2024-01-01T00:00:00Z", "Tags": ["tag:a"], "Active": false,
                   "Extra": {"Nested": [1, 2.5e3, {"x": null}]}},
    "node:bb": {"HostName": "phone", "Online": false}
  },
  "Zzz": -0.5
})"_ba
        << Decoded{StatusResponse{
               u"Running"_s,
               SelfNode{u"mybox"_s, u"mybox.net.example."_s, {u"100.64.0.1"_s, u"fd00::1"_s}, true},
               QHash<QString, PeerInfo>{
                   {u"node:aa"_s, PeerInfo{u"laptop"_s,
                                           u"laptop.net.example."_s,
                                           {u"100.64.0.2"_s},
                                           true,
                                           u"macOS"_s}},
                   {u"node:bb"_s, PeerInfo{u"phone"_s, {}, {}, false, {}}},
               }}};

    QTest::addRow("self with only online")
        << R"({"BackendState":"Running","Self":{"Online":true}})"_ba
        << Decoded{StatusResponse{u"Running"_s, SelfNode{{}, {}, {}, true}, {}}};
    // Inside Self or a peer entry, null means the same as leaving the member out, so both objects
    // exist with all defaults.
    QTest::addRow("null members read as defaults")
        << R"({"BackendState":"Running",
               "Self":{"HostName":null,"DNSName":null,"MeshIPs":null,"Online":null},
               "Peer":{"k":{"HostName":null,"DNSName":null,"MeshIPs":null,"Online":null,"OS":null}}})"_ba
        << Decoded{StatusResponse{u"Running"_s, SelfNode{},
                                  QHash<QString, PeerInfo>{{u"k"_s, PeerInfo{}}}}};
    // Null for the whole object leaves it absent, not filled with defaults.
    QTest::addRow("self and peer null")
        << R"({"BackendState":"Running","Self":null,"Peer":null})"_ba << state(u"Running"_s);
    // Unlike null, an empty object gives a table that is present with no entries.
    QTest::addRow("peer empty object")
        << R"({"BackendState":"Running","Peer":{}})"_ba
        << Decoded{StatusResponse{u"Running"_s, {}, QHash<QString, PeerInfo>{}}};
    // The lower-case names are unknown members, so they are skipped; if "online" matched, its text
    // value would make the whole decode fail.
    QTest::addRow("keys are case-sensitive")
        << R"({"BackendState":"Running","self":{"Online":true},
               "Peer":{"k":{"hostname":"x","online":"yes","os":1}}})"_ba
        << Decoded{
               StatusResponse{u"Running"_s, {}, QHash<QString, PeerInfo>{{u"k"_s, PeerInfo{}}}}};
    QTest::addRow("escapes and non-ASCII text")
        << "{\"Back\\u0065ndState\":\"Running\",\"Peer\":{\"k\\u00e9\":{\"HostName\":\"Zo\\u00eb "
           "\\ud83d\\ude00\",\"OS\":\"b\xc3\xbcro\"}}}"_ba
        << Decoded{StatusResponse{
               u"Running"_s,
               {},
               QHash<QString, PeerInfo>{
                   {u"k\u00e9"_s,
                    PeerInfo{u"Zo\u00eb \U0001F600"_s, {}, {}, false, u"b\u00fcro"_s}}}}};
    QTest::addRow("escaped member keys")
        << R"({"BackendState":"Running","Peer":{"k":{"Host\u004eame":"x","\"OS\\":"no",
               "O\u0053":"y","Online\"":"no"}}})"_ba
        << Decoded{StatusResponse{
               u"Running"_s,
               {},
               QHash<QString, PeerInfo>{{u"k"_s, PeerInfo{u"x"_s, {}, {}, false, u"y"_s}}}}};
    // The later Self replaces the earlier one as a whole instead of being merged with it, so host
    // name "a" is gone and only Online remains.
    QTest::addRow("repeated keys: last wins")
        << R"({"BackendState":"Starting","BackendState":"Running","Self":{"HostName":"a"},
               "Self":{"Online":true},"Peer":{"k":{"OS":"a"},"k":{"OS":"b"}}})"_ba
        << Decoded{StatusResponse{
               u"Running"_s, SelfNode{{}, {}, {}, true},
               QHash<QString, PeerInfo>{{u"k"_s, PeerInfo{{}, {}, {}, false, u"b"_s}}}}};
    // A leading U+FEFF is a character like any other: the two keys stay apart, names whole.
    QTest::addRow("leading byte order marks kept")
        << "{\"BackendState\":\"\xef\xbb\xbfRunning\",\"Peer\":{\"\\ufeffk\":{\"HostName\":"
           "\"\xef\xbb\xbf"
           "box\"},\"k\":{\"HostName\":\"two\",\"OS\":\"\\ufeff\"}}}"_ba
        << Decoded{StatusResponse{
               u"\ufeffRunning"_s,
               {},
               QHash<QString, PeerInfo>{{u"\ufeffk"_s, PeerInfo{u"\ufeffbox"_s, {}, {}, false, {}}},
                                        {u"k"_s, PeerInfo{u"two"_s, {}, {}, false, u"\ufeff"_s}}}}};

    // Unread members are skipped without being interpreted, at every level.
    const QByteArray deep = QByteArray(2000, '[') + QByteArray(2000, ']');
    // The same 2000 nested arrays sit at the top level, in Self and in a peer entry, next to
    // numbers such as 1e999 that no double can hold. Each level has to pass over them without
    // converting them.
    QTest::addRow("out-of-range numbers and deep nesting in unread members")
        << R"({"Big":123456789012345678901234567890,"Tiny":1e-400,"Huge":-1e400,"Deep":)" + deep +
               R"(,"BackendState":"Running","Self":{"Online":true,"Rx":1e999,"Nest":)" + deep +
               R"(},"Peer":{"k":{"HostName":"one","Tx":99999999999999999999999,"X":)" + deep +
               R"(}}})"
        << Decoded{StatusResponse{
               u"Running"_s, SelfNode{{}, {}, {}, true},
               QHash<QString, PeerInfo>{{u"k"_s, PeerInfo{u"one"_s, {}, {}, false, {}}}}}};
    QTest::addRow("bad literal in an unread member is not looked at")
        << R"({"BackendState":"Running","Region":tru})"_ba << state(u"Running"_s);

    QTest::addRow("no state") << R"({"Self":{"Online":true}})"_ba << fails;
    // Null gives a default for the members of Self and of a peer, but the state is required and
    // has none.
    QTest::addRow("state null") << R"({"BackendState":null})"_ba << fails;
    QTest::addRow("state number") << R"({"BackendState":1})"_ba << fails;
    // The last occurrence wins only if the earlier ones have the right type too: the number is
    // refused although a good value follows.
    QTest::addRow("repeated key: every occurrence checked")
        << R"({"BackendState":1,"BackendState":"Running"})"_ba << fails;
    QTest::addRow("top level array") << R"([{"BackendState":"Running"}])"_ba << fails;
    QTest::addRow("top level string") << R"("Running")"_ba << fails;
    QTest::addRow("empty text") << ""_ba << fails;
    QTest::addRow("runner failure text") << "error: connection timed out"_ba << fails;
    // The state was already complete, but a text that breaks off gives no partial result.
    QTest::addRow("truncated") << R"({"BackendState":"Running","Peer":{)"_ba << fails;
    QTest::addRow("trailing garbage") << R"({"BackendState":"Running"} {})"_ba << fails;
    // The byte ff never occurs in UTF-8; the text is refused rather than read with a replacement
    // character.
    QTest::addRow("invalid UTF-8") << "{\"BackendState\":\"Run\xff\"}"_ba << fails;
    QTest::addRow("self not an object") << R"({"BackendState":"Running","Self":[]})"_ba << fails;
    QTest::addRow("self host name number")
        << R"({"BackendState":"Running","Self":{"HostName":5}})"_ba << fails;
    QTest::addRow("self online as string")
        << R"({"BackendState":"Running","Self":{"Online":"true"}})"_ba << fails;
    QTest::addRow("peer as array") << R"({"BackendState":"Running","Peer":[]})"_ba << fails;
    QTest::addRow("peer entry a string")
        << R"({"BackendState":"Running","Peer":{"k":"laptop"}})"_ba << fails;
    // Null is accepted for Peer itself and for the members of an entry, but not for an entry.
    QTest::addRow("peer entry null")
        << R"({"BackendState":"Running","Peer":{"k":null}})"_ba << fails;
    // One wrong type refuses the whole document; peers a and c are not returned without b.
    QTest::addRow("one bad peer among good ones")
        << R"({"BackendState":"Running","Peer":{"a":{"Online":true},"b":{"Online":"true"},
               "c":{"Online":false}}})"_ba
        << fails;
    QTest::addRow("mesh IPs containing a number")
        << R"({"BackendState":"Running","Peer":{"k":{"MeshIPs":["100.64.0.2",7]}}})"_ba << fails;
    QTest::addRow("mesh IPs containing null")
        << R"({"BackendState":"Running","Peer":{"k":{"MeshIPs":[null]}}})"_ba << fails;
    QTest::addRow("mesh IPs a string")
        << R"({"BackendState":"Running","Self":{"MeshIPs":"100.64.0.1"}})"_ba << fails;
    QTest::addRow("DNS name bool")
        << R"({"BackendState":"Running","Peer":{"k":{"DNSName":true}}})"_ba << fails;
    // The strict rules of the members that are read hold beside skipped oddities.
    QTest::addRow("read member wrong beside a deep unread one")
        << R"({"BackendState":"Running","Deep":)" + deep + R"(,"Self":{"Online":1}})" << fails;
    QTest::addRow("huge number in a read member")
        << R"({"BackendState":"Running","Self":{"Online":true,"HostName":1e400}})"_ba << fails;
    // The outer array would do as a list, but its element is another array where a text is
    // required.
    QTest::addRow("deep nesting in a read member")
        << R"({"BackendState":"Running","Self":{"MeshIPs":)" + deep + R"(}})" << fails;
    QTest::addRow("OS number") << R"({"BackendState":"Running","Peer":{"k":{"OS":3}}})"_ba << fails;
}

void TestStatusDocument::decode()
{
    QFETCH(QByteArray, json);
    QFETCH(Decoded, expected);
    QCOMPARE(StatusDocument::decode(json), expected);
}

QTEST_GUILESS_MAIN(TestStatusDocument)
#include "tst_statusdocument.moc"
