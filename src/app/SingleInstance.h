#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// One running app per user: the first launch holds a lock file and listens on a local socket in
// the user's runtime folder; a later launch asks it to open its panel and exits.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Role
    {
        Primary,
        Secondary
    };

    // What a later launch asks of the running one.
    enum class Request
    {
        OpenPanel,
        ShowAuthKeyWindow
    };
    Q_ENUM(Request)

    static QByteArray message(Request request);

    // folder: where the lock and the socket live; empty means the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Primary when no other launch holds the lock (or the folder is unusable: then the app runs
    // on its own rather than not at all).
    Role claim();
    // Secondary only: delivers the request, retrying while the primary is still starting; ends
    // with handOffFinished.
    void askPrimary(Request request, int attempts = 15, int retryMs = 200);

    QString socketPath() const { return m_folder + QStringLiteral("/corvane-network.socket"); }
    QString lockPath() const { return m_folder + QStringLiteral("/corvane-network.lock"); }

Q_SIGNALS:
    void requestReceived(SingleInstance::Request request);
    void handOffFinished(bool delivered);

private:
    void listen();
    void onNewConnection();
    void tryHandOff(const QByteArray& message, int attemptsLeft, int retryMs);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
