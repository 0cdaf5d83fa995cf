/*
 * Checks which lines the connection choice shows for a connection state and a set of profiles, and
 * which title and subtitle a profile gets. Both tests are driven by tables: Qt Test runs each
 * _data function first, then the test of the same name once per row. The choice is flattened into
 * a string of letters and a list of ids, so one row states the whole expected result. No state
 * passes between rows; the shared profile list is constant.
 */
#include "models/ConnectionCommands.h"
#include "models/ProfileText.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds a profile whose names derive from its id: "a" gives network "net-a" and login "user-a".
// The braces fill NetworkProfile by position, so the order of its fields matters here.
NetworkProfile profile(const QString& id, bool current, const QString& ip = {},
                       const QString& host = {})
{
    return {id, u"net-"_s + id, u"user-"_s + id, current, ip, host};
}

// Exactly one profile, "a", is current; the rows rely on this to tell lists that leave the current
// profile out from lists that keep it.
const QList<NetworkProfile> three = {profile(u"a"_s, true), profile(u"b"_s, false),
                                     profile(u"c"_s, false)};

} // namespace

// The rules of the menu's connection group and of a profile's two lines.
class TestConnectionCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data();
    void choose();
    void profileText_data();
    void profileText();
};

void TestConnectionCommands::choose_data()
{
    // Each row must stream its values in the order and with the exact types of these columns; Qt
    // Test asserts on a mismatch at run time, not at compile time.
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QList<NetworkProfile>>("profiles");
    // Lines in order: S switch, D disconnect, C connect, A auth key.
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QStringList>("listed"); // ids in the picker shown

    QTest::addRow("connected, others known")
        << true << u"Running"_s << true << three << u"SD"_s << QStringList{u"b"_s, u"c"_s};
    // With the current profile as the only one there is nothing to switch to, so the switch line
    // goes and disconnect stays alone.
    QTest::addRow("connected, only the current profile")
        << true << u"Running"_s << true << QList{profile(u"a"_s, true)} << u"D"_s << QStringList{};
    QTest::addRow("connected beats NeedsLogin and not installed")
        << true << u"NeedsLogin"_s << false << three << u"SD"_s << QStringList{u"b"_s, u"c"_s};
    // Known profiles do not bring up the connect line while the state asks for a login; only the
    // auth key is offered.
    QTest::addRow("NeedsLogin with three profiles")
        << false << u"NeedsLogin"_s << true << three << u"A"_s << QStringList{};
    QTest::addRow("not installed with three profiles")
        << false << u"Stopped"_s << false << three << u"A"_s << QStringList{};
    // Unlike the switch list, the connect list keeps the current profile, so "a" is expected here
    // too.
    QTest::addRow("installed, three profiles one current")
        << false << u"Stopped"_s << true << three << u"CA"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::addRow("installed, no profiles")
        << false << u"Stopped"_s << true << QList<NetworkProfile>{} << u"A"_s << QStringList{};
    QTest::addRow("state words are case-sensitive")
        << false << u"needslogin"_s << true << three << u"CA"_s
        << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestConnectionCommands::choose()
{
    QFETCH(bool, connected);
    QFETCH(QString, state);
    QFETCH(bool, installed);
    QFETCH(QList<NetworkProfile>, profiles);
    QFETCH(QString, lines);
    QFETCH(QStringList, listed);

    const ConnectionCommands commands =
        ConnectionCommands::choose(connected, state, installed, profiles);
    // The letters are added in a fixed order, so the string tells which lines are shown, not how
    // the menu arranges them. One comparison catches a missing line as well as an extra one.
    QString shown;
    if (commands.showsSwitch())
        shown += u'S';
    if (commands.showsDisconnect())
        shown += u'D';
    if (commands.showsConnect())
        shown += u'C';
    if (commands.showsAuthKey())
        shown += u'A';
    QCOMPARE(shown, lines);
    QStringList ids;
    // When the switch line is hidden this reads connectProfiles even if the connect line is hidden
    // too, so rows such as "D" or "A" also require that list to be empty.
    for (const NetworkProfile& p :
         commands.showsSwitch() ? commands.switchProfiles : commands.connectProfiles)
        ids.append(p.id);
    QCOMPARE(ids, listed);
}

void TestConnectionCommands::profileText_data()
{
    QTest::addColumn<NetworkProfile>("profile");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<bool>("monospaced");
    QTest::addRow("host and address")
        << NetworkProfile{u"a"_s, u"net"_s, u"jo"_s, false, u"100.64.0.1"_s, u"box"_s} << u"box"_s
        << u"100.64.0.1"_s << true;
    QTest::addRow("neither: login and network")
        << NetworkProfile{u"a"_s, u"net"_s, u"jo"_s, false, {}, {}} << u"jo"_s << u"net"_s << false;
    // With nothing to show, both lines stay empty and no placeholder is put in, and the empty
    // subtitle does not count as an address.
    QTest::addRow("all empty") << NetworkProfile{u"a"_s, {}, {}, false, {}, {}} << QString()
                               << QString() << false;
}

void TestConnectionCommands::profileText()
{
    QFETCH(NetworkProfile, profile);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(bool, monospaced);
    QCOMPARE(ProfileText::title(profile), title);
    QCOMPARE(ProfileText::subtitle(profile), subtitle);
    QCOMPARE(ProfileText::subtitleIsAddress(profile), monospaced);
}

QTEST_GUILESS_MAIN(TestConnectionCommands)
#include "tst_connectioncommands.moc"
