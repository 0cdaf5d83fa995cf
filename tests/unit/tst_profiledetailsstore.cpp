#include "ProfileDetailsStore.h"
#include "ProfilePrinters.h"
#include "TestSandbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

using Map = ProfileDetailsStore::Map;

char* toString(const NetworkProfileDetails& d)
{
    return QTest::toString(u"{ip=%1 host=%2}"_s.arg(d.ipAddress, d.hostname));
}

namespace {

NetworkProfile listed(const QString& id, const QString& ip = {}, const QString& host = {})
{
    return NetworkProfile{id, u"net-"_s + id, u"user@example.com"_s, false, ip, host};
}

QList<NetworkProfile> listedIds(const QStringList& ids)
{
    QList<NetworkProfile> profiles;
    for (const QString& id : ids)
        profiles.append(listed(id));
    return profiles;
}

} // namespace

class TestProfileDetailsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip();
    void writeReachesTheDiskAtOnce();
    void saveReplacesTheWholeMap();
    void strictReading_data();
    void strictReading();
    void enrich();
    void prune_data();
    void prune();
    void emptyPathUsesTheAppSettings();

private:
    // Stores a value the way any other writer of the settings file would.
    bool storeRaw(const QVariant& value) const;
    QVariant readRaw() const;

    // QSettings fixes its default folders at first use, for the whole run; they must never be
    // the real ones.
    std::optional<TestSandbox> m_processSandbox;
    std::optional<TestSandbox> m_sandbox;
};

void TestProfileDetailsStore::initTestCase()
{
    m_processSandbox.emplace();
    QCoreApplication::setOrganizationName(u"CorvaneTest"_s);
    QCoreApplication::setApplicationName(u"tst_profiledetailsstore"_s);
    // Pins the default folders now, inside the sandbox.
    QVERIFY(QSettings().fileName().startsWith(m_processSandbox->root()));
}

void TestProfileDetailsStore::init()
{
    m_sandbox.emplace();
}

void TestProfileDetailsStore::cleanup()
{
    m_sandbox.reset();
}

bool TestProfileDetailsStore::storeRaw(const QVariant& value) const
{
    QSettings settings(m_sandbox->settingsFile(), QSettings::IniFormat);
    settings.setValue(ProfileDetailsStore::key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QVariant TestProfileDetailsStore::readRaw() const
{
    return QSettings(m_sandbox->settingsFile(), QSettings::IniFormat)
        .value(ProfileDetailsStore::key);
}

void TestProfileDetailsStore::roundTrip()
{
    const Map details{
        {u"a1"_s, {u"100.64.0.1"_s, u"laptop"_s}},
        {u"a2"_s, {QString(), QString()}},
        {u"id with \"quotes\" and \\"_s, {u"fd00::1"_s, u"Ørsted's Mac"_s}},
    };

    QCOMPARE(ProfileDetailsStore::decode(ProfileDetailsStore::encode(details)), details);
    QVERIFY(!ProfileDetailsStore::encode(details).contains('\n'));

    ProfileDetailsStore store(m_sandbox->settingsFile());
    QCOMPARE(store.load(), Map{});
    store.save(details);
    QCOMPARE(store.load(), details);

    const QVariant stored = readRaw();
    QCOMPARE(stored.typeId(), QMetaType::QByteArray);
    QCOMPARE(ProfileDetailsStore::decode(stored.toByteArray()), details);
}

void TestProfileDetailsStore::writeReachesTheDiskAtOnce()
{
    const Map details{{u"a1"_s, {u"100.64.0.1"_s, u"laptop"_s}}};
    ProfileDetailsStore store(m_sandbox->settingsFile());
    store.save(details);

    // Copied while the store is still alive, as if the app died right after the write; the copy
    // has a path of its own, so nothing can come from an in-process cache.
    const QString relaunched = m_sandbox->root() + u"/relaunched.ini"_s;
    QVERIFY(QFile::copy(m_sandbox->settingsFile(), relaunched));
    QCOMPARE(ProfileDetailsStore(relaunched).load(), details);

    // And a new store on the same file, as at the next launch.
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), details);
}

void TestProfileDetailsStore::saveReplacesTheWholeMap()
{
    ProfileDetailsStore store(m_sandbox->settingsFile());
    store.save({{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}}, {u"a2"_s, {u"100.64.0.2"_s, u"two"_s}}});
    store.save({{u"a3"_s, {u"100.64.0.3"_s, u"three"_s}}});
    QCOMPARE(store.load(), (Map{{u"a3"_s, {u"100.64.0.3"_s, u"three"_s}}}));

    store.save({});
    QCOMPARE(store.load(), Map{});
}

void TestProfileDetailsStore::strictReading_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Map>("expected");

    const QByteArray good = R"({"a1":{"ipAddress":"100.64.0.1","hostname":"laptop"}})";
    const Map goodMap{{u"a1"_s, {u"100.64.0.1"_s, u"laptop"_s}}};
    const auto bytes = [](const char* json) { return QVariant(QByteArray(json)); };

    QTest::addRow("well formed") << QVariant(good) << goodMap;
    QTest::addRow("white space and extra members ignored")
        << bytes(R"( { "a1" : { "hostname" : "laptop", "ipAddress" : "100.64.0.1",
                     "lastSeen" : 17, "tags" : ["x"] } } )")
        << goodMap;
    QTest::addRow("empty values kept")
        << bytes(R"({"a1":{"ipAddress":"","hostname":""}})") << Map{{u"a1"_s, {}}};
    QTest::addRow("empty object") << bytes("{}") << Map{};

    QTest::addRow("empty bytes") << bytes("") << Map{};
    QTest::addRow("not JSON") << bytes("ipAddress=100.64.0.1") << Map{};
    QTest::addRow("truncated JSON") << QVariant(good.chopped(1)) << Map{};
    QTest::addRow("array") << bytes(R"([{"ipAddress":"100.64.0.1","hostname":"laptop"}])") << Map{};
    QTest::addRow("member value not an object") << bytes(R"({"a1":"100.64.0.1"})") << Map{};
    QTest::addRow("one bad member spoils the rest")
        << bytes(R"({"a1":{"ipAddress":"100.64.0.1","hostname":"laptop"},"a2":null})") << Map{};
    QTest::addRow("lacks hostname") << bytes(R"({"a1":{"ipAddress":"100.64.0.1"}})") << Map{};
    QTest::addRow("lacks ipAddress") << bytes(R"({"a1":{"hostname":"laptop"}})") << Map{};
    QTest::addRow("ipAddress a number")
        << bytes(R"({"a1":{"ipAddress":100,"hostname":"laptop"}})") << Map{};
    QTest::addRow("hostname null")
        << bytes(R"({"a1":{"ipAddress":"100.64.0.1","hostname":null}})") << Map{};

    QTest::addRow("stored as a text") << QVariant(QString::fromUtf8(good)) << Map{};
    QTest::addRow("stored as a number") << QVariant(42) << Map{};
}

void TestProfileDetailsStore::strictReading()
{
    QFETCH(QVariant, stored);
    QFETCH(Map, expected);

    if (stored.typeId() == QMetaType::QByteArray)
        QCOMPARE(ProfileDetailsStore::decode(stored.toByteArray()), expected);

    QVERIFY(storeRaw(stored));
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), expected);
}

void TestProfileDetailsStore::enrich()
{
    ProfileDetailsStore store(m_sandbox->settingsFile());
    store.save({
        {u"a2"_s, {u"100.64.0.2"_s, u"two"_s}},
        {u"a3"_s, {QString(), QString()}},
        {u"gone"_s, {u"100.64.0.9"_s, u"nine"_s}},
    });

    const QList<NetworkProfile> profiles{
        listed(u"a1"_s),
        listed(u"a2"_s),
        listed(u"a3"_s, u"100.64.0.3"_s, u"three"_s),
        listed(u"a2"_s),
    };
    const QList<NetworkProfile> expected{
        listed(u"a1"_s),
        listed(u"a2"_s, u"100.64.0.2"_s, u"two"_s),
        listed(u"a3"_s),
        listed(u"a2"_s, u"100.64.0.2"_s, u"two"_s),
    };
    QCOMPARE(store.enrich(profiles), expected);
}

void TestProfileDetailsStore::prune_data()
{
    QTest::addColumn<QStringList>("keeping");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QStringList>("remaining");

    const QStringList both{u"a1"_s, u"a2"_s};
    QTest::addRow("every id kept") << QStringList{u"a2"_s, u"a1"_s} << false << both;
    QTest::addRow("more ids than stored")
        << QStringList{u"a1"_s, u"a9"_s, u"a2"_s} << false << both;
    QTest::addRow("repeated ids") << QStringList{u"a1"_s, u"a2"_s, u"a1"_s} << false << both;
    QTest::addRow("one gone") << QStringList{u"a2"_s, u"a9"_s} << true << QStringList{u"a2"_s};
    QTest::addRow("all gone") << QStringList{u"a9"_s} << true << QStringList{};
    QTest::addRow("empty list") << QStringList{} << true << QStringList{};
}

void TestProfileDetailsStore::prune()
{
    QFETCH(QStringList, keeping);
    QFETCH(bool, written);
    QFETCH(QStringList, remaining);

    // Not what the store itself would write, so any rewrite shows in the stored bytes.
    const QByteArray original = R"({ "a1": {"ipAddress": "100.64.0.1", "hostname": "one"},
                                     "a2": {"ipAddress": "100.64.0.2", "hostname": "two",
                                            "note": "kept as written"} })";
    QVERIFY(storeRaw(original));
    const Map all = ProfileDetailsStore::decode(original);
    QCOMPARE(all.size(), 2);

    ProfileDetailsStore store(m_sandbox->settingsFile());
    store.prune(listedIds(keeping));

    Map expected;
    for (const QString& id : remaining)
        expected.insert(id, all.value(id));
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), expected);
    QCOMPARE(readRaw(),
             written ? QVariant(ProfileDetailsStore::encode(expected)) : QVariant(original));
}

void TestProfileDetailsStore::emptyPathUsesTheAppSettings()
{
    const Map details{{u"a1"_s, {u"100.64.0.1"_s, u"laptop"_s}}};
    ProfileDetailsStore(QString()).save(details);

    const QString appFile =
        m_processSandbox->home() + u"/.config/CorvaneTest/tst_profiledetailsstore.conf"_s;
    QCOMPARE(QSettings().fileName(), appFile);
    QCOMPARE(ProfileDetailsStore(appFile).load(), details);
    QCOMPARE(ProfileDetailsStore().load(), details);
    QVERIFY(!QFile::exists(m_sandbox->settingsFile()));
}

QTEST_GUILESS_MAIN(TestProfileDetailsStore)
#include "tst_profiledetailsstore.moc"
