#include "update/UpdateService.h"

#include "core/status/CodePointOrder.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QStringView>
#include <QThread>
#include <QTimer>

#include <charconv>
#include <memory>
#include <optional>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The bookkeeping of one check. The reply's handlers fill it in on the network's thread; the
// result crosses to the caller's context through a queued connection, which Qt drops safely
// when the context goes away on its own thread (a pointer to it read here could dangle).
struct PendingCheck
{
    std::function<void(UpdateCheckResult)> done; // on the context's thread only
    QString installed;
    QByteArray body;
    bool tooLarge = false;
    bool timedOut = false; // ended by one of our own limits
    // Set before the handoff object goes; none when the reply went without finishing.
    std::optional<UpdateCheckResult> result;
};

// Owns the handoff object until the reply takes it, so a check that never started (its
// manager gone first) still answers.
struct HandoffGuard
{
    QObject* handoff = nullptr;
    ~HandoffGuard() { delete handoff; }
};

// An optional sign and one or more ASCII digits within the 64-bit range; nothing else.
std::optional<qint64> signedDecimal(const QString& part)
{
    qsizetype start = 0;
    if (!part.isEmpty() && (part.front() == u'+' || part.front() == u'-'))
        start = 1;
    if (start == part.size())
        return std::nullopt;
    for (qsizetype i = start; i < part.size(); ++i) {
        const char16_t c = part.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    // from_chars takes "-" but not "+".
    const std::string text = part.mid(part.front() == u'+' ? 1 : 0).toStdString();
    qint64 value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// Code points, counted no further than limit + 1.
qsizetype codePointsUpTo(QStringView text, qsizetype limit)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size() && count <= limit; ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

UpdateCheckResult resultOf(QNetworkReply* reply, const PendingCheck& pending)
{
    if (pending.timedOut)
        return UpdateCheck::Error{UpdateService::timedOut};
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a status other than 200 as an error too; the status is the better reason.
    if (status.isValid() && status.toInt() != 200)
        return UpdateCheck::Error{u"Server returned HTTP "_s + QString::number(status.toInt())};
    if (pending.tooLarge)
        return UpdateCheck::Error{UpdateService::manifestTooLarge};
    // Qt reports its own transfer time-out as a cancellation, and nothing else cancels.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return UpdateCheck::Error{UpdateService::timedOut};
    if (reply->error() != QNetworkReply::NoError)
        return UpdateCheck::Error{reply->errorString()};
    if (!status.isValid())
        return UpdateCheck::Error{u"Server returned HTTP -1"_s};
    return UpdateService::readManifest(pending.body, pending.installed);
}

struct Limits
{
    std::chrono::milliseconds head;
    std::chrono::milliseconds check;
};

// Ends the reply as timed out when the timer fires; the timer goes with the reply.
QTimer* abortAfter(QNetworkReply* reply, std::chrono::milliseconds limit,
                   const std::shared_ptr<PendingCheck>& pending)
{
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, pending] {
        pending->timedOut = true;
        reply->abort();
    });
    timer->start(limit);
    return timer;
}

void startCheck(QNetworkAccessManager* network, const QNetworkRequest& request, Limits limits,
                const std::shared_ptr<PendingCheck>& pending, HandoffGuard& guard)
{
    QNetworkReply* reply = network->get(request);
    // The handoff goes with the reply, also when the manager deletes its replies.
    std::exchange(guard.handoff, nullptr)->setParent(reply);
    abortAfter(reply, limits.check, pending);
    // Qt 6 reads a response head into one buffer with no bound and says nothing until the
    // head is complete, so only time bounds what endless header lines cost. Its transfer timer
    // happens to cover the head (body bytes alone re-arm it); this limit does not rely on that.
    QTimer* head = abortAfter(reply, limits.head, pending);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, head, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::redirected, head, qOverload<>(&QTimer::start));
    // Hold back what Qt buffers ahead of us, so an oversized body is refused early.
    reply->setReadBufferSize(64 * 1024);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, pending] {
        if (pending->tooLarge)
            return;
        pending->body += reply->readAll();
        if (pending->body.size() > UpdateService::maxManifestBytes) {
            pending->tooLarge = true;
            pending->body.clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, pending] {
        if (!pending->tooLarge && reply->isOpen())
            pending->body += reply->readAll();
        pending->result = resultOf(reply, *pending);
        reply->deleteLater();
    });
}

} // namespace

QUrl UpdateService::defaultManifestURL()
{
    static const QUrl url(QStringLiteral(CORVANE_UPDATE_MANIFEST_SERVER "/api/public/version"));
    return url;
}

QUrl UpdateService::defaultDownloadPageURL()
{
#ifdef Q_OS_MACOS
    static const QUrl url(QStringLiteral(CORVANE_DOWNLOAD_PAGE_SERVER "/download/client/macos"));
#else
    static const QUrl url(QStringLiteral(CORVANE_DOWNLOAD_PAGE_SERVER "/download/client/linux"));
#endif
    return url;
}

UpdateService::UpdateService(QNetworkAccessManager* network, QUrl manifestURL, QUrl downloadPageURL,
                             std::chrono::milliseconds transferTimeout,
                             std::chrono::milliseconds checkDeadline)
    : m_network(network), m_manifestURL(std::move(manifestURL)),
      m_downloadPageURL(std::move(downloadPageURL)), m_transferTimeout(transferTimeout),
      m_checkDeadline(checkDeadline)
{}

QNetworkRequest UpdateService::manifestRequest() const
{
    QNetworkRequest request(m_manifestURL);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(u"CorvaneNetwork/"_s + installedVersion()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

void UpdateService::check(QObject* context, std::function<void(UpdateCheckResult)> done) const
{
    if (!done || !context)
        return;
    auto pending = std::make_shared<PendingCheck>();
    pending->done = std::move(done);
    pending->installed = installedVersion();

    // Its destruction hands the result over, queued even on the same thread: done may run a
    // modal dialog, which must not start inside the reply's own signal.
    auto guard = std::make_shared<HandoffGuard>();
    guard->handoff = new QObject;
    QObject::connect(
        guard->handoff, &QObject::destroyed, context,
        [pending] {
            if (auto done = std::exchange(pending->done, {}))
                done(pending->result.value_or(UpdateCheck::Error{UpdateService::cancelled}));
        },
        Qt::QueuedConnection);

    const QNetworkRequest request = manifestRequest();
    const Limits limits{m_transferTimeout, m_checkDeadline};
    QNetworkAccessManager* network = m_network;
    // The manager may only be used on its own thread.
    if (QThread::currentThread() == network->thread()) {
        startCheck(network, request, limits, pending, *guard);
        return;
    }
    guard->handoff->moveToThread(network->thread());
    QMetaObject::invokeMethod(
        network,
        [network, request, limits, pending, guard] {
            startCheck(network, request, limits, pending, *guard);
        },
        Qt::QueuedConnection);
}

QString UpdateService::installedVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? u"0.0.0"_s : version;
}

int UpdateService::compareVersions(const QString& a, const QString& b)
{
    const QStringList partsA = a.split(u'.', Qt::SkipEmptyParts);
    const QStringList partsB = b.split(u'.', Qt::SkipEmptyParts);
    const qsizetype count = std::max(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString partA = partsA.value(i);
        const QString partB = partsB.value(i);
        const std::optional<qint64> numberA = i < partsA.size() ? signedDecimal(partA) : 0;
        const std::optional<qint64> numberB = i < partsB.size() ? signedDecimal(partB) : 0;
        if (numberA && numberB) {
            if (*numberA != *numberB)
                return *numberA < *numberB ? -1 : 1;
            continue;
        }
        if (const int order = sign(CodePointOrder::compare(partA, partB)))
            return order;
    }
    return 0;
}

UpdateCheckResult UpdateService::readManifest(const QByteArray& body, const QString& installed)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return UpdateCheck::Error{error.errorString()};
    if (!document.isObject())
        return UpdateCheck::Error{malformedManifest};
    const QJsonValue current = document.object().value(u"current"_s);
    if (!current.isString())
        return UpdateCheck::Error{malformedManifest};
    const QString available = current.toString();
    if (codePointsUpTo(available, maxVersionLength) > maxVersionLength)
        return UpdateCheck::Error{malformedManifest};
    if (compareVersions(installed, available) < 0)
        return UpdateCheck::Outdated{installed, available};
    return UpdateCheck::UpToDate{installed};
}
