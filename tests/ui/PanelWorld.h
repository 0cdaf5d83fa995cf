#pragma once

#include "ControllerWait.h"
#include "FakeClient.h"
#include "TestSandbox.h"
#include "core/DaemonManager.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// A controller driven by the recording fake client, for the panel's tests and render tool:
// the test writes what the client prints, the controller reads it as it would the daemon's.
class PanelWorld
{
public:
    struct Peer
    {
        QString key;
        QString name;
        QStringList ips;
        bool online = true;
        QString os;
    };

    PanelWorld() : m_client(m_sandbox)
    {
        m_env = m_sandbox.environment();
        m_env.timings.pollInterval = std::chrono::hours(1); // the tests poll by hand
        setStatus(stoppedDocument());
        setProfiles({});
    }

    // Both installed executables present: the fake client moves into the install folder.
    void setInstalled()
    {
        QDir().mkpath(m_sandbox.installDir());
        QFile::copy(m_client.path(), m_sandbox.installDir() + QStringLiteral("/corvane"));
        TestSandbox::touch(m_sandbox.installDir() + QStringLiteral("/corvane-daemon"));
    }

    void setStatus(const QByteArray& document)
    {
        m_client.setOutput(QStringLiteral("status"), document);
    }
    void setProfiles(const QByteArray& list) { m_client.setOutput(QStringLiteral("list"), list); }
    void setOutput(const QString& kind, const QByteArray& output)
    {
        m_client.setOutput(kind, output);
    }

    bool start()
    {
        m_manager = DaemonManager::create(m_env);
        return ControllerWait::settled(*m_manager);
    }
    bool refresh(bool forceProfiles = true)
    {
        return ControllerWait::refresh(*m_manager, forceProfiles);
    }

    // What start() gives the controller; change it before.
    DaemonEnvironment& environment() { return m_env; }
    DaemonManager* manager() const { return m_manager.get(); }
    FakeClient& client() { return m_client; }
    // The kinds of client runs since the last clearCalls(), without the refreshes' own runs.
    QStringList actionKinds() const
    {
        QStringList kinds = m_client.kinds();
        kinds.removeAll(QStringLiteral("status"));
        kinds.removeAll(QStringLiteral("list"));
        return kinds;
    }

    static QByteArray stoppedDocument() { return R"({"BackendState":"Stopped"})"; }
    static QByteArray needsLoginDocument() { return R"({"BackendState":"NeedsLogin"})"; }
    static QByteArray connectedDocument(const QList<Peer>& peers,
                                        const QString& ip = QStringLiteral("100.64.0.7"),
                                        const QString& host = QStringLiteral("workstation"))
    {
        QJsonObject peerMap;
        for (const Peer& peer : peers) {
            peerMap.insert(peer.key, QJsonObject{{QStringLiteral("HostName"), peer.name},
                                                 {QStringLiteral("DNSName"), QString()},
                                                 {QStringLiteral("MeshIPs"),
                                                  QJsonArray::fromStringList(peer.ips)},
                                                 {QStringLiteral("Online"), peer.online},
                                                 {QStringLiteral("OS"), peer.os}});
        }
        const QJsonObject document{
            {QStringLiteral("BackendState"), QStringLiteral("Running")},
            {QStringLiteral("Self"), QJsonObject{{QStringLiteral("HostName"), host},
                                                 {QStringLiteral("MeshIPs"), QJsonArray{ip}},
                                                 {QStringLiteral("Online"), true}}},
            {QStringLiteral("Peer"), peerMap}};
        return QJsonDocument(document).toJson(QJsonDocument::Compact);
    }
    // "ID Network Account" lines; a trailing * marks the current profile.
    static QByteArray profileList(const QStringList& lines)
    {
        QByteArray text = "ID  Network  Account\n";
        for (const QString& line : lines)
            text += line.toUtf8() + '\n';
        return lines.isEmpty() ? QByteArray() : text;
    }

private:
    TestSandbox m_sandbox;
    FakeClient m_client;
    DaemonEnvironment m_env;
    std::shared_ptr<DaemonManager> m_manager;
};
