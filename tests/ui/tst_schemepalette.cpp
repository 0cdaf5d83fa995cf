// The light or dark palette the desktop asks for, and the open windows that take it on.
#include "PanelWorld.h"
#include "ui/AuthKeyView.h"
#include "ui/MenuBarView.h"
#include "ui/SchemePalette.h"
#include "ui/TextStyles.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using Scheme = DesktopColorScheme::Scheme;

class TestSchemePalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data();
    void choice();
    void openWindowsFollowAndGoBack();
    void qtPaletteChangedMeanwhileIsKept();
    void themeThatFollowedTheDesktopUnderOurs();
};

void TestSchemePalette::choice_data()
{
    QTest::addColumn<bool>("qtIsDark");
    QTest::addColumn<Scheme>("scheme");
    // "qt", "dark" or "light": which palette the windows get.
    QTest::addColumn<QString>("expected");

    QTest::addRow("light Qt, no preference") << false << Scheme::NoPreference << u"qt"_s;
    QTest::addRow("light Qt, dark desktop") << false << Scheme::PreferDark << u"dark"_s;
    QTest::addRow("light Qt, light desktop") << false << Scheme::PreferLight << u"qt"_s;
    QTest::addRow("dark Qt, no preference") << true << Scheme::NoPreference << u"qt"_s;
    QTest::addRow("dark Qt, dark desktop") << true << Scheme::PreferDark << u"qt"_s;
    QTest::addRow("dark Qt, light desktop") << true << Scheme::PreferLight << u"light"_s;
}

void TestSchemePalette::choice()
{
    QFETCH(bool, qtIsDark);
    QFETCH(Scheme, scheme);
    QFETCH(QString, expected);
    QVERIFY(!TextStyles::isDark(SchemePalette::light()));
    QVERIFY(TextStyles::isDark(SchemePalette::dark()));

    const QPalette qt = qtIsDark ? SchemePalette::dark() : SchemePalette::light();
    const std::optional<QPalette> chosen = SchemePalette::forScheme(scheme, qt);
    if (expected == u"qt"_s) {
        QVERIFY(!chosen);
        return;
    }
    QVERIFY(chosen);
    QCOMPARE(TextStyles::isDark(*chosen), expected == u"dark"_s);
}

void TestSchemePalette::openWindowsFollowAndGoBack()
{
    PanelWorld world;
    world.setStatus(PanelWorld::stoppedDocument());
    QVERIFY(world.start());
    world.manager()->setErrorMessage(u"Invalid key"_s);
    const QPalette qt = QApplication::palette();
    QVERIFY(!TextStyles::isDark(qt));
    SchemePalette follower;

    MenuBarView panel(world.manager());
    panel.show();
    AuthKeyView form(world.manager(), {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* explanation = form.findChildren<QLabel*>().at(1);
    auto* error = form.findChild<QLabel*>(u"error"_s);
    auto* connect = form.findChild<QPushButton*>(u"connect"_s);
    // Each window's own colours, and those derived from it, for a palette.
    const auto shows = [&](const QPalette& expected) {
        return panel.palette().color(QPalette::Window) == expected.color(QPalette::Window) &&
               form.palette().color(QPalette::Window) == expected.color(QPalette::Window) &&
               explanation->palette().color(QPalette::WindowText) ==
                   TextStyles::secondary(expected) &&
               error->palette().color(QPalette::WindowText) == TextStyles::red(expected) &&
               connect->palette().color(QPalette::Active, QPalette::Button) ==
                   expected.color(QPalette::Active, QPalette::Highlight) &&
               panel.findChild<QLabel*>(u"error"_s)->palette().color(QPalette::WindowText) ==
                   TextStyles::red(expected);
    };
    QVERIFY(shows(qt));

    follower.apply(Scheme::PreferDark);
    QTRY_VERIFY(shows(SchemePalette::dark()));
    // Twice the same: the derived colours do not drift.
    follower.apply(Scheme::PreferDark);
    QTRY_VERIFY(shows(SchemePalette::dark()));

    follower.apply(Scheme::NoPreference);
    QTRY_VERIFY(shows(qt));
    QCOMPARE(QApplication::palette(), qt);
}

// A platform theme that follows the desktop itself may turn Qt's palette dark after the
// follower took it; an application palette of someone else's stands in for it here.
void TestSchemePalette::qtPaletteChangedMeanwhileIsKept()
{
    SchemePalette follower;
    QPalette themed = SchemePalette::dark();
    themed.setColor(QPalette::Window, QColor(0x20, 0x30, 0x40));
    QApplication::setPalette(themed);

    follower.apply(Scheme::PreferDark);
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x20, 0x30, 0x40));
    follower.apply(Scheme::PreferLight);
    QVERIFY(!TextStyles::isDark(QApplication::palette()));
    QApplication::setPalette(QPalette());
}

// Plasma's theme in Qt follows the switch to dark itself, under our dark palette, and misses
// the switch back: a light desktop then gets our light palette, not Qt's own, still dark.
void TestSchemePalette::themeThatFollowedTheDesktopUnderOurs()
{
    QPalette qtOwn = SchemePalette::light();
    SchemePalette follower([&] { return qtOwn; });

    follower.apply(Scheme::PreferDark);
    QCOMPARE(QApplication::palette(), SchemePalette::dark());
    qtOwn = SchemePalette::dark();
    follower.apply(Scheme::PreferLight);
    // Ours, set for every role; Qt's own would be set for none.
    QCOMPARE(QApplication::palette(), SchemePalette::light());
    QVERIFY(QApplication::palette().resolveMask() != 0);
    QApplication::setPalette(QPalette());
}

QTEST_MAIN(TestSchemePalette)
#include "tst_schemepalette.moc"
