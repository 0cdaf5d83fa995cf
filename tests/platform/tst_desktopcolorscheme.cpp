// The desktop's colour scheme against a stand-in portal on a private bus of the test's own.
#include "FakePortal.h"
#include "platform/DesktopColorScheme.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Scheme = DesktopColorScheme::Scheme;

class TestDesktopColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    // First: nothing in the process has named the portal's value types yet.
    void followsEveryChange();
    void initialValue_data();
    void initialValue();
    void withoutPortalNothingChanges_data();
    void withoutPortalNothingChanges();
    void portalStartedLaterOrAgainIsRead();

private:
    // Declared before the portal, so the bus is also destroyed after it, in the order cleanup()
    // uses.
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakePortal> m_portal;
};

void TestDesktopColorScheme::init()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->start());
    // Built but not yet published: each test first sets what the portal answers, then puts it on
    // the bus, or leaves it off.
    m_portal = std::make_unique<FakePortal>();
}

void TestDesktopColorScheme::cleanup()
{
    m_portal.reset();
    m_bus.reset();
}

void TestDesktopColorScheme::followsEveryChange()
{
    m_portal->value = 2u;
    QVERIFY(m_portal->publish(m_bus->address()));
    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    QVERIFY(finished.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferLight);

    // No value repeats the one before it, counting the 2 already read, so each step is a change
    // that can be waited for.
    for (const uint value : {1u, 2u, 1u, 0u, 2u}) {
        m_portal->change(value);
        QVERIFY(changed.wait());
        // The cast relies on the enumerators having the portal's own numbers: 0 no preference, 1
        // dark, 2 light.
        QCOMPARE(scheme.scheme(), Scheme(value));
    }
    // Other settings, and other groups' keys of the same name, are not ours.
    m_portal->emitChange(FakePortal::group(), u"accent-color"_s, 1u);
    m_portal->emitChange(u"org.gnome.desktop.interface"_s, FakePortal::key(), 1u);
    // A real change sent last serves as a marker: once it has arrived, the two foreign signals
    // sent before it have had their turn, and the count below would show them. They carry 1 while
    // the scheme is 2, so taking either for ours would be a change.
    m_portal->change(0u);
    QVERIFY(changed.wait());
    // The first read's, the five above, and this one.
    QCOMPARE(changed.count(), 7);
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);
}

void TestDesktopColorScheme::initialValue_data()
{
    QTest::addColumn<QVariant>("value");
    // An older portal knows only Read, which wraps the value twice.
    QTest::addColumn<bool>("olderPortal");
    QTest::addColumn<Scheme>("expected");

    QTest::addRow("dark, older portal") << QVariant(1u) << true << Scheme::PreferDark;
    QTest::addRow("dark, current portal") << QVariant(1u) << false << Scheme::PreferDark;
    QTest::addRow("light, older portal") << QVariant(2u) << true << Scheme::PreferLight;
    QTest::addRow("light, current portal") << QVariant(2u) << false << Scheme::PreferLight;
    QTest::addRow("no preference") << QVariant(0u) << true << Scheme::NoPreference;
    // Only 1 and 2 name a scheme; a number beyond them has to read as no preference instead of
    // being cast to an enumerator that does not exist.
    QTest::addRow("a value from a later version") << QVariant(3u) << false << Scheme::NoPreference;
    // A string where a number belongs must not be converted or kept, and the read still has to
    // finish.
    QTest::addRow("not a number") << QVariant(u"dark"_s) << false << Scheme::NoPreference;
}

void TestDesktopColorScheme::initialValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, olderPortal);
    QFETCH(Scheme, expected);
    m_portal->value = value;
    // With readOne off, two reads are expected before there is an answer; with it on, one is
    // enough.
    m_portal->readOne = !olderPortal;
    // Keeps the answer back until release(), so the state before it can be checked without a race.
    m_portal->hold = true;
    QVERIFY(m_portal->publish(m_bus->address()));

    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    // start() returned while the portal still holds its answer: nothing waited for it.
    QTRY_COMPARE(m_portal->reads, olderPortal ? 2 : 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);

    m_portal->release();
    QVERIFY(finished.wait());
    QCOMPARE(scheme.scheme(), expected);
    // The scheme starts as NoPreference, so an answer that ends there is no change: the rows with
    // 0, 3 and "dark" expect no signal, those with 1 and 2 exactly one.
    QCOMPARE(changed.count(), expected == Scheme::NoPreference ? 0 : 1);
}

void TestDesktopColorScheme::withoutPortalNothingChanges_data()
{
    QTest::addColumn<bool>("busReachable");
    QTest::addRow("a bus without a portal") << true;
    QTest::addRow("no bus") << false;
}

void TestDesktopColorScheme::withoutPortalNothingChanges()
{
    QFETCH(bool, busReachable);
    const QString address =
        busReachable ? m_bus->address() : u"unix:path=/nonexistent/corvane-test-bus"_s;
    DesktopColorScheme scheme(address);
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    // readFinished has to come when the read fails as well, since callers waiting for the first
    // answer would otherwise hang without a portal.
    QVERIFY(finished.wait());
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);
    QCOMPARE(changed.count(), 0);
}

void TestDesktopColorScheme::portalStartedLaterOrAgainIsRead()
{
    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    // The first read has ended with nothing to find before the portal appears, so the change below
    // can only come from noticing its arrival.
    QVERIFY(finished.wait());

    m_portal->value = 1u;
    QVERIFY(m_portal->publish(m_bus->address()));
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferDark);
    // Its signals reach us as well.
    m_portal->change(2u);
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferLight);

    // Ended and started again, as another process: read again, and followed.
    m_portal->unpublish();
    // Differs from the 2 the reader last saw: with the same value, a second read would change
    // nothing and could not be told from none at all.
    m_portal->value = 1u;
    QVERIFY(m_portal->publish(m_bus->address()));
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferDark);
    // A fresh read alone is not enough; the change signals of the restarted portal must get
    // through too.
    m_portal->change(2u);
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferLight);
}

// D-Bus needs an event loop but no windows, so this runs without a display.
QTEST_GUILESS_MAIN(TestDesktopColorScheme)
#include "tst_desktopcolorscheme.moc"
