#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A bus daemon with no services to activate: what is on it is what the test puts there. A bus
// with the standard session configuration would start the desktop's own services (a portal, a
// notification server) on demand, with the test's environment and so in the user's home.
class PrivateBus
{
public:
    // The session bus's own limit by default: a test may send a huge message.
    explicit PrivateBus(qint64 maxMessageSize = 1000000000) : m_maxMessageSize(maxMessageSize) {}

    // Writes the configuration of such a bus, listening in `folder`, to `path`.
    static bool writeConfig(const QString& path, const QString& folder,
                            qint64 maxMessageSize = 1000000000)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        // No <servicedir>: nothing is started on demand.
        const QString text =
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                           "<auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                           "</policy>"
                           // The session bus's own limits: a test may send a huge message.
                           "<limit name=\"max_incoming_bytes\">1000000000</limit>"
                           "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
                           "<limit name=\"max_message_size\">%2</limit>"
                           "</busconfig>");
        return file.write(text.arg(folder).arg(maxMessageSize).toUtf8()) > 0;
    }

    bool start()
    {
        const QString config = m_dir.path() + QStringLiteral("/bus.conf");
        if (!writeConfig(config, m_dir.path(), m_maxMessageSize))
            return false;
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        return !m_address.isEmpty();
    }

    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    const QString& address() const { return m_address; }

private:
    qint64 m_maxMessageSize;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
