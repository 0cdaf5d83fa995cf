#include "app/Translations.h"
#include "models/PanelCommands.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString commandTitle(PanelCommands::Id id)
{
    return PanelCommands::title(PanelCommands::of(id), {});
}

} // namespace

// Which of the user's languages the app takes, and that its texts and Qt's then read in it.
class TranslationsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void picksTheFirstLanguageItKnows_data();
    void picksTheFirstLanguageItKnows();
    void removedWithTheObject();
};

void TranslationsTest::picksTheFirstLanguageItKnows_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("disconnect");
    // Qt's own text for the standard Cancel button.
    QTest::addColumn<QString>("standardCancel");

    QTest::addRow("German") << QStringList{u"de-DE"_s} << u"de"_s << u"Trennen"_s << u"Abbrechen"_s;
    QTest::addRow("Swiss German") << QStringList{u"de-CH"_s, u"de"_s} << u"de"_s << u"Trennen"_s
                                  << u"Abbrechen"_s;
    QTest::addRow("French") << QStringList{u"fr-FR"_s} << u"fr"_s << u"Se déconnecter"_s
                            << u"Annuler"_s;
    QTest::addRow("Mexican Spanish")
        << QStringList{u"es-MX"_s} << u"es"_s << u"Desconectar"_s << u"Cancelar"_s;
    QTest::addRow("Japanese") << QStringList{u"ja-JP"_s} << u"ja"_s << u"切断"_s << u"キャンセル"_s;
    // Qt has Italian, the app has not: nothing of Italian, the next language the user reads.
    QTest::addRow("Italian, then French")
        << QStringList{u"it-IT"_s, u"fr-FR"_s} << u"fr"_s << u"Se déconnecter"_s << u"Annuler"_s;
    QTest::addRow("Italian alone")
        << QStringList{u"it-IT"_s} << QString() << u"Disconnect"_s << u"Cancel"_s;
    // English comes first: never a later language the user reads less well.
    QTest::addRow("English, then German")
        << QStringList{u"en-US"_s, u"de-DE"_s} << QString() << u"Disconnect"_s << u"Cancel"_s;
    QTest::addRow("C locale") << QStringList{u"C"_s} << QString() << u"Disconnect"_s << u"Cancel"_s;
    QTest::addRow("none") << QStringList() << QString() << u"Disconnect"_s << u"Cancel"_s;
}

void TranslationsTest::picksTheFirstLanguageItKnows()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(QString, language);
    QFETCH(QString, disconnect);
    QFETCH(QString, standardCancel);

    const Translations translations(uiLanguages);
    QCOMPARE(translations.language(), language);
    QCOMPARE(commandTitle(PanelCommands::Id::Disconnect), disconnect);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), standardCancel);
}

void TranslationsTest::removedWithTheObject()
{
    {
        const Translations translations({u"ja-JP"_s});
        QCOMPARE(commandTitle(PanelCommands::Id::Quit), u"Corvane Network を終了"_s);
    }
    QCOMPARE(commandTitle(PanelCommands::Id::Quit), u"Quit Corvane Network"_s);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
