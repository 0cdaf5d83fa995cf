#pragma once

#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class QLocalSocket;

// One running app per user: the first launch holds a lock file and listens on a local socket in
// the user's runtime folder; a later launch asks it to open its panel and exits. While it holds
// the lock the first launch keeps listening: a socket file that goes away (deleted, or closed
// by the server after a failed accept) is made again, and connections that send nothing or
// come by the hundred cannot use up its descriptors.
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

    struct Timings
    {
        // A connection that has sent no complete request by then is closed.
        std::chrono::milliseconds requestTimeout{2000};
        // Connections held at once; more are closed as soon as they are accepted.
        int maxConnections = 32;
        // How long a later launch tries to reach the running one, and how often it retries.
        std::chrono::milliseconds handOffWait{3000};
        std::chrono::milliseconds handOffRetry{200};
        // After a failed listen the next try, doubling each time up to the second value.
        std::chrono::milliseconds relistenDelay{1000};
        std::chrono::milliseconds maxRelistenDelay{60000};
        // Where the folder cannot be watched, how often the socket file is looked for.
        std::chrono::milliseconds unwatchedCheck{30000};
    };

    static QByteArray message(Request request);
    // The running app's answer once it has taken a request.
    static QByteArray acknowledgement() { return QByteArrayLiteral("ok\n"); }
    // What a later launch says when the running one did not answer within its wait.
    static QString notAnsweringText();

    // folder: where the lock and the socket live; empty means the user's runtime folder.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    SingleInstance(QString folder, Timings timings, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Primary when no other launch holds the lock (or the folder is unusable: then the app runs
    // on its own rather than not at all).
    Role claim();
    // Secondary only: delivers the request, retrying while the primary is still starting, until
    // the primary has acknowledged it or the wait is over; ends with handOffFinished.
    void askPrimary(Request request);

    QString socketPath() const { return m_folder + QStringLiteral("/corvane-network.socket"); }
    QString lockPath() const { return m_folder + QStringLiteral("/corvane-network.lock"); }
    bool isListening() const { return m_server.isListening(); }

Q_SIGNALS:
    void requestReceived(SingleInstance::Request request);
    void handOffFinished(bool delivered);

private:
    void listen();
    void keepListening();
    void onNewConnection();
    void serve(QLocalSocket* socket);
    void tryHandOff();
    void retryHandOff(QLocalSocket* socket);
    void finishHandOff(bool delivered);

    QString m_folder;
    Timings m_timings;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
    // The socket file as it was made: device and inode.
    std::pair<quint64, quint64> m_socketFile{0, 0};
    int m_connections = 0;
    QFileSystemWatcher m_folderWatcher;
    QTimer m_relistenTimer;
    std::chrono::milliseconds m_nextRelistenDelay{0};
    QTimer m_unwatchedCheck;
    // Secondary: what is being handed over, the attempt in flight, the next one and the end of
    // the wait.
    QByteArray m_handOffMessage;
    QLocalSocket* m_handOff = nullptr;
    QTimer m_handOffRetry;
    QTimer m_handOffDeadline;
    bool m_handingOff = false;
};
