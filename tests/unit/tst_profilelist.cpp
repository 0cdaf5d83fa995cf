/*
 * Checks how ProfileList::parse reads a text table of profiles into a list. parse_data() pairs
 * each input text with the full list it must give, and Qt Test calls parse() once per pair to
 * compare them. The pairs share no state, so each can change alone. Between them they settle which
 * lines count as rows, how a row splits into fields, when a star marks the current profile and
 * which characters are white space.
 */
#include "ProfilePrinters.h"
#include "core/profiles/ProfileList.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Profiles = QList<NetworkProfile>;

namespace {

// The last two members, address and host name, stay empty because the table has no columns for
// them.
NetworkProfile profile(const QString& id, const QString& network, const QString& login,
                       bool current)
{
    return NetworkProfile{id, network, login, current, {}, {}};
}

} // namespace

class TestProfileList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
};

void TestProfileList::parse_data()
{
    // QFETCH in parse() looks the columns up by these names and types, so both places must change
    // together.
    QTest::addColumn<QString>("text");
    QTest::addColumn<Profiles>("expected");

    // The first non-empty line is dropped whatever it says, so a text without this line would lose
    // its first row.
    const QString header = u"ID    Network    Account\n"_s;
    const NetworkProfile current = profile(u"a1"_s, u"net1"_s, u"user1"_s, true);

    // Nothing to read.
    QTest::addRow("empty text") << QString() << Profiles{};
    QTest::addRow("line feeds only") << u"\n\n\n"_s << Profiles{};
    QTest::addRow("header only") << header << Profiles{};
    QTest::addRow("one-line error text") << u"error: connection timed out"_s << Profiles{};
    QTest::addRow("header and blank line") << header + u" \t \n"_s << Profiles{};

    // Fields and the marker.
    QTest::addRow("current row") << header + u"a1 net1 user1*\n"_s << Profiles{current};
    QTest::addRow("row without final line feed")
        << header + u"a1 net1 user1"_s << Profiles{profile(u"a1"_s, u"net1"_s, u"user1"_s, false)};
    QTest::addRow("several spaces between fields")
        << header + u"a1     net1  user1*\n"_s << Profiles{current};
    QTest::addRow("several spaces inside account")
        << header + u"a1 net1 Jane    Doe\n"_s
        << Profiles{profile(u"a1"_s, u"net1"_s, u"Jane Doe"_s, false)};
    // The star is removed after the line is trimmed and nothing is trimmed again, so "user1 *"
    // leaves "user1 " with its space.
    QTest::addRow("marker apart keeps the space")
        << header + u"a1 net1 user1 *\n"_s
        << Profiles{profile(u"a1"_s, u"net1"_s, u"user1 "_s, true)};
    QTest::addRow("marker alone as account")
        << header + u"a1 net1 *\n"_s << Profiles{profile(u"a1"_s, u"net1"_s, QString(), true)};
    QTest::addRow("only the last star is the marker")
        << header + u"a1 net1 user1**\n"_s
        << Profiles{profile(u"a1"_s, u"net1"_s, u"user1*"_s, true)};
    QTest::addRow("star inside account is no marker")
        << header + u"a1 net1 us*er1\n"_s
        << Profiles{profile(u"a1"_s, u"net1"_s, u"us*er1"_s, false)};

    // Which lines count.
    QTest::addRow("two-field row skipped")
        << header + u"a1 net1\na2 net2 user2\n"_s
        << Profiles{profile(u"a2"_s, u"net2"_s, u"user2"_s, false)};
    QTest::addRow("rows separated by empty lines")
        << u"\n\n"_s + header + u"\na1 net1 user1*\n\n\na2 net2 user2\n\n"_s
        << Profiles{current, profile(u"a2"_s, u"net2"_s, u"user2"_s, false)};
    // Only truly empty lines are passed over before the header. This one holds white space, so it
    // is the line dropped and a1 survives.
    QTest::addRow("blank first line takes the header's place")
        << u"  \t\na1 net1 user1*\n"_s << Profiles{current};
    QTest::addRow("later line of an error text")
        << u"error: the daemon is not running\nstart it and retry\n"_s
        << Profiles{profile(u"start"_s, u"it"_s, u"and retry"_s, false)};
    QTest::addRow("repeated ids kept")
        << header + u"a1 net1 user1*\na1 net1 user1*\n"_s << Profiles{current, current};
    QTest::addRow("several marked rows")
        << header + u"a1 net1 user1*\na2 net2 user2*\n"_s
        << Profiles{current, profile(u"a2"_s, u"net2"_s, u"user2"_s, true)};

    // What counts as white space.
    QTest::addRow("tab-only separated row skipped")
        << header + u"a1\tnet1\tuser1\n"_s << Profiles{};
    QTest::addRow("tab inside a field")
        << header + u"a1 net\t1 user1\n"_s
        << Profiles{profile(u"a1"_s, u"net\t1"_s, u"user1"_s, false)};
    // Trimming comes before the marker test; otherwise the star would not be the last character
    // and the row would not be current.
    QTest::addRow("tabs and Unicode spaces trimmed at both ends")
        << header + u"\t\u00A0\u3000a1 net1 user1*\u3000\t\u00A0\n"_s << Profiles{current};
    QTest::addRow("no-break space inside a field")
        << header + u"a1 net\u00A0one user1\n"_s
        << Profiles{profile(u"a1"_s, u"net\u00A0one"_s, u"user1"_s, false)};
    // The carriage return stays as the last character, so the star before it is not a marker: it
    // remains in the account and the row is not current.
    QTest::addRow("carriage return is not trimmed")
        << u"ID Network Account\r\na1 net1 user1*\r\n"_s
        << Profiles{profile(u"a1"_s, u"net1"_s, u"user1*\r"_s, false)};
    QTest::addRow("vertical tab and form feed are not trimmed")
        << header + u"\va1 net1 user1\f\n"_s
        << Profiles{profile(u"\va1"_s, u"net1"_s, u"user1\f"_s, false)};
}

void TestProfileList::parse()
{
    QFETCH(QString, text);
    QFETCH(Profiles, expected);

    QCOMPARE(ProfileList::parse(text), expected);
}

QTEST_GUILESS_MAIN(TestProfileList)
#include "tst_profilelist.moc"
