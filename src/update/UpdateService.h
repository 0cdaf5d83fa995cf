#pragma once

#include "update/UpdateCheckResult.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QObject;

// Finds out whether a newer release exists: fetches the version manifest and compares its
// "current" version with the running application's. Keeps no state between checks; several
// checks may run at once. check() may be called from any thread; the static members are pure
// and thread-safe.
class UpdateService
{
public:
    // Silence: how long the transfer may go without a byte of the body, and how long the
    // response head may take to arrive in full.
    static constexpr std::chrono::milliseconds defaultTransferTimeout{8000};
    // The whole check, however the bytes come: a server that trickles still ends in time.
    static constexpr std::chrono::milliseconds defaultCheckDeadline{30000};
    // A manifest is a few bytes; anything larger is refused rather than buffered.
    static constexpr qint64 maxManifestBytes = 1024 * 1024;
    // In code points: longer than any real version, short enough to lay out at once.
    static constexpr qsizetype maxVersionLength = 64;
    static inline const QString malformedManifest = QStringLiteral("Malformed manifest");
    static inline const QString manifestTooLarge =
        QStringLiteral("The update manifest is larger than 1 MiB");
    static inline const QString timedOut = QStringLiteral("The request timed out");
    static inline const QString cancelled = QStringLiteral("The update check was cancelled");

    // The build's settings: an https host with the fixed paths.
    static QUrl defaultManifestURL();
    static QUrl defaultDownloadPageURL();

    // network is the app's one access manager and must outlive the service. A check still in
    // flight when it goes away ends with cancelled.
    explicit UpdateService(QNetworkAccessManager* network, QUrl manifestURL = defaultManifestURL(),
                           QUrl downloadPageURL = defaultDownloadPageURL(),
                           std::chrono::milliseconds transferTimeout = defaultTransferTimeout,
                           std::chrono::milliseconds checkDeadline = defaultCheckDeadline);

    const QUrl& manifestURL() const { return m_manifestURL; }
    const QUrl& downloadPageURL() const { return m_downloadPageURL; }

    // The one GET a check performs.
    QNetworkRequest manifestRequest() const;

    // One complete check. done gets the result once, queued on context's thread; nothing
    // arrives when context is destroyed first. Never throws: every failure is an Error.
    void check(QObject* context, std::function<void(UpdateCheckResult)> done) const;

    // The application's version from the build; "0.0.0" when it has none.
    static QString installedVersion();

    // -1, 0 or 1: dotted parts compared as signed 64-bit numbers where both sides are
    // numbers (a missing part counts as 0), otherwise as texts in code-point order.
    static int compareVersions(const QString& a, const QString& b);

    // The result for a 200 response's body. Pure: safe on any bytes.
    static UpdateCheckResult readManifest(const QByteArray& body, const QString& installed);

private:
    QNetworkAccessManager* m_network;
    QUrl m_manifestURL;
    QUrl m_downloadPageURL;
    std::chrono::milliseconds m_transferTimeout;
    std::chrono::milliseconds m_checkDeadline;
};
