// The status decoder carries every text whole: values made from the input (any characters,
// a leading U+FEFF included), written as a status document, decode to exactly those values.
// Lines of the input are the state word, this device's host and DNS name, then four lines per
// peer: node key, host name, DNS name, OS.
#include "FuzzInput.h"

#include "core/status/StatusDocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace {

QJsonObject nodeJson(const QString& hostName, const QString& dnsName, const QStringList& meshIPs,
                     bool online)
{
    return {{QStringLiteral("HostName"), hostName},
            {QStringLiteral("DNSName"), dnsName},
            {QStringLiteral("MeshIPs"), QJsonArray::fromStringList(meshIPs)},
            {QStringLiteral("Online"), online}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList lines;
    for (const QByteArray& line : FuzzInput::bytes(data, size).split('\n')) {
        // Not QString::fromUtf8: it would drop the very character under test.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                         QStringConverter::Flag::ConvertInitialBom);
        lines.append(decoder.decode(line));
    }
    while (lines.size() < 3)
        lines.append(QString());

    StatusResponse expected{lines.at(0), SelfNode{lines.at(1), lines.at(2), {lines.at(1)}, true},
                            QHash<QString, PeerInfo>{}};
    QJsonObject document{
        {QStringLiteral("BackendState"), expected.backendState},
        {QStringLiteral("Self"), nodeJson(lines.at(1), lines.at(2), {lines.at(1)}, true)}};
    QJsonObject peers;
    for (qsizetype i = 3; i + 3 < lines.size(); i += 4) {
        const PeerInfo peer{lines.at(i + 1),
                            lines.at(i + 2),
                            {lines.at(i + 2), lines.at(i)},
                            i % 8 == 3,
                            lines.at(i + 3)};
        QJsonObject entry = nodeJson(peer.hostName, peer.dnsName, peer.meshIPs, peer.online);
        entry.insert(QStringLiteral("OS"), peer.os);
        peers.insert(lines.at(i), entry); // a repeated key replaces, as in the map
        expected.peer->insert(lines.at(i), peer);
    }
    document.insert(QStringLiteral("Peer"), peers);

    const QByteArray json = QJsonDocument(document).toJson(QJsonDocument::Compact);
    FUZZ_CHECK(StatusDocument::decode(json) == expected);
    return 0;
}
