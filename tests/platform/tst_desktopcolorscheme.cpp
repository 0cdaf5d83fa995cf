// The desktop's colour scheme against a stand-in portal on a private bus of the test's own.
#include "platform/DesktopColorScheme.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Scheme = DesktopColorScheme::Scheme;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;

// A bus daemon with no services to activate: what is on it is what the test puts there.
class PrivateBus
{
public:
    bool start()
    {
        const QString config = m_dir.path() + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // No <servicedir>: nothing is started on demand.
        const QString text = u"<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                             "</policy></busconfig>"_s;
        file.write(text.arg(m_dir.path()).toUtf8());
        file.close();
        m_daemon.start(u"dbus-daemon"_s,
                       {u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    const QString& address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The portal's Settings interface: answers Read with a value the test chooses, wrapped once
// (current portals) or twice (older ones), and holds the answer until the test releases it.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QVariant value;
    bool wrapTwice = true;
    bool hold = false;
    int reads = 0;

    bool publish(const QString& busAddress)
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, u"fake-portal"_s));
        return m_bus->registerObject(portalPath, this, QDBusConnection::ExportAllSlots) &&
               m_bus->registerService(portalService);
    }
    ~FakePortal() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(u"fake-portal"_s);
    }

    void release()
    {
        for (const QDBusMessage& call : std::as_const(m_held))
            answer(call);
        m_held.clear();
    }

    void emitChange(const QString& group, const QString& key, const QVariant& newValue)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
        signal << group << key << QVariant::fromValue(QDBusVariant(newValue));
        m_bus->send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        ++reads;
        setDelayedReply(true);
        if (group != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s) {
            connection().send(message().createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s,
                                                         u"Requested setting not found"_s));
            return {};
        }
        if (hold)
            m_held.append(message());
        else
            answer(message());
        return {};
    }

private:
    void answer(const QDBusMessage& call)
    {
        const QVariant once = QVariant::fromValue(QDBusVariant(value));
        const QVariant reply = wrapTwice ? QVariant::fromValue(QDBusVariant(once)) : once;
        m_bus->send(call.createReply(reply));
    }

    std::unique_ptr<QDBusConnection> m_bus;
    QList<QDBusMessage> m_held;
};

} // namespace

class TestDesktopColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initialValue_data();
    void initialValue();
    void followsChanges();
    void withoutPortalNothingChanges_data();
    void withoutPortalNothingChanges();
    void portalStartedLaterIsRead();

private:
    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakePortal> m_portal;
};

void TestDesktopColorScheme::init()
{
    m_bus = std::make_unique<PrivateBus>();
    QVERIFY(m_bus->start());
    m_portal = std::make_unique<FakePortal>();
}

void TestDesktopColorScheme::cleanup()
{
    m_portal.reset();
    m_bus.reset();
}

void TestDesktopColorScheme::initialValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("wrapTwice");
    QTest::addColumn<Scheme>("expected");

    QTest::addRow("dark, older portal") << QVariant(1u) << true << Scheme::PreferDark;
    QTest::addRow("dark, current portal") << QVariant(1u) << false << Scheme::PreferDark;
    QTest::addRow("light") << QVariant(2u) << true << Scheme::PreferLight;
    QTest::addRow("no preference") << QVariant(0u) << true << Scheme::NoPreference;
    QTest::addRow("a value from a later version") << QVariant(3u) << false << Scheme::NoPreference;
    QTest::addRow("not a number") << QVariant(u"dark"_s) << false << Scheme::NoPreference;
}

void TestDesktopColorScheme::initialValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, wrapTwice);
    QFETCH(Scheme, expected);
    m_portal->value = value;
    m_portal->wrapTwice = wrapTwice;
    m_portal->hold = true;
    QVERIFY(m_portal->publish(m_bus->address()));

    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    // start() returned while the portal still holds its answer: nothing waited for it.
    QTRY_COMPARE(m_portal->reads, 1);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);

    m_portal->release();
    QVERIFY(finished.wait());
    QCOMPARE(scheme.scheme(), expected);
    QCOMPARE(changed.count(), expected == Scheme::NoPreference ? 0 : 1);
}

void TestDesktopColorScheme::followsChanges()
{
    m_portal->value = 0u;
    QVERIFY(m_portal->publish(m_bus->address()));
    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    QVERIFY(finished.wait());

    m_portal->emitChange(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1u);
    QVERIFY(changed.wait());
    QCOMPARE(changed.last().first().value<Scheme>(), Scheme::PreferDark);
    // Other settings, and other groups' keys of the same name, are not ours.
    m_portal->emitChange(u"org.freedesktop.appearance"_s, u"accent-color"_s, 2u);
    m_portal->emitChange(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 2u);
    m_portal->emitChange(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2u);
    QVERIFY(changed.wait());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(scheme.scheme(), Scheme::PreferLight);
    m_portal->emitChange(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 0u);
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);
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
    QVERIFY(finished.wait());
    QCOMPARE(scheme.scheme(), Scheme::NoPreference);
    QCOMPARE(changed.count(), 0);
}

void TestDesktopColorScheme::portalStartedLaterIsRead()
{
    DesktopColorScheme scheme(m_bus->address());
    QSignalSpy changed(&scheme, &DesktopColorScheme::schemeChanged);
    QSignalSpy finished(&scheme, &DesktopColorScheme::readFinished);
    scheme.start();
    QVERIFY(finished.wait());

    m_portal->value = 1u;
    QVERIFY(m_portal->publish(m_bus->address()));
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferDark);
    // Its signals reach us as well.
    m_portal->emitChange(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2u);
    QVERIFY(changed.wait());
    QCOMPARE(scheme.scheme(), Scheme::PreferLight);
}

QTEST_GUILESS_MAIN(TestDesktopColorScheme)
#include "tst_desktopcolorscheme.moc"
