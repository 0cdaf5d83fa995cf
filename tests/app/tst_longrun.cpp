// The app over a long session: many polls and panel openings must leave its descriptors,
// threads and memory where they were once it had warmed up.
#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "app/CorvaneApp.h"
#include "core/DaemonManager.h"
#include "tray/PanelWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

int entriesIn(const QString& folder)
{
    return int(
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray connectedWithPeers(int count)
{
    QByteArray peers;
    for (int i = 0; i < count; ++i) {
        if (i)
            peers += ',';
        peers +=
            QStringLiteral(R"("nodekey:%1":{"HostName":"peer-%1","DNSName":"peer-%1.lab.example.",)"
                           R"("MeshIPs":["100.64.0.%2","fd7a::%2"],"Online":%3,"OS":"linux"})")
                .arg(i)
                .arg(i + 10)
                .arg(i % 3 ? u"true"_s : u"false"_s)
                .toUtf8();
    }
    return R"({"BackendState":"Running","Self":{"HostName":"workstation","MeshIPs":["100.64.0.7"],)"
           R"("Online":true},"Peer":{)" +
           peers + "}}";
}

struct Usage
{
    int descriptors = 0;
    int threads = 0;
    qint64 residentKiB = 0;
};

Usage usageNow()
{
    return {entriesIn(u"/proc/self/fd"_s), entriesIn(u"/proc/self/task"_s), residentKiB()};
}

} // namespace

class TestLongRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pollsAndPanelOpeningsStayFlat();
};

void TestLongRun::pollsAndPanelOpeningsStayFlat()
{
    TestSandbox sandbox;
    FakeClient client(sandbox);
    client.setOutput(u"status"_s, connectedWithPeers(40));
    client.setOutput(u"list"_s, "ID  Network  Account\nab12  home-lab  jo@example.com*\n");
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());

    CorvaneApp::Options options;
    options.environment = sandbox.environment();
    options.environment.timings.pollInterval = 3600s; // the test polls by hand
    options.trayTimings.hostWait = 50ms;
    options.instanceFolder = runtime.path();
    options.hostWatcher = new TrayHostWatcher({false, false, 500ms}, this);
    CorvaneApp app(std::move(options));
    QVERIFY(app.start());
    QVERIFY(ControllerWait::settled(*app.daemon()));
    QTRY_VERIFY(app.daemon()->isConnected());

    // Each round: a poll, and every fifth round but one the panel opened and closed again,
    // so 1,000 polls come with 800 openings.
    const auto rounds = [&](int count) {
        for (int i = 0; i < count; ++i) {
            if (!ControllerWait::refresh(*app.daemon(), i % 50 == 0))
                return false;
            if (i % 5 != 4) {
                app.shell()->openPanel();
                QApplication::processEvents();
                app.shell()->panel()->hide();
                QApplication::processEvents();
            }
        }
        return true;
    };
    QVERIFY(rounds(100)); // caches, fonts and the first windows settle here
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*app.daemon()).isRefreshing());
    const Usage before = usageNow();

    QVERIFY(rounds(1000));
    QTRY_VERIFY(!DaemonManagerInternals::refreshScheduler(*app.daemon()).isRefreshing());
    // The reaper's thread lives only while a child is being waited for: let it go.
    QTRY_VERIFY_WITH_TIMEOUT(usageNow().threads <= before.threads, 5000);
    const Usage after = usageNow();
    qInfo("descriptors %d -> %d, threads %d -> %d, resident %lld -> %lld KiB", before.descriptors,
          after.descriptors, before.threads, after.threads, before.residentKiB, after.residentKiB);
    // The first reading may come while a child's pipes are still open; the last comes after
    // the reaper has gone: a leak shows as growth.
    QVERIFY2(after.descriptors <= before.descriptors,
             qPrintable(u"%1 descriptors more"_s.arg(after.descriptors - before.descriptors)));
    QVERIFY(after.threads <= before.threads);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while (and its leak check stands in).
    return;
#endif
    // A leak of a device list or a window per round would be tens of MiB by now.
    QVERIFY2(after.residentKiB - before.residentKiB < 16 * 1024,
             qPrintable(u"grew by %1 KiB"_s.arg(after.residentKiB - before.residentKiB)));
}

QTEST_MAIN(TestLongRun)
#include "tst_longrun.moc"
