/*
 * Opens the menu panel and the login form in several languages and fails when a text on them does
 * not fit. Each data row names a language and a word expected in it, so a test first proves the
 * translation is in use and then measures. The measuring is shared: cutTexts walks the visible
 * child widgets and returns one sentence for each text that is cut. The translations are set up
 * before the world and the views, since the views take their texts from them. Every view is also
 * saved as a picture before the result is checked.
 */
#include "PanelWorld.h"
#include "app/Translations.h"
#include "ui/AuthKeyView.h"
#include "ui/DetailValue.h"
#include "ui/MenuBarView.h"
#include "ui/MenuLine.h"
#include "ui/SchemePalette.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every text of a view that is shown and does not show whole: a cut title, a value cut short,
// a label or button wider than its room, a wrapped text taller than its place.
QStringList cutTexts(const QWidget& view)
{
    QStringList cut;
    // A menu line shortens its own title, so comparing the shown title with the full one is enough
    // here; no width has to be measured.
    for (const MenuLine* line : view.findChildren<MenuLine*>()) {
        if (line->isVisibleTo(&view) && line->shownTitle() != line->text())
            cut << u"line '%1' shows '%2'"_s.arg(line->text(), line->shownTitle());
    }
    for (const QPushButton* button : view.findChildren<QPushButton*>()) {
        // A button does not report shortening, so the width it asks for is compared with the width
        // it got. isVisibleTo skips children hidden inside the view, whose sizes say nothing.
        if (button->isVisibleTo(&view) && button->sizeHint().width() > button->width())
            cut << u"button '%1' needs %2 of %3 points"_s.arg(button->text())
                       .arg(button->sizeHint().width())
                       .arg(button->width());
    }
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&view) || label->text().isEmpty())
            continue;
        // This case has to come before the width checks. A DetailValue's text is already the
        // shortened one and would fit its label, so only the comparison with the full value
        // reveals the cut.
        if (const auto* value = qobject_cast<const DetailValue*>(label)) {
            if (value->text() != value->value())
                cut << u"value '%1' shows '%2'"_s.arg(value->value(), value->text());
        } else if (label->wordWrap()) {
            // Wrapped text runs out of height, not width: a label 40 high whose text needs 54 at
            // its present width is reported.
            if (label->heightForWidth(label->width()) > label->height())
                cut << u"wrapped '%1' needs %2 of %3 points in height"_s.arg(label->text())
                           .arg(label->heightForWidth(label->width()))
                           .arg(label->height());
        } else if (const int advance = label->fontMetrics().horizontalAdvance(label->text());
                   advance > label->contentsRect().width()) {
            // An unwrapped label is measured against its contents rectangle, which leaves out
            // margins and frame; text exactly as wide as that still passes.
            cut << u"label '%1' needs %2 of %3 points"_s.arg(label->text())
                       .arg(advance)
                       .arg(label->contentsRect().width());
        }
    }
    return cut;
}

// The first peer has an IPv4 and an IPv6 address, the others a single IPv4 one.
QList<PanelWorld::Peer> somePeers()
{
    return {{"k1", "build-server", {"100.64.0.2", "fd7a::2"}, true, "linux"},
            {"k2", "design-laptop", {"100.64.0.3"}, true, "macOS"},
            {"k3", "kitchen-tablet", {"100.64.0.4"}, false, "android"}};
}

} // namespace

// The panel in the languages with the longest words and with the widest glyphs: every line
// must show whole at the panel's width. The renders stay in the build folder to look at.
class TranslatedPanelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void linesShowWhole_data();
    void linesShowWhole();
    void authKeyFormShowsWhole_data();
    void authKeyFormShowsWhole();
};

void TranslatedPanelTest::initTestCase()
{
    // Without one, Japanese draws as empty boxes and the widths mean nothing.
    QVERIFY2(!QFontDatabase::families(QFontDatabase::Japanese).isEmpty(),
             "no Japanese font: install fonts-vlgothic (scripts/install-deps.sh)");
    // Saving a picture does not create folders. mkpath also succeeds when the folder is already
    // there, so repeated runs pass.
    QVERIFY(QDir().mkpath(QStringLiteral(CORVANE_TEST_RENDERS)));
}

void TranslatedPanelTest::linesShowWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("header");

    const QByteArray connected = PanelWorld::connectedDocument(somePeers());
    const QByteArray stopped = PanelWorld::stoppedDocument();
    const QByteArray needsLogin = PanelWorld::needsLoginDocument();
    QTest::addRow("de-connected") << u"de"_s << connected << u"Verbunden"_s;
    QTest::addRow("de-disconnected") << u"de"_s << stopped << u"Gestoppt"_s;
    QTest::addRow("de-needs-login") << u"de"_s << needsLogin << u"Anmeldung erforderlich"_s;
    QTest::addRow("ja-connected") << u"ja"_s << connected << u"接続済み"_s;
    QTest::addRow("ja-disconnected") << u"ja"_s << stopped << u"停止中"_s;
    QTest::addRow("ja-needs-login") << u"ja"_s << needsLogin << u"ログインが必要"_s;
}

void TranslatedPanelTest::linesShowWhole()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, status);
    QFETCH(QString, header);

    const Translations translations({language});
    // Without the requested language the widths below would be those of other words.
    QCOMPARE(translations.language(), language);
    // Each palette gets a fresh world and view. A failed check returns from the test, so a failure
    // in the light pass leaves the dark one undone.
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? SchemePalette::dark() : SchemePalette::light());
        PanelWorld world;
        world.setInstalled();
        world.setStatus(status);
        world.setProfiles(PanelWorld::profileList(
            {"a1  home-lab  jo@example.com*", "b2  acme-corp  jo@acme.example"}));
        QVERIFY(world.start());

        MenuBarView view(world.manager());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Checked before the texts: a panel that had grown to suit its longest line would show
        // nothing cut.
        QCOMPARE(view.width(), MenuLine::lineWidth);
        // The header's state word, translated: the panel really is in the language.
        const auto* state = view.findChild<DetailValue*>(u"status"_s);
        QVERIFY(state);
        QCOMPARE(state->text(), header);

        // The result is taken now but judged after the picture is saved, so a failing row still
        // leaves a picture, for example panel-de-connected-dark.png.
        const QStringList cut = cutTexts(view);
        const QString file = u"%1/panel-%2-%3.png"_s.arg(
            QStringLiteral(CORVANE_TEST_RENDERS), QString::fromLatin1(QTest::currentDataTag()),
            dark ? u"dark"_s : u"light"_s);
        QVERIFY(view.grab().save(file));
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s) + u" (see "_s + file + u')'));
    }
}

void TranslatedPanelTest::authKeyFormShowsWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("connect");
    for (const auto& [language, connect] : {std::pair{u"de"_s, u"Verbinden"_s},
                                            {u"fr"_s, u"Se connecter"_s},
                                            {u"es"_s, u"Conectar"_s},
                                            {u"ja"_s, u"接続"_s}})
        QTest::addRow("%s", qPrintable(language)) << language << connect;
}

// The login form has a fixed size: the longer sentences must still fit in it.
void TranslatedPanelTest::authKeyFormShowsWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, connect);

    const Translations translations({language});
    QApplication::setPalette(SchemePalette::light());
    PanelWorld world;
    world.setStatus(PanelWorld::needsLoginDocument());
    QVERIFY(world.start());
    // Empty labels are skipped by cutTexts, so the form needs an error for its error label to be
    // measured.
    world.manager()->setErrorMessage(u"Response status 401: the auth key has expired"_s);
    AuthKeyView form(world.manager(), {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.findChild<QPushButton*>(u"connect"_s)->text(), connect);

    const QStringList cut = cutTexts(form);
    const QString file =
        u"%1/auth-key-%2.png"_s.arg(QStringLiteral(CORVANE_TEST_RENDERS), language);
    QVERIFY(form.grab().save(file));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s) + u" (see "_s + file + u')'));
}

QTEST_MAIN(TranslatedPanelTest)
#include "tst_translatedpanel.moc"
