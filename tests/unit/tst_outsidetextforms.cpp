/*
 * Checks two text helpers against tables of input and expected result: Ellipsis::cut(), which
 * shortens a text without splitting what a reader sees as one character, and Markup::escaped(),
 * which makes markup show as plain text. The tests share no state.
 */
#include "core/Ellipsis.h"
#include "core/Markup.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The two forms outside text takes where it must be bounded or placed in markup.
class TestOutsideTextForms : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ellipsisCutsBetweenCharacters_data();
    void ellipsisCutsBetweenCharacters();
    void markupEscapesWhatReadsAsMarkup_data();
    void markupEscapesWhatReadsAsMarkup();
};

void TestOutsideTextForms::ellipsisCutsBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    // Counted in UTF-16 units and without the ellipsis, which comes on top.
    QTest::addColumn<qsizetype>("keep");
    QTest::addColumn<QString>("expected");

    const QString e = u"\u2026"_s;
    QTest::addRow("plain") << u"abcdefgh"_s << qsizetype(5) << u"abcde"_s + e;
    // U+1F600 is the pair D83D DE00; its first half would be the fifth unit.
    QTest::addRow("emoji across the cut")
        << u"abcd\U0001F600xyz"_s << qsizetype(5) << u"abcd"_s + e;
    QTest::addRow("emoji just before the cut")
        << u"abc\U0001F600xyz"_s << qsizetype(5) << u"abc\U0001F600"_s + e;
    // Not even the first character fits into one unit, so nothing but the ellipsis is left.
    QTest::addRow("emoji at the start, cut inside it") << u"\U0001F600abc"_s << qsizetype(1) << e;
    QTest::addRow("accent after the cut") << u"abcde\u0301fg"_s << qsizetype(5) << u"abcd"_s + e;
    // The thumb takes units 2 and 3 and its tone 4 and 5; a cut at 4 would part them, so both go.
    QTest::addRow("skin tone after the cut")
        << u"ab\U0001F44D\U0001F3FDcd"_s << qsizetype(4) << u"ab"_s + e;
    QTest::addRow("family joined by ZWJ")
        << u"a\U0001F469\u200D\U0001F467b"_s << qsizetype(4) << u"a"_s + e;
    QTest::addRow("flag of two regional indicators")
        << u"ab\U0001F1E9\U0001F1EAcd"_s << qsizetype(4) << u"ab"_s + e;
    QTest::addRow("keep nothing") << u"abc"_s << qsizetype(0) << e;
    // The ellipsis is added even when nothing was dropped, so a caller wanting short text unmarked
    // has to check the length first.
    QTest::addRow("keep more than there is") << u"abc"_s << qsizetype(10) << u"abc"_s + e;
}

void TestOutsideTextForms::ellipsisCutsBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, keep);
    QFETCH(QString, expected);
    QCOMPARE(Ellipsis::cut(text, keep), expected);
}

void TestOutsideTextForms::markupEscapesWhatReadsAsMarkup_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::addRow("tags") << u"<b>bold</b>"_s << u"&lt;b&gt;bold&lt;/b&gt;"_s;
    // The ampersand of an entity is escaped once, so the entity shows as written.
    QTest::addRow("an entity") << u"&lt;i&gt; &amp;"_s << u"&amp;lt;i&amp;gt; &amp;amp;"_s;
    // With quotes left alone, the result suits text between tags, not a quoted attribute value.
    QTest::addRow("quotes and lines stay") << u"say \"hi\"\n'x'"_s << u"say \"hi\"\n'x'"_s;
    QTest::addRow("empty") << QString() << QString();
}

void TestOutsideTextForms::markupEscapesWhatReadsAsMarkup()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(Markup::escaped(text), expected);
}

QTEST_APPLESS_MAIN(TestOutsideTextForms)
#include "tst_outsidetextforms.moc"
