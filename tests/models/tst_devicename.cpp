/*
 * Tests how free text becomes a device name, how a pretty host name is read out of machine-info
 * text, and how the two combine into the proposed name. The slots ending in _data fill tables, and
 * QTest runs the slot of the same name once for each row. One slot has no table: it feeds
 * generated input to the rule and checks properties rather than fixed results. The last test goes
 * through a real file in a temporary directory, so it covers reading, falling back to the host
 * name and sanitizing together.
 */
#include "models/DeviceNameRule.h"
#include "models/ProposedDeviceName.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The device name rule and the name the login form proposes, without widgets.
class TestDeviceName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sanitize_data();
    void sanitize();
    void sanitizedNamesAreValidLabels();
    void prettyHostname_data();
    void prettyHostname();
    void computerNameFallsBackToTheHostName_data();
    void computerNameFallsBackToTheHostName();
};

void TestDeviceName::sanitize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // One letter short of the limit of 63, so in the row that cuts before a hyphen the 63rd
    // character is the hyphen itself. It must go too, which leaves 62 letters.
    const QString a62(62, u'a');
    QTest::addRow("apostrophe and spaces") << u"John's MacBook Pro"_s << u"john-s-macbook-pro"_s;
    QTest::addRow("hyphens and underscores around") << u"--My__Mac--"_s << u"my-mac"_s;
    QTest::addRow("hyphen run") << u"A---B"_s << u"a-b"_s;
    QTest::addRow("dots") << u"my.host.local"_s << u"my-host-local"_s;
    QTest::addRow("space and digits") << u"Node 42"_s << u"node-42"_s;
    // The _s literal keeps its length, so the null character is part of the input and does not end
    // it.
    QTest::addRow("controls") << u"a\tb\nc\u0000d"_s << u"a-b-c-d"_s;
    // Where no letter or digit is left, a fixed name takes the place of an empty one.
    QTest::addRow("empty") << QString() << u"corvane-device"_s;
    QTest::addRow("punctuation only") << u"!!!"_s << u"corvane-device"_s;
    QTest::addRow("hyphens only") << u"---"_s << u"corvane-device"_s;
    // The accented letter is one character outside ASCII, so it goes as a whole, and the hyphen it
    // would leave at the end is trimmed.
    QTest::addRow("precomposed accent") << u"Caf\u00e9"_s << u"caf"_s;
    // Here the e is a character of its own and stays. The accent and the space after it collapse
    // into one hyphen.
    QTest::addRow("combining accent") << u"Cafe\u0301 Bar"_s << u"cafe-bar"_s;
    QTest::addRow("non-ASCII capital") << u"\u00c4BC"_s << u"bc"_s;
    // Lower-casing comes first: the Kelvin sign lower-cases to an ASCII k.
    QTest::addRow("kelvin sign") << u"\u212a9"_s << u"k9"_s;
    // Lower-casing gives an i and a combining dot. The dot is not ASCII, so it turns into the
    // hyphen.
    QTest::addRow("dotted capital I") << u"\u0130stanbul"_s << u"i-stanbul"_s;
    // Both halves of a surrogate pair together make one hyphen, and the pair at the end leaves
    // none.
    QTest::addRow("outside the BMP") << u"a\U0001F600b\U00010400"_s << u"a-b"_s;
    QTest::addRow("lone high surrogate")
        << (u"a"_s + QChar(0xd800) + u"b"_s + QChar(0xd800)) << u"a-b"_s;
    QTest::addRow("lone low surrogate") << (QChar(0xdc00) + u"ab"_s) << u"ab"_s;
    QTest::addRow("exactly 63") << QString(63, u'a') << QString(63, u'a');
    QTest::addRow("70 characters") << QString(70, u'a') << QString(63, u'a');
    QTest::addRow("cut before a hyphen") << (a62 + u"-bbb"_s) << a62;
    // The cut counts what is left after the collapse, not what was typed.
    QTest::addRow("collapse before the cut")
        << (u"a--"_s + QString(61, u'b') + u"cc"_s) << (u"a-"_s + QString(61, u'b'));
}

void TestDeviceName::sanitize()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(DeviceNameRule::sanitize(input), expected);
}

void TestDeviceName::sanitizedNamesAreValidLabels()
{
    // Pieces that each step reacts to: hyphens, separators, case, accents, surrogates.
    const QStringList pieces{u"a"_s,        u"Z"_s,          u"7"_s,         u"-"_s,
                             u"--"_s,       u" "_s,          u"."_s,         u"_"_s,
                             u"\u00e9"_s,   u"\u0301"_s,     u"\u00c4"_s,    u"\u212a"_s,
                             u"\u0130"_s,   u"\U0001F600"_s, u"\u00df"_s,    QChar(0xd800),
                             QChar(0xdc00), u"\u0000"_s,     u"bbbbbbbbbb"_s};
    // One to 63 characters: a first one, up to 61 in the middle and a last one, with no hyphen at
    // either end. The optional group lets a single character pass.
    const QRegularExpression label(u"^[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?$"_s);
    // The fixed seed gives the same inputs in every run, so a failure can be repeated.
    QRandomGenerator random(20261218);
    for (int round = 0; round < 5000; ++round) {
        QString input;
        // From 0 to 39 pieces of up to ten characters: enough for empty input and for input far
        // beyond the cut.
        const int count = random.bounded(40);
        for (int i = 0; i < count; ++i)
            input += pieces.at(random.bounded(pieces.size()));
        const QString result = DeviceNameRule::sanitize(input);
        QVERIFY2(label.match(result).hasMatch(), qPrintable(input + u" -> "_s + result));
        QVERIFY2(!result.contains(u"--"_s), qPrintable(result));
        // A name that has been through the rule must come out of it unchanged the second time.
        QCOMPARE(DeviceNameRule::sanitize(result), result);
    }
}

void TestDeviceName::prettyHostname_data()
{
    QTest::addColumn<QByteArray>("text");
    // The optional keeps two results apart: no value when the key is not assigned or cannot be
    // parsed, and an empty string when it is assigned nothing.
    QTest::addColumn<std::optional<QString>>("expected");
    using Name = std::optional<QString>;
    QTest::addRow("unquoted") << QByteArray("PRETTY_HOSTNAME=Work PC\n") << Name(u"Work PC"_s);
    QTest::addRow("blanks around")
        << QByteArray("  PRETTY_HOSTNAME = \t Work PC  \n") << Name(u"Work PC"_s);
    QTest::addRow("double quotes")
        << QByteArray("PRETTY_HOSTNAME=\"Jo's Laptop\"") << Name(u"Jo's Laptop"_s);
    // Between single quotes nothing is special: the double quotes and the backslash before the n
    // come out as written.
    QTest::addRow("single quotes")
        << QByteArray("PRETTY_HOSTNAME='My \"Box\" \\n'") << Name(u"My \"Box\" \\n"_s);
    // Between double quotes a backslash escapes a quote, a backslash or a dollar sign. Before
    // another character, here q, it stays in the text.
    QTest::addRow("escapes in double quotes")
        << QByteArray(R"(PRETTY_HOSTNAME="A \"b\" \\ \$x \q")") << Name(uR"(A "b" \ $x \q)"_s);
    // Outside quotes the backslash goes and the next character is kept, so two escaped blanks
    // remain two.
    QTest::addRow("unquoted escapes")
        << QByteArray(R"(PRETTY_HOSTNAME=Jo\'s\ \ Box)") << Name(u"Jo's  Box"_s);
    // Pieces that touch join into one value, whatever their quoting: Jo, then 's, then a blank and
    // Box.
    QTest::addRow("mixed quoting")
        << QByteArray("PRETTY_HOSTNAME=Jo\"'s\"' Box'") << Name(u"Jo's Box"_s);
    // A backslash at the end of a line vanishes together with the line break, so "two " and
    // "lines" meet.
    QTest::addRow("continued line")
        << QByteArray("PRETTY_HOSTNAME=\"two \\\nlines\"\nX=1") << Name(u"two lines"_s);
    QTest::addRow("UTF-8") << QByteArray("PRETTY_HOSTNAME=Caf\xc3\xa9 \xf0\x9f\x98\x80")
                           << Name(u"Caf\u00e9 \U0001F600"_s);
    // The key has to match as a whole, so MY_PRETTY_HOSTNAME does not count, and the carriage
    // return does not end up in the name.
    QTest::addRow("comments and other keys")
        << QByteArray("# PRETTY_HOSTNAME=no\n; PRETTY_HOSTNAME=no\nCHASSIS=laptop\n"
                      "MY_PRETTY_HOSTNAME=no\nPRETTY_HOSTNAME=yes\r\n")
        << Name(u"yes"_s);
    QTest::addRow("last one wins")
        << QByteArray("PRETTY_HOSTNAME=one\nPRETTY_HOSTNAME=two\n") << Name(u"two"_s);
    QTest::addRow("empty value") << QByteArray("PRETTY_HOSTNAME=\n") << Name(QString());
    QTest::addRow("not assigned") << QByteArray("CHASSIS=laptop\nPRETTY_HOSTNAME\n") << Name();
    QTest::addRow("empty file") << QByteArray() << Name();
    // The open quote runs on over the next line to the end of the text, and the result is no name
    // rather than a partial one.
    QTest::addRow("unterminated quote") << QByteArray("PRETTY_HOSTNAME=\"open\nX=1\n") << Name();
    QTest::addRow("trailing backslash") << QByteArray("PRETTY_HOSTNAME=box\\") << Name(u"box"_s);
}

void TestDeviceName::prettyHostname()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(ProposedDeviceName::prettyHostname(text), expected);
}

void TestDeviceName::computerNameFallsBackToTheHostName_data()
{
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QString>("expected");
    // Asked at run time, so the fallback rows hold on whatever machine runs the test.
    const QString host = QSysInfo::machineHostName();
    QTest::addRow("pretty name") << std::optional<QByteArray>("PRETTY_HOSTNAME=\"Jo's Box\"\n")
                                 << u"Jo's Box"_s;
    // The blanks are quoted, so they are a value to the parser. A name of blanks alone must still
    // lead to the host name.
    QTest::addRow("blank pretty name")
        << std::optional<QByteArray>("PRETTY_HOSTNAME=\"  \"\n") << host;
    QTest::addRow("no pretty name") << std::optional<QByteArray>("CHASSIS=vm\n") << host;
    QTest::addRow("no file") << std::optional<QByteArray>() << host;
}

void TestDeviceName::computerNameFallsBackToTheHostName()
{
#ifndef Q_OS_LINUX
    QSKIP("the machine info file is Linux's");
#endif
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"machine-info"_s);
    if (file) {
        // The scope closes and flushes the file before computerName() opens it. Without a value in
        // the row no file is made, and the path leads nowhere.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(*file);
    }
    QCOMPARE(ProposedDeviceName::computerName(path), expected);
    // The proposal is the computer name after the rule: Jo's Box becomes jo-s-box.
    QCOMPARE(ProposedDeviceName::proposed(path), DeviceNameRule::sanitize(expected));
}

QTEST_GUILESS_MAIN(TestDeviceName)
#include "tst_devicename.moc"
