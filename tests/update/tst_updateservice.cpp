/*
 * Tests the update service mostly against a local manifest server: how versions compare, what
 * request goes out, and which answer follows from a body, a status, a transfer failure, a
 * certificate, a redirect or a slow response. A typical test sets a canned response, starts a
 * check through startCheck with a context object, runs the event loop until the shared outcome
 * holds a result, and compares that. The TLS tests depend on initTestCase having replaced the
 * default authorities first. The remaining tests cover which thread an answer arrives on and what
 * happens when the context or the network manager goes away early.
 */
#include "ManifestServer.h"
#include "UpdateResultPrinting.h"
#include "update/UpdateService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The parser's own description of what is wrong with a body.
QString parserText(const QByteArray& body)
{
    QJsonParseError error;
    // The document itself is dropped. Asking the parser at run time keeps the expected texts right
    // whatever wording the Qt in use has.
    QJsonDocument::fromJson(body, &error);
    return error.errorString();
}

struct Outcome
{
    // Empty until the callback has run, which is what the tests wait for.
    std::optional<UpdateCheckResult> result;
    // Counted separately, since a second answer would overwrite result without a trace.
    int calls = 0;
    QThread* thread = nullptr;
};

// Starts a check whose answer lands in the returned outcome; shared, so an answer that comes
// after a test has given up does not reach a dead frame.
std::shared_ptr<Outcome> startCheck(const UpdateService& service, QObject* context)
{
    auto outcome = std::make_shared<Outcome>();
    service.check(context, [outcome](UpdateCheckResult result) {
        outcome->result = std::move(result);
        ++outcome->calls;
        outcome->thread = QThread::currentThread();
    });
    return outcome;
}

QByteArray describe(const UpdateCheckResult& result)
{
    // toString returns a new[] buffer, so the array form of unique_ptr frees it once the
    // QByteArray has copied the text.
    const std::unique_ptr<char[]> text(QTest::toString(result));
    return text.get();
}

// Gives an empty array when the file cannot be opened. The caller sees that as missing content:
// initTestCase, for one, would then find no certificate.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(CORVANE_TEST_FIXTURES "/tls/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A server presenting certificate (a file of the fixtures) with the one key they share.
std::unique_ptr<ManifestServer> tlsServer(const QString& certificate)
{
    // A copy, so the certificate and key go to this one server and not into the process-wide
    // default.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(fixture(certificate + u".pem"_s)));
    tls.setPrivateKey(QSslKey(fixture(u"server.key"_s), QSsl::Rsa));
    return std::make_unique<ManifestServer>(tls);
}

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void compareVersions_data();
    void compareVersions();
    void installedVersion_data();
    void installedVersion();
    void defaultURLs();
    void request();
    void check_data();
    void check();
    void transferFailures_data();
    void transferFailures();
    void certificates_data();
    void certificates();
    void redirects_data();
    void redirects();
    void endsInTime_data();
    void endsInTime();
    void concurrentChecksOnTheirContextsThreads();
    void nothingArrivesForAGoneContext();
    void answersWhenTheManagerGoesAway();
    void answersWhenTheManagerGoesBeforeTheCheckStarts();

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<ManifestServer> m_server;
};

void TestUpdateService::initTestCase()
{
    // The test authority is the only one trusted, for every check in this process.
    const QList<QSslCertificate> authority = QSslCertificate::fromData(fixture(u"ca.pem"_s));
    // A missing or unreadable authority stops the run here, because QtTest runs no test function
    // after initTestCase has failed.
    QCOMPARE(authority.size(), 1);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(authority);
    // This default is shared by the whole process, so it is set once, before any server or network
    // manager is made.
    QSslConfiguration::setDefaultConfiguration(tls);
}

// Runs before each test function and data row, so canned responses and request counts start
// afresh. There is no cleanup slot: the assignments below destroy the previous manager and server.
void TestUpdateService::init()
{
    // Set again each time because some tests change it. The expected results name 1.9.9 as
    // installed unless their row brings its own version.
    QCoreApplication::setApplicationVersion(u"1.9.9"_s);
    m_network = std::make_unique<QNetworkAccessManager>();
    // A proxy from the environment must not come between the test and its own server.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_server = std::make_unique<ManifestServer>();
    QVERIFY(m_server->isListening());
}

// The rows pin down these rules: versions are split at dots and compared part by part, with a
// missing part counting as 0. Two parts that are both int64 integers compare as numbers. Otherwise
// both compare as text by code point, so 1.2.beta is above 1.2.3 because b sorts after 3.
void TestUpdateService::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");

    QTest::addRow("older patch") << u"1.2.3"_s << u"1.2.4"_s << -1;
    QTest::addRow("newer patch") << u"1.2.4"_s << u"1.2.3"_s << 1;
    QTest::addRow("same") << u"1.2.3"_s << u"1.2.3"_s << 0;
    // As text the order would be reversed, since 10 sorts before 9.
    QTest::addRow("numeric, not textual") << u"1.10"_s << u"1.9"_s << 1;
    QTest::addRow("missing part is 0") << u"1.2"_s << u"1.2.0"_s << 0;
    QTest::addRow("two missing parts") << u"1.2.0.0"_s << u"1.2"_s << 0;
    QTest::addRow("leading zero") << u"01.2"_s << u"1.2"_s << 0;
    QTest::addRow("leading zeros inside") << u"1.02"_s << u"1.2"_s << 0;
    QTest::addRow("plus sign") << u"+1.2"_s << u"1.2"_s << 0;
    QTest::addRow("negative") << u"-1"_s << u"0"_s << -1;
    QTest::addRow("minus zero") << u"-0"_s << u"0"_s << 0;
    QTest::addRow("text after number") << u"1.2.beta"_s << u"1.2.3"_s << 1;
    // The missing third part counts as 0, and 0 against beta is a text comparison, in which the
    // digit sorts before the letter.
    QTest::addRow("missing before text") << u"1.2"_s << u"1.2.beta"_s << -1;
    QTest::addRow("texts") << u"1.2.alpha"_s << u"1.2.beta"_s << -1;
    // V1 is not an integer, so it is compared with 1 as text and V sorts after the digit. The
    // second parts are not reached.
    QTest::addRow("prefixed first part") << u"V1.2"_s << u"1.3"_s << 1;
    QTest::addRow("both empty") << QString() << QString() << 0;
    QTest::addRow("empty against 1.0") << QString() << u"1.0"_s << -1;
    QTest::addRow("empty parts dropped") << u"1..2"_s << u"1.2"_s << 0;
    // The space makes the part text, yet the first character still decides: 2 sorts before 3. In
    // the next row the characters agree up to the space, and the longer text is the greater.
    QTest::addRow("trailing space is text") << u"1.2 "_s << u"1.3"_s << -1;
    QTest::addRow("trailing space after same digit") << u"1.2 "_s << u"1.2"_s << 1;
    // Neighbours at both ends of the range: converted to double, each pair would round to the same
    // value and compare as equal.
    QTest::addRow("int64 max is a number")
        << u"9223372036854775807"_s << u"9223372036854775806"_s << 1;
    QTest::addRow("int64 min is a number")
        << u"-9223372036854775808"_s << u"-9223372036854775807"_s << -1;
    // As numbers these would order the other way, or be equal once clamped.
    QTest::addRow("overflow is text") << u"10000000000000000000"_s << u"9"_s << -1;
    // Same length and same digits up to the last one, so as text the final 8 against 7 decides.
    QTest::addRow("just past int64 max is text")
        << u"1.9223372036854775808"_s << u"1.9223372036854775807"_s << 1;
    // A sign without digits is no number. As text it sorts before 0, because + is U+002B, - is
    // U+002D and 0 is U+0030.
    QTest::addRow("plus alone is text") << u"1.+"_s << u"1.0"_s << -1;
    QTest::addRow("minus alone is text") << u"1.-"_s << u"1.0"_s << -1;
    QTest::addRow("two signs are text") << u"+-1"_s << u"0"_s << -1;
    // U+0661 ARABIC-INDIC DIGIT ONE and U+FF11 FULLWIDTH DIGIT ONE are no ASCII digits.
    QTest::addRow("arabic-indic digit is text") << u"\u0661.0"_s << u"2.0"_s << 1;
    // Neither part is a number, so the code points decide, and U+FF11 is above U+0661.
    QTest::addRow("fullwidth digit is text") << u"\uFF11"_s << u"\u0661"_s << 1;
    // Canonically equal texts: precomposed e-acute and e with a combining acute.
    QTest::addRow("normalized text") << u"1.\u00E9"_s << u"1.e\u0301"_s << 0;
    // Beyond U+FFFF: code-point order, where UTF-16 units would put it first.
    QTest::addRow("astral after private use") << u"1.\U0001F600"_s << u"1.\uE000"_s << 1;
}

void TestUpdateService::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(UpdateService::compareVersions(a, b), order);
    // Swapping the operands must flip the sign, which also covers each row's rule with the odd
    // part on the other side.
    QCOMPARE(UpdateService::compareVersions(b, a), -order);
}

void TestUpdateService::installedVersion_data()
{
    QTest::addColumn<QString>("applicationVersion");
    QTest::addColumn<QString>("installed");

    QTest::addRow("from the build") << u"1.4.0"_s << u"1.4.0"_s;
    QTest::addRow("verbatim") << u"2.0-rc 1"_s << u"2.0-rc 1"_s;
    // An empty application version is reported as 0.0.0, which the check test relies on in its row
    // for a build without a version.
    QTest::addRow("none") << QString() << u"0.0.0"_s;
}

void TestUpdateService::installedVersion()
{
    QFETCH(QString, applicationVersion);
    QFETCH(QString, installed);
    QCoreApplication::setApplicationVersion(applicationVersion);
    QCOMPARE(UpdateService::installedVersion(), installed);
}

void TestUpdateService::defaultURLs()
{
    // Built without a manifest URL, so the service falls back on its defaults. Below, scheme, path
    // and validity are compared but the host is not.
    const UpdateService service(m_network.get());
    QCOMPARE(service.manifestURL().scheme(), u"https"_s);
    QCOMPARE(service.manifestURL().path(), u"/api/public/version"_s);
    QCOMPARE(service.downloadPageURL().scheme(), u"https"_s);
#ifdef Q_OS_MACOS
    QCOMPARE(service.downloadPageURL().path(), u"/download/client/macos"_s);
#else
    QCOMPARE(service.downloadPageURL().path(), u"/download/client/linux"_s);
#endif
    QVERIFY(service.manifestURL().isValid());
    QVERIFY(service.downloadPageURL().isValid());
}

void TestUpdateService::request()
{
    const UpdateService byDefault(m_network.get());
    // In milliseconds. This is the default; tests of slow or silent servers pass shorter limits of
    // their own.
    QCOMPARE(byDefault.manifestRequest().transferTimeout(), 8000);

    const QNetworkRequest r = byDefault.manifestRequest();
    QCOMPARE(r.url(), byDefault.manifestURL());
    // This policy follows redirects except from https to http. The redirects test tries both
    // against real servers.
    QCOMPARE(r.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::NoLessSafeRedirectPolicy));
    // An invalid variant means that the attribute was not set, which leaves caching to Qt's
    // default.
    QVERIFY(!r.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid());

    // What reaches the server: one GET naming the app and its version.
    m_server->respond(u"/v"_s, {200, R"({"current":"1.0"})", {}, false});
    const UpdateService service(m_network.get(), m_server->url(u"/v"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    QTRY_VERIFY(outcome->result);
    QCOMPARE(m_server->requests().size(), 1);
    const QByteArray head = m_server->requests().front();
    QVERIFY2(head.startsWith("GET /v HTTP/1.1\r\n"), head.constData());
    // Matches just the start of the header's value, so more text may follow the version. 1.9.9 was
    // set by init.
    QVERIFY2(head.contains("\r\nUser-Agent: CorvaneNetwork/1.9.9"), head.constData());
}

void TestUpdateService::check_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("applicationVersion");
    QTest::addColumn<UpdateCheckResult>("expected");

    using namespace UpdateCheck;
    // Expected when the body parses but holds no usable version: current is missing, not a string
    // or too long, or the top level is an array. A body that does not parse gives the parser's
    // text instead.
    const QString malformed = u"Malformed manifest"_s;
    QTest::addRow("newer") << 200 << QByteArray(R"({"current":"2.0.0"})") << u"1.9.9"_s
                           << UpdateCheckResult(Outdated{u"1.9.9"_s, u"2.0.0"_s});
    QTest::addRow("equal") << 200 << QByteArray(R"({"current":"1.9.9"})") << u"1.9.9"_s
                           << UpdateCheckResult(UpToDate{u"1.9.9"_s});
    QTest::addRow("older") << 200 << QByteArray(R"({"current":"1.9.8"})") << u"1.9.9"_s
                           << UpdateCheckResult(UpToDate{u"1.9.9"_s});
    // The first part, v2, is not a number, so it is compared with 1 as text and v sorts after the
    // digit. That makes it newer, and the text must reach the result unchanged.
    QTest::addRow("available verbatim, other members ignored")
        << 200 << QByteArray(R"({"min":"1","current":"v2.00 final","notes":[1,2]})") << u"1.9.9"_s
        << UpdateCheckResult(Outdated{u"1.9.9"_s, u"v2.00 final"_s});
    QTest::addRow("build without a version")
        << 200 << QByteArray(R"({"current":"0.0.1"})") << QString()
        << UpdateCheckResult(Outdated{u"0.0.0"_s, u"0.0.1"_s});
    QTest::addRow("current a number") << 200 << QByteArray(R"({"current":2})") << u"1.9.9"_s
                                      << UpdateCheckResult(Error{malformed});
    QTest::addRow("current missing") << 200 << QByteArray(R"({"latest":"2.0"})") << u"1.9.9"_s
                                     << UpdateCheckResult(Error{malformed});
    QTest::addRow("top-level array") << 200 << QByteArray(R"([{"current":"2.0"}])") << u"1.9.9"_s
                                     << UpdateCheckResult(Error{malformed});
    // Like the arrays, a bare value is no manifest; this parser refuses it outright.
    QTest::addRow("top-level string") << 200 << QByteArray(R"("2.0")") << u"1.9.9"_s
                                      << UpdateCheckResult(Error{parserText(R"("2.0")")});
    QTest::addRow("empty body") << 200 << QByteArray() << u"1.9.9"_s
                                << UpdateCheckResult(Error{parserText({})});
    QTest::addRow("truncated body") << 200 << QByteArray(R"({"current":"2.)") << u"1.9.9"_s
                                    << UpdateCheckResult(Error{parserText(R"({"current":"2.)")});
    // The body is a good manifest with a newer version, so nothing but the status can turn these
    // rows into errors.
    for (const int status : {204, 304, 404, 500})
        QTest::addRow("status %d", status)
            << status << QByteArray(R"({"current":"2.0.0"})") << u"1.9.9"_s
            << UpdateCheckResult(Error{u"Server returned HTTP "_s + QString::number(status)});
    const auto withVersion = [](const QString& version) {
        return QByteArray(R"({"current":")") + version.toUtf8() + "\"}";
    };
    // With a limit of 64 this is 2. followed by 62 ones, exactly as long as allowed. The row for
    // 65 characters adds one more digit.
    const QString longest = u"2."_s + QString(UpdateService::maxVersionLength - 2, u'1');
    QTest::addRow("version of 64 characters") << 200 << withVersion(longest) << u"1.9.9"_s
                                              << UpdateCheckResult(Outdated{u"1.9.9"_s, longest});
    // Each of these characters takes two UTF-16 units, so the string has 128 units and still
    // passes: the limit counts code points, not units.
    QTest::addRow("version of 64 characters beyond U+FFFF")
        << 200 << withVersion(QString(u"\U0001F600"_s).repeated(64)) << u"1.9.9"_s
        << UpdateCheckResult(Outdated{u"1.9.9"_s, QString(u"\U0001F600"_s).repeated(64)});
    QTest::addRow("version of 65 characters")
        << 200 << withVersion(longest + u'1') << u"1.9.9"_s << UpdateCheckResult(Error{malformed});
    // The body is 1,000,016 bytes. The expected error is the one for a malformed manifest and not
    // for one that is too large, so it is the version's length that refuses it.
    QTest::addRow("version of a million characters")
        << 200 << withVersion(u"2."_s + QString(1'000'000, u'9')) << u"1.9.9"_s
        << UpdateCheckResult(Error{malformed});
    // Valid JSON with a newer version, so its size is the one reason to refuse it.
    QTest::addRow("oversized") << 200
                               << QByteArray(R"({"current":"2.0.0","pad":")") +
                                      QByteArray(2 * 1024 * 1024, 'x') + "\"}"
                               << u"1.9.9"_s
                               << UpdateCheckResult(Error{UpdateService::manifestTooLarge});
    // The text around the padding is 28 bytes: 26 before and 2 after. With the padding 30 short of
    // the bound, the whole body ends 2 bytes under it.
    QTest::addRow("just under the bound")
        << 200
        << QByteArray(R"({"current":"2.0.0","pad":")") +
               QByteArray(UpdateService::maxManifestBytes - 30, 'x') + "\"}"
        << u"1.9.9"_s << UpdateCheckResult(Outdated{u"1.9.9"_s, u"2.0.0"_s});
}

void TestUpdateService::check()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, applicationVersion);
    QFETCH(UpdateCheckResult, expected);

    // Replaces the version from init before the check starts, as the result names the installed
    // version.
    QCoreApplication::setApplicationVersion(applicationVersion);
    m_server->respond(u"/api/public/version"_s, {status, body, {}, false});
    const UpdateService service(m_network.get(), m_server->url(u"/api/public/version"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    // Longer than the default transfer time-out of 8 s, so a stalled transfer would still end in
    // an answer that can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 10000);
    QCOMPARE(*outcome->result, expected);
    QCOMPARE(outcome->calls, 1);
}

void TestUpdateService::transferFailures_data()
{
    QTest::addColumn<QString>("kind");
    // The platform's own description of the failure.
    QTest::addRow("connection refused") << u"refused"_s;
    QTest::addRow("no answer within the time-out") << u"hang"_s;
    QTest::addRow("redirect followed") << u"redirect"_s;
    QTest::addRow("not an HTTP response") << u"data"_s;
}

void TestUpdateService::transferFailures()
{
    QFETCH(QString, kind);
    QUrl url = m_server->url(u"/api/public/version"_s);
    // Stays empty for the refused connection, whose wording belongs to the platform. That row goes
    // on to the looser checks at the end.
    std::optional<UpdateCheckResult> expected;
    if (kind == u"refused") {
        // A port that was free a moment ago and has nobody listening now.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The system picked this port for the listener, so once it is closed a connection there is
        // refused.
        url.setPort(closed.serverPort());
        closed.close();
    } else if (kind == u"hang") {
        // With true in the last field the server takes the request but sends no answer, so the
        // time-out has to end the check.
        m_server->respond(url.path(), {200, {}, {}, true});
        expected = UpdateCheck::Error{UpdateService::timedOut};
    } else if (kind == u"redirect") {
        // The header text brings its own line ending. Its relative address is resolved against the
        // URL first requested.
        m_server->respond(url.path(), {301, {}, "Location: /moved\r\n", false});
        m_server->respond(u"/moved"_s, {200, R"({"current":"3.0"})", {}, false});
        expected = UpdateCheck::Outdated{u"1.9.9"_s, u"3.0"_s};
    } else {
        // Decodes to a valid manifest with version 2.0, but a data URL carries no HTTP status. The
        // expected message shows that as -1, so a good body alone is not enough.
        url = QUrl(u"data:application/json,%7B%22current%22%3A%222.0%22%7D"_s);
        expected = UpdateCheck::Error{u"Server returned HTTP -1"_s};
    }

    // A short transfer time-out lets the hanging row end well within the 10 s wait below.
    const UpdateService service(m_network.get(), url, {}, 300ms);
    QObject context;
    const auto outcome = startCheck(service, &context);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 10000);
    if (expected) {
        QCOMPARE(*outcome->result, *expected);
        return;
    }
    // Reached just by the refused connection. The message must come from the network layer, so it
    // may be neither empty, nor about a status, nor the time-out.
    const auto* error = std::get_if<UpdateCheck::Error>(&*outcome->result);
    QVERIFY(error);
    QVERIFY(!error->message.isEmpty());
    QVERIFY(!error->message.startsWith(u"Server returned HTTP"_s));
    QCOMPARE_NE(error->message, UpdateService::timedOut);
}

void TestUpdateService::certificates_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<bool>("accepted");
    QTest::addRow("signed by the trusted authority") << u"good"_s << true;
    QTest::addRow("expired") << u"expired"_s << false;
    QTest::addRow("for another host") << u"wronghost"_s << false;
    QTest::addRow("signed by nobody trusted") << u"untrusted"_s << false;
}

void TestUpdateService::certificates()
{
    QFETCH(QString, certificate);
    QFETCH(bool, accepted);
    const auto server = tlsServer(certificate);
    QVERIFY(server->isListening());
    // Every row serves the same good manifest, so the certificate alone decides the outcome.
    server->respond(u"/v"_s, {200, R"({"current":"2.0"})", {}, false});

    const UpdateService service(m_network.get(), server->url(u"/v"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 10000);
    if (accepted) {
        QCOMPARE(*outcome->result, UpdateCheckResult(UpdateCheck::Outdated{u"1.9.9"_s, u"2.0"_s}));
        return;
    }
    const auto* error = std::get_if<UpdateCheck::Error>(&*outcome->result);
    QVERIFY2(error, describe(*outcome->result).constData());
    QVERIFY(!error->message.isEmpty());
    // A time-out would also be an error, but it would not show that the certificate was turned
    // down.
    QCOMPARE_NE(error->message, UpdateService::timedOut);
    // Refused during the handshake: the request itself never went out.
    QCOMPARE(server->requests().size(), 0);
}

void TestUpdateService::redirects_data()
{
    QTest::addColumn<bool>("toPlainHttp");
    QTest::addRow("to https, followed") << false;
    QTest::addRow("to http, refused") << true;
}

void TestUpdateService::redirects()
{
    QFETCH(bool, toPlainHttp);
    const auto secure = tlsServer(u"good"_s);
    // Both servers answer /moved with the same manifest, so a redirect that fails cannot be blamed
    // on a missing page.
    const QUrl target = (toPlainHttp ? m_server.get() : secure.get())->url(u"/moved"_s);
    secure->respond(u"/v"_s, {301, {}, "Location: " + target.toEncoded() + "\r\n", false});
    for (ManifestServer* server : {m_server.get(), secure.get()})
        server->respond(u"/moved"_s, {200, R"({"current":"3.0"})", {}, false});

    const UpdateService service(m_network.get(), secure->url(u"/v"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 10000);
    if (!toPlainHttp) {
        QCOMPARE(*outcome->result, UpdateCheckResult(UpdateCheck::Outdated{u"1.9.9"_s, u"3.0"_s}));
        // One request for /v and one for /moved, both on the TLS server.
        QCOMPARE(secure->requests().size(), 2);
        return;
    }
    const auto* error = std::get_if<UpdateCheck::Error>(&*outcome->result);
    QVERIFY2(error, describe(*outcome->result).constData());
    QVERIFY(!error->message.isEmpty());
    // The plain server had an answer ready. No request there means that the redirect was refused
    // before anything was sent to it.
    QCOMPARE(m_server->requests().size(), 0);
}

// Each row is slow in one way; the limit that ends it is short, the other one long, so only
// the named limit can end the check within the wait.
void TestUpdateService::endsInTime_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ManifestServer::Response>("response");
    QTest::addColumn<int>("transferTimeoutMs");
    QTest::addColumn<int>("deadlineMs");

    // 200 ms apart, each byte is news for the transfer time-out; the body would take 16 s.
    QByteArray body = R"({"current":"2.0"})";
    // The manifest is 17 bytes, so 63 spaces bring it to 80, and at 200 ms each that makes the 16
    // s. Trailing spaces keep the JSON valid, so the body's content gives no reason for an error.
    body += QByteArray(80 - body.size(), ' ');
    ManifestServer::Response trickle{200, body, {}, false};
    trickle.trickle = std::chrono::milliseconds(200);
    ManifestServer::Response endless;
    endless.endlessHeaders = true;

    for (const bool tls : {false, true}) {
        const char* scheme = tls ? "https" : "http";
        // Gaps of 200 ms stay far below the transfer time-out of 2000 ms, which leaves the
        // deadline of 1000 ms to end the check after about five bytes.
        QTest::addRow("%s: trickling body, the deadline", scheme) << tls << trickle << 2000 << 1000;
        QTest::addRow("%s: endless headers, the deadline", scheme)
            << tls << endless << 60000 << 1000;
        // The limits are swapped here. Header bytes keep coming, so the transfer time-out must
        // bound the wait for a complete head and not merely a silence between bytes.
        QTest::addRow("%s: endless headers, the head's time-out", scheme)
            << tls << endless << 1000 << 60000;
    }
}

void TestUpdateService::endsInTime()
{
    QFETCH(bool, tls);
    QFETCH(ManifestServer::Response, response);
    QFETCH(int, transferTimeoutMs);
    QFETCH(int, deadlineMs);

    // Owns the TLS server until the end of the test, and is null for plain http. The raw pointer
    // below borrows from here or from m_server.
    const auto secure = tls ? tlsServer(u"good"_s) : nullptr;
    ManifestServer* server = tls ? secure.get() : m_server.get();
    server->respond(u"/v"_s, response);
    const UpdateService service(m_network.get(), server->url(u"/v"_s), {},
                                std::chrono::milliseconds(transferTimeoutMs),
                                std::chrono::milliseconds(deadlineMs));
    QObject context;
    QElapsedTimer elapsed;
    // Started before the check, so the measured time cannot come out shorter than the check
    // itself.
    elapsed.start();
    const auto outcome = startCheck(service, &context);
    // Generous: the limit in play is 1 s, every other way out takes 8 s or more.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 7000);
    QCOMPARE(*outcome->result, UpdateCheckResult(UpdateCheck::Error{UpdateService::timedOut}));
    // Shows that the limit ended the check and not some earlier failure. The 100 ms below the 1 s
    // limit allow for timers that fire a little early.
    QCOMPARE_GE(elapsed.elapsed(), 900);

    // And the app stopped reading: it closed the connection. Over plain http Qt 6.4 does not:
    // its reading thread takes header bytes for as long as the socket has more, so the abort
    // waits for the server; the manifest is only ever fetched over https.
    if (tls)
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 5000);
}

void TestUpdateService::concurrentChecksOnTheirContextsThreads()
{
    m_server->respond(u"/a"_s, {200, R"({"current":"2.0"})", {}, false});
    m_server->respond(u"/b"_s, {500, {}, {}, false});
    // No answer goes out until both requests are in. If the second check waited for the first to
    // finish, neither would be answered and the test would fail.
    m_server->holdUntilRequests(2);
    const UpdateService serviceA(m_network.get(), m_server->url(u"/a"_s));
    const UpdateService serviceB(m_network.get(), m_server->url(u"/b"_s));

    // A context on a worker thread, the check started from there too.
    QThread worker;
    worker.start();
    QObject workerContext;
    workerContext.moveToThread(&worker);
    std::shared_ptr<Outcome> outcomeA;
    // Runs the lambda on the worker and blocks until it returns, so outcomeA is set before this
    // thread reads it. Blocking like this would deadlock if both sides were the same thread.
    QMetaObject::invokeMethod(
        &workerContext, [&] { outcomeA = startCheck(serviceA, &workerContext); },
        Qt::BlockingQueuedConnection);
    QObject mainContext;
    const auto outcomeB = startCheck(serviceB, &mainContext);

    QTRY_VERIFY_WITH_TIMEOUT(outcomeA->result && outcomeB->result, 10000);
    QCOMPARE(m_server->answered(), 2);
    QCOMPARE(*outcomeA->result, UpdateCheckResult(UpdateCheck::Outdated{u"1.9.9"_s, u"2.0"_s}));
    QCOMPARE(*outcomeB->result,
             UpdateCheckResult(UpdateCheck::Error{u"Server returned HTTP 500"_s}));
    // The network manager lives on the main thread, so an answer on the worker shows that the
    // context's thread decides.
    QCOMPARE(outcomeA->thread, &worker);
    QCOMPARE(outcomeB->thread, QThread::currentThread());
    // Lets an extra answer still queued on the main thread arrive before the calls are counted.
    QCoreApplication::processEvents();
    QCOMPARE(outcomeA->calls, 1);
    QCOMPARE(outcomeB->calls, 1);

    // A QThread must not be destroyed while it runs. Waiting here also ends the worker's event
    // loop before this thread destroys workerContext, which belongs to it.
    worker.quit();
    QVERIFY(worker.wait(5000));
}

void TestUpdateService::nothingArrivesForAGoneContext()
{
    m_server->respond(u"/v"_s, {200, R"({"current":"2.0"})", {}, false});
    const UpdateService service(m_network.get(), m_server->url(u"/v"_s));
    auto context = std::make_unique<QObject>();
    const auto gone = startCheck(service, context.get());
    // Gone before this thread's event loop has run again, so the answer comes back to a context
    // that no longer exists.
    context.reset();
    // The server did answer, so the silence checked at the end is not for want of a response.
    QTRY_COMPARE(m_server->answered(), 1);

    // A later check's answer comes after the first reply has been handled.
    QObject live;
    const auto later = startCheck(service, &live);
    QTRY_VERIFY_WITH_TIMEOUT(later->result, 10000);
    QCoreApplication::processEvents();
    // The outcome outlives the context through its shared pointer, so it can still be read here.
    QCOMPARE(gone->calls, 0);
}

void TestUpdateService::answersWhenTheManagerGoesAway()
{
    m_server->respond(u"/v"_s, {200, {}, {}, true});
    const UpdateService service(m_network.get(), m_server->url(u"/v"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    // Waits until the server holds the request, so that the manager goes away with a transfer
    // under way and not before one.
    QTRY_COMPARE(m_server->requests().size(), 1);
    // A manager's replies are its children and go with it. The check must still answer, and
    // exactly once, with the cancelled error.
    m_network.reset();
    QTRY_VERIFY(outcome->result);
    QCOMPARE(*outcome->result, UpdateCheckResult(UpdateCheck::Error{UpdateService::cancelled}));
    QCoreApplication::processEvents();
    QCOMPARE(outcome->calls, 1);
}

void TestUpdateService::answersWhenTheManagerGoesBeforeTheCheckStarts()
{
    // The manager on a thread of its own, held busy until it is deleted there: the check handed
    // to it never starts.
    QThread worker;
    worker.start();
    // A raw pointer, because the object must be deleted on the thread it is moved to; the lambda
    // below does that.
    auto* network = new QNetworkAccessManager;
    network->moveToThread(&worker);
    QObject busy;
    busy.moveToThread(&worker);
    QSemaphore checkHanded;
    QMetaObject::invokeMethod(
        &busy,
        [network, &checkHanded] {
            // Blocks the worker's event loop, so whatever startCheck queues for the manager waits
            // behind this lambda. By the time the loop could get to it, the manager has been
            // deleted.
            checkHanded.acquire();
            delete network;
        },
        Qt::QueuedConnection);

    const UpdateService service(network, m_server->url(u"/v"_s));
    QObject context;
    const auto outcome = startCheck(service, &context);
    // Must come after startCheck: released earlier, the worker could delete the manager before the
    // check had been handed to it.
    checkHanded.release();
    QTRY_VERIFY_WITH_TIMEOUT(outcome->result, 10000);
    QCOMPARE(*outcome->result, UpdateCheckResult(UpdateCheck::Error{UpdateService::cancelled}));
    // The manager died on the worker, yet the answer still arrives on the context's thread.
    QCOMPARE(outcome->thread, QThread::currentThread());
    QCoreApplication::processEvents();
    QCOMPARE(outcome->calls, 1);
    // Confirms that the check was cancelled before it sent anything, unlike in the previous test.
    QCOMPARE(m_server->requests().size(), 0);

    worker.quit();
    QVERIFY(worker.wait(5000));
}

// Networking and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_updateservice.moc"
