#include "ProfilePrinters.h"
#include "TestSandbox.h"
#include "core/profiles/ProfileDetailsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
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
    void reading_data();
    void reading();
    void malformedEntriesAreKept_data();
    void malformedEntriesAreKept();
    void enrich();
    void prune_data();
    void prune();
    void emptyPathUsesTheAppSettings();
    void saveAfterACrashIsNotHeld_data();
    void saveAfterACrashIsNotHeld();
    void leftoverCopiesAreRemoved();
    void heldLockDoesNotHoldTheSave_data();
    void heldLockDoesNotHoldTheSave();
    void writerKilledAtRandomLeavesWholeValues();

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
        // A leading U+FEFF is part of the text: these are two ids, and the names stay whole.
        {u"\ufeffa1"_s, {u"\ufeff"_s, u"\ufeffbox"_s}},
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

void TestProfileDetailsStore::reading_data()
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
    QTest::addRow("document's own byte order mark") << QVariant("\xef\xbb\xbf" + good) << goodMap;
    QTest::addRow("byte order marks in strings, raw and escaped")
        << bytes("{\"\xef\xbb\xbf"
                 "a1\":{\"ipAddress\":\"\\ufeff1\",\"hostname\":\"\xef\xbb\xbf"
                 "x\xef\xbb\xbf\"}}")
        << Map{{u"\ufeffa1"_s, {u"\ufeff1"_s, u"\ufeffx\ufeff"_s}}};
    QTest::addRow("byte order mark outside a string")
        << bytes("{\"a1\":\xef\xbb\xbf{\"ipAddress\":\"\",\"hostname\":\"\"}}") << Map{};

    QTest::addRow("empty bytes") << bytes("") << Map{};
    QTest::addRow("not JSON") << bytes("ipAddress=100.64.0.1") << Map{};
    QTest::addRow("closing brace missing") << QVariant(good.chopped(1)) << goodMap;
    QTest::addRow("cut off inside the next member")
        << QVariant(good.chopped(1) + R"(,"a2":{"ipAddress":"100.64.)") << goodMap;
    QTest::addRow("cut off inside a string") << QVariant(good.left(20)) << Map{};
    QTest::addRow("array") << bytes(R"([{"ipAddress":"100.64.0.1","hostname":"laptop"}])") << Map{};
    QTest::addRow("member value not an object") << bytes(R"({"a1":"100.64.0.1"})") << Map{};
    QTest::addRow("a bad member spoils nothing else")
        << bytes(R"({"a0":7,"a1":{"ipAddress":"100.64.0.1","hostname":"laptop"},"a2":null})")
        << goodMap;
    QTest::addRow("commas to spare")
        << bytes(R"({,"a1":{"ipAddress":"100.64.0.1","hostname":"laptop"},,})") << goodMap;
    QTest::addRow("lacks hostname") << bytes(R"({"a1":{"ipAddress":"100.64.0.1"}})") << Map{};
    QTest::addRow("lacks ipAddress") << bytes(R"({"a1":{"hostname":"laptop"}})") << Map{};
    QTest::addRow("ipAddress a number")
        << bytes(R"({"a1":{"ipAddress":100,"hostname":"laptop"}})") << Map{};
    QTest::addRow("hostname null")
        << bytes(R"({"a1":{"ipAddress":"100.64.0.1","hostname":null}})") << Map{};

    QTest::addRow("stored as a text") << QVariant(QString::fromUtf8(good)) << Map{};
    QTest::addRow("stored as a number") << QVariant(42) << Map{};
}

void TestProfileDetailsStore::reading()
{
    QFETCH(QVariant, stored);
    QFETCH(Map, expected);

    if (stored.typeId() == QMetaType::QByteArray)
        QCOMPARE(ProfileDetailsStore::decode(stored.toByteArray()), expected);

    QVERIFY(storeRaw(stored));
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), expected);
}

void TestProfileDetailsStore::malformedEntriesAreKept_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("named"); // whether its profile id can be read

    const auto row = [](const char* name, const QByteArray& entry, bool named = true) {
        QTest::addRow("%s", name) << entry << named;
    };
    row("value a string", R"("b2":"100.64.0.2")");
    row("value null", R"("b2":null)");
    row("value an array", R"("b2":["100.64.0.2","two"])");
    row("lacks hostname", R"("b2":{"ipAddress":"100.64.0.2"})");
    row("lacks ipAddress", R"("b2":{"hostname":"two"})");
    row("ipAddress a number", R"("b2":{"ipAddress":100,"hostname":"two"})");
    row("hostname an object", R"("b2":{"ipAddress":"100.64.0.2","hostname":{}})");
    row("bare word", R"("b2":{"ipAddress":"100.64.0.2","hostname":two})");
    row("colon missing", R"("b2" {"ipAddress":"100.64.0.2","hostname":"two"})");
    row("comma to spare inside", R"("b2":{"ipAddress":"100.64.0.2","hostname":"two",})");
    row("two values", R"("b2":{"ipAddress":"100.64.0.2","hostname":"two"} "again")");
    row("not UTF-8", "\"b2\":{\"ipAddress\":\"\xff\xfe\",\"hostname\":\"two\"}");
    row("byte order mark before the value",
        "\"b2\":\xef\xbb\xbf{\"ipAddress\":\"100.64.0.2\",\"hostname\":\"two\"}");
    row("escaped name", R"("b\u0032":{"ipAddress":"100.64.0.2"})");
    row("name not a string", R"(b2:{"ipAddress":"100.64.0.2","hostname":"two"})", false);
    row("no name", R"({"ipAddress":"100.64.0.2","hostname":"two"})", false);
}

// A bad entry between good ones: the good ones read and survive every write; the bad one stays
// as written until its own profile is written or forgotten.
void TestProfileDetailsStore::malformedEntriesAreKept()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, named);

    const QByteArray stored = R"({"a1":{"ipAddress":"100.64.0.1","hostname":"one"}, )" + entry +
                              R"(, "a3":{"ipAddress":"100.64.0.3","hostname":"three"}})";
    QVERIFY(storeRaw(stored));
    const Map good{{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}},
                   {u"a3"_s, {u"100.64.0.3"_s, u"three"_s}}};
    const auto rawStored = [this] { return readRaw().toByteArray(); };

    ProfileDetailsStore store(m_sandbox->settingsFile());
    QCOMPARE(store.load(), good);

    // Another profile's details remembered: everything else stays.
    Map more = store.load();
    more.insert(u"a4"_s, {u"100.64.0.4"_s, u"four"_s});
    store.save(more);
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), more);
    QVERIFY2(rawStored().contains(entry), rawStored().constData());
    // Written again as it reads: the same bytes, so nothing grows or drifts.
    const QByteArray once = rawStored();
    store.save(store.load());
    QCOMPARE(rawStored(), once);

    // Pruning with every profile listed keeps it, unless its id cannot be read.
    store.prune(listedIds({u"a1"_s, u"b2"_s, u"a3"_s, u"a4"_s}));
    QCOMPARE(store.load(), more);
    QCOMPARE(rawStored().contains(entry), named);
    if (!named)
        return;

    // Pruned with its profile gone.
    store.prune(listedIds({u"a1"_s, u"a3"_s, u"a4"_s}));
    QCOMPARE(store.load(), more);
    QVERIFY(!rawStored().contains(entry));

    // Replaced by details for its profile.
    QVERIFY(storeRaw(stored));
    Map replaced = good;
    replaced.insert(u"b2"_s, {u"100.64.0.2"_s, u"two"_s});
    store.save(replaced);
    QCOMPARE(store.load(), replaced);
    QVERIFY(!rawStored().contains(entry));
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

namespace {

// An empty file as a writer killed at that moment leaves it, dated `age` back.
bool leaveFile(const QString& path, std::chrono::seconds age)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.setFileTime(QDateTime::currentDateTime().addSecs(-age.count()),
                            QFileDevice::FileModificationTime);
}

} // namespace

// A writer killed between creating and filling the lock leaves it empty; QSettings alone would
// wait for it to turn stale, about 30 s, on the main thread.
void TestProfileDetailsStore::saveAfterACrashIsNotHeld_data()
{
    QTest::addColumn<int>("lockAge");
    QTest::addRow("empty lock from seconds ago") << 3;
    QTest::addRow("empty lock just left") << 0;
}

void TestProfileDetailsStore::saveAfterACrashIsNotHeld()
{
    QFETCH(int, lockAge);
    const QString lock = m_sandbox->settingsFile() + u".lock"_s;
    QVERIFY(storeRaw(u"kept"_s));
    QVERIFY(leaveFile(lock, std::chrono::seconds(lockAge)));

    const Map details{{u"a1"_s, {u"100.64.0.1"_s, u"laptop"_s}}};
    QElapsedTimer timer;
    timer.start();
    ProfileDetailsStore(m_sandbox->settingsFile()).save(details);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(ProfileDetailsStore(m_sandbox->settingsFile()).load(), details);
    QVERIFY(!QFile::exists(lock));
}

void TestProfileDetailsStore::leftoverCopiesAreRemoved()
{
    const QString file = m_sandbox->settingsFile();
    const QString folder = m_sandbox->root() + u'/';
    const std::chrono::seconds old(120);
    QVERIFY(leaveFile(file + u".Ab12Cd"_s, old));
    QVERIFY(leaveFile(file + u".Zz0000"_s, old));
    QVERIFY(leaveFile(file + u".Yx98Wv"_s, std::chrono::seconds(0))); // may be a live save's
    QVERIFY(leaveFile(file + u".notacopy"_s, old));
    QVERIFY(leaveFile(folder + u"other.ini.Ab12Cd"_s, old));

    ProfileDetailsStore store(file);
    store.save({});
    QVERIFY(!QFile::exists(file + u".Ab12Cd"_s));
    QVERIFY(!QFile::exists(file + u".Zz0000"_s));
    QVERIFY(QFile::exists(file + u".Yx98Wv"_s));
    QVERIFY(QFile::exists(file + u".notacopy"_s));
    QVERIFY(QFile::exists(folder + u"other.ini.Ab12Cd"_s));
}

// While another writer holds the settings file's lock, QSettings would wait for it on the main
// thread (a live writer's for as long as it holds it, an empty one for ~30 s). The save returns
// at once instead, the store reads what waits, and it lands, unreadable entries kept, once the
// lock goes.
void TestProfileDetailsStore::heldLockDoesNotHoldTheSave_data()
{
    QTest::addColumn<bool>("live"); // a live writer's lock, else an empty one just left
    QTest::addRow("held by a live writer") << true;
    QTest::addRow("left empty by a writer killed just now") << false;
}

void TestProfileDetailsStore::heldLockDoesNotHoldTheSave()
{
    QFETCH(bool, live);
    const QString file = m_sandbox->settingsFile();
    const QByteArray unreadable = R"("b2":{"ipAddress":2})";
    const QByteArray before = "{" + unreadable + "}";
    QVERIFY(storeRaw(before));
    // What the disk holds, read through a copy: no in-process cache of the file can answer.
    const QString copy = m_sandbox->root() + u"/copy.ini"_s;
    const auto onDisk = [&] {
        QFile::remove(copy);
        return QFile::copy(file, copy)
                   ? QSettings(copy, QSettings::IniFormat).value(ProfileDetailsStore::key)
                   : QVariant();
    };

    ProfileDetailsStore store(file);
    QLockFile holder(file + u".lock"_s);
    if (live)
        QVERIFY(holder.tryLock(0));
    else
        QVERIFY(QFile(file + u".lock"_s).open(QIODevice::WriteOnly));

    const Map first{{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}}};
    const Map second{{u"a1"_s, {u"100.64.0.1"_s, u"one"_s}}, {u"a3"_s, {u"100.64.0.3"_s, u"3"_s}}};
    QElapsedTimer timer;
    timer.start();
    store.save(first);
    store.save(second); // the newer whole map replaces the one waiting
    // A few milliseconds are what it takes; the margin is for a loaded machine.
    QVERIFY2(timer.elapsed() < 200, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(store.load(), second);
    QCOMPARE(onDisk(), QVariant(before));

    if (live) {
        QTest::qWait(3 * int(ProfileDetailsStore::retryInterval.count()));
        QCOMPARE(onDisk(), QVariant(before));
        holder.unlock();
    }
    const QByteArray expected =
        ProfileDetailsStore::encode(ProfileDetailsStore::Contents{second, {{u"b2"_s, unreadable}}});
    QTRY_COMPARE_WITH_TIMEOUT(onDisk(), QVariant(expected), 10000);
    QCOMPARE(store.load(), second);
    QVERIFY(!QFile::exists(file + u".lock"_s));
}

// kill -9 at random moments of a save: the stored value is always one whole value, and other
// keys of the file survive. The next save must not be held by what the writer left.
void TestProfileDetailsStore::writerKilledAtRandomLeavesWholeValues()
{
    const QString file = m_sandbox->settingsFile();
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(u"other/key"_s, u"kept"_s);
    }
    const QString padding(200, u'x');
    for (int trial = 0; trial < 40; ++trial) {
        QProcess writer;
        writer.start(QStringLiteral(CORVANE_TEST_BIN "/store_writer"), {file});
        QVERIFY(writer.waitForStarted(10000));
        QSignalSpy saving(&writer, &QProcess::readyReadStandardOutput);
        QVERIFY(saving.wait(10000));
        QTest::qWait(int(QRandomGenerator::global()->bounded(20)));
        writer.kill(); // SIGKILL
        QVERIFY(writer.waitForFinished(10000));

        QCOMPARE(QSettings(file, QSettings::IniFormat).value(u"other/key"_s), QVariant(u"kept"_s));
        const Map stored = ProfileDetailsStore(file).load();
        QCOMPARE(stored.size(), 2);
        const QString n = stored.value(u"a2"_s).ipAddress;
        QVERIFY(!n.isEmpty());
        QCOMPARE(stored.value(u"a1"_s), (NetworkProfileDetails{n, padding + n}));
        QCOMPARE(stored.value(u"a2"_s), (NetworkProfileDetails{n, n}));

        QElapsedTimer timer;
        timer.start();
        ProfileDetailsStore(file).save(stored);
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }
}

QTEST_GUILESS_MAIN(TestProfileDetailsStore)
#include "tst_profiledetailsstore.moc"
