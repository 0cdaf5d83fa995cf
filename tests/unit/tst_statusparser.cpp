#include "core/status/StatusDocument.h"

#include <QTest>

#include <functional>
#include <thread>

// How the decoder's kept parser sizes its buffers over many polls. Each test runs on a thread
// of its own, so it starts from a fresh parser.
class TestStatusParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slowlyGrowingDocumentsReallocateRarely();
    void aRunOfMuchSmallerDocumentsReleasesTheExcess();
    void oneSmallDocumentAmongLargeOnesReleasesNothing();
};

namespace {

// A status document with this many peers, padded to exactly `size` bytes.
QByteArray document(int peers, qsizetype size)
{
    QByteArray json = R"({"BackendState":"Running","Peer":{)";
    for (int i = 0; i < peers; ++i) {
        if (i > 0)
            json += ',';
        json += "\"k" + QByteArray::number(i) + R"(":{"HostName":"host-)" + QByteArray::number(i) +
                R"(","MeshIPs":["100.64.0.1"],"Online":true})";
    }
    json += R"(},"Padding":")";
    json += QByteArray(qMax<qsizetype>(0, size - json.size() - 2), 'x');
    json += "\"}";
    return json;
}

struct Poll
{
    size_t capacity = 0;
    quint64 allocations = 0;
    qsizetype peers = -1;
};

// Decodes each document in turn on a fresh thread and notes what the parser looked like.
QList<Poll> decodeOnFreshThread(const QList<QByteArray>& documents)
{
    QList<Poll> polls;
    std::thread([&] {
        for (const QByteArray& json : documents) {
            const auto response = StatusDocument::decode(json);
            polls.append({StatusDocument::parserCapacity(), StatusDocument::parserAllocations(),
                          response && response->peer ? response->peer->size() : -1});
        }
    }).join();
    return polls;
}

} // namespace

void TestStatusParser::slowlyGrowingDocumentsReallocateRarely()
{
    // As a daemon's document drifts: about 15 bytes more at every one of 200 polls.
    QList<QByteArray> documents;
    for (int i = 0; i < 200; ++i)
        documents.append(document(2000, 200'000 + 15 * i));
    const QList<Poll> polls = decodeOnFreshThread(documents);

    QCOMPARE(polls.size(), 200);
    for (const Poll& poll : polls)
        QCOMPARE(poll.peers, 2000);
    QCOMPARE(polls.last().allocations, quint64(1));
    QVERIFY(polls.last().capacity >= size_t(documents.last().size()));

    // Doubling in 20 steps: growth is geometric, so a handful of allocations, not 20.
    documents.clear();
    for (int i = 0; i <= 20; ++i)
        documents.append(document(100, 100'000 + 5'000 * i));
    const QList<Poll> growing = decodeOnFreshThread(documents);
    QCOMPARE(growing.last().peers, 100);
    QVERIFY2(growing.last().allocations <= 3,
             QByteArray::number(growing.last().allocations).constData());
}

void TestStatusParser::aRunOfMuchSmallerDocumentsReleasesTheExcess()
{
    QList<QByteArray> documents{document(20000, 2'000'000)};
    for (int i = 0; i < 30; ++i)
        documents.append(document(10, 20'000 + i));
    const QList<Poll> polls = decodeOnFreshThread(documents);

    const size_t large = polls.first().capacity;
    QVERIFY(large >= 2'000'000);
    QCOMPARE(polls.at(1).capacity, large); // one small document is no run
    QVERIFY(polls.last().capacity < large / 4);
    QCOMPARE(polls.last().allocations, quint64(2)); // released once, then kept
    for (const Poll& poll : polls.mid(1))
        QCOMPARE(poll.peers, 10);

    // After the release a large document is read correctly again.
    const QList<Poll> again = decodeOnFreshThread({documents.last(), documents.first()});
    QCOMPARE(again.last().peers, 20000);
}

void TestStatusParser::oneSmallDocumentAmongLargeOnesReleasesNothing()
{
    // A daemon that is briefly unreachable or stopped between full polls.
    QList<QByteArray> documents;
    for (int i = 0; i < 60; ++i)
        documents.append(i % 5 == 4 ? document(0, 100) : document(5000, 500'000));
    const QList<Poll> polls = decodeOnFreshThread(documents);
    QCOMPARE(polls.last().allocations, quint64(1));
    QCOMPARE(polls.last().peers, 0);
    QCOMPARE(polls.at(polls.size() - 2).peers, 5000);
}

QTEST_GUILESS_MAIN(TestStatusParser)
#include "tst_statusparser.moc"
