#pragma once

#include "core/status/DeviceInfo.h"
#include "core/status/StatusResponse.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// What one status poll publishes, prepared off the main thread: the decoded document turned
// into the published values, devices already sorted by host name.
struct StatusSnapshot
{
    QString backendState;
    bool isConnected = false;
    QString ipAddress;
    QString hostname;
    QList<DeviceInfo> devices;

    // From the runner's bytes, already checked to be UTF-8; empty when they are not a status
    // document.
    static std::optional<StatusSnapshot> fromStatusBytes(QByteArrayView utf8);
    // The same, decoding in the given-up buffer itself when it has room, without a copy.
    static std::optional<StatusSnapshot> fromStatusBytes(QByteArray&& utf8);

    // The reference path over the map form (StatusDocument::decode): the poll does not use
    // it; tests, fuzzers and benchmarks check fromStatusBytes against it.
    static std::optional<StatusSnapshot> fromStatusText(const QString& text);
    static StatusSnapshot fromResponse(const StatusResponse& response);
    // One device per peer, ascending by host name in code-point order.
    static QList<DeviceInfo> sortedDevices(const QHash<QString, PeerInfo>& peers);
};
