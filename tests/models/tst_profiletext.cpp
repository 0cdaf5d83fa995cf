/*
 * Checks the texts a network profile is listed with, and that the tray menu keeps two similar
 * profiles apart. The table test passes one profile to title(), subtitle(), description() and
 * menuLabel() and compares all four. The other test goes the whole way, from the choice of
 * commands through the menu's entries to the labels in the connect submenu.
 */
#include "models/ProfileText.h"
#include "models/TrayMenuModel.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What a profile reads as where it is listed. One device has the same host name, and an address
// of the same kind, in each of its networks: the network and the account must show somewhere
// with every line, or two profiles read the same.
class TestProfileText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesOfAProfile_data();
    void linesOfAProfile();
    void twoNetworksOfOneDeviceReadApart();
};

void TestProfileText::linesOfAProfile_data()
{
    QTest::addColumn<NetworkProfile>("profile");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("menuLabel");

    // Fills in the id and the flag, which are the same in all rows. The arguments are network,
    // account, address and host name.
    const auto p = [](const QString& network, const QString& login, const QString& ip,
                      const QString& host) {
        return NetworkProfile{u"id1"_s, network, login, false, ip, host};
    };
    // Host name and address take the two lines, so the menu label adds the network and the account
    // in brackets.
    QTest::addRow("remembered details")
        << p(u"lab"_s, u"jo@example.com"_s, u"100.71.8.247"_s, u"vm"_s) << u"vm"_s
        << u"100.71.8.247"_s << u"100.71.8.247, Network: lab, Account: jo@example.com"_s
        << u"vm \u2014 100.71.8.247 (lab, jo@example.com)"_s;
    // The account stands in for the missing host name and the network for the missing address.
    // Both are then in the label, and no brackets follow.
    QTest::addRow("none remembered: the lines name both")
        << p(u"lab"_s, u"jo@example.com"_s, {}, {}) << u"jo@example.com"_s << u"lab"_s
        << u"Network: lab, Account: jo@example.com"_s << u"jo@example.com \u2014 lab"_s;
    // The network already serves as the subtitle, so only the account is left for the brackets.
    QTest::addRow("a host name, no address")
        << p(u"lab"_s, u"jo"_s, {}, u"vm"_s) << u"vm"_s << u"lab"_s
        << u"Network: lab, Account: jo"_s << u"vm \u2014 lab (jo)"_s;
    QTest::addRow("an address, no host name")
        << p(u"lab"_s, u"jo"_s, u"100.64.0.1"_s, {}) << u"jo"_s << u"100.64.0.1"_s
        << u"100.64.0.1, Network: lab, Account: jo"_s << u"jo \u2014 100.64.0.1 (lab)"_s;
    // With nothing to join, no dash, comma or caption may be left over.
    QTest::addRow("nothing known")
        << p({}, {}, {}, {}) << QString() << QString() << QString() << QString();
}

void TestProfileText::linesOfAProfile()
{
    QFETCH(NetworkProfile, profile);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, description);
    QFETCH(QString, menuLabel);
    QCOMPARE(ProfileText::title(profile), title);
    QCOMPARE(ProfileText::subtitle(profile), subtitle);
    QCOMPARE(ProfileText::description(profile), description);
    QCOMPARE(ProfileText::menuLabel(profile), menuLabel);
}

void TestProfileText::twoNetworksOfOneDeviceReadApart()
{
    TrayMenuModel::State state;
    state.statusLabel = u"Stopped"_s;
    // Address and host name are the same on purpose, so only the network and the account can tell
    // the two apart.
    const QList<NetworkProfile> profiles = {
        {u"a1"_s, u"home-lab"_s, u"jo@example.com"_s, false, u"100.71.8.247"_s, u"vm"_s},
        {u"b2"_s, u"acme-corp"_s, u"jo@acme.example"_s, false, u"100.71.8.247"_s, u"vm"_s}};
    // The picker's lines come from the profiles passed here, so the commands have to be in the
    // state before entries() builds the menu.
    state.commands = ConnectionCommands::choose(false, u"Stopped"_s, true, profiles);
    const QList<TrayMenuModel::Entry> entries = TrayMenuModel::entries(state);
    const TrayMenuModel::Entry* picker = TrayMenuModel::find(entries, u"connect"_s);
    // QVERIFY leaves the test when it fails, so the lines below do not go through a null pointer.
    QVERIFY(picker);
    QCOMPARE(picker->children.size(), 2);
    QCOMPARE(picker->children.at(0).label, u"vm \u2014 100.71.8.247 (home-lab, jo@example.com)"_s);
    QCOMPARE(picker->children.at(1).label,
             u"vm \u2014 100.71.8.247 (acme-corp, jo@acme.example)"_s);
    QVERIFY(ProfileText::description(profiles.at(0)) != ProfileText::description(profiles.at(1)));
}

QTEST_APPLESS_MAIN(TestProfileText)
#include "tst_profiletext.moc"
