#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <utility>

// Stands in for the desktop's notification server on a test's own bus: owns the name on a
// connection of its own and records every notification it is sent. It can hold its answers to
// Notify until the test lets them go, so a test decides what the app sends while it waits.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0; // what the server answered
    };

    explicit FakeNotificationServer(QDBusConnection bus) : m_bus(bus) {}
    ~FakeNotificationServer() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

    bool start()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots |
                                        QDBusConnection::ExportAllSignals) &&
               m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Received> received;
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup")};
    // While true, Notify answers only on answerHeld().
    bool holdAnswers = false;

    // Answers the held calls, oldest first; returns how many.
    int answerHeld()
    {
        const QList<QPair<QDBusMessage, uint>> held = std::exchange(m_held, {});
        for (const auto& [call, id] : held)
            m_bus.send(call.createReply(id));
        return int(held.size());
    }
    qsizetype heldCount() const { return m_held.size(); }

    // What a click on the notification does: the server tells every client.
    void click(uint id, const QString& action = QStringLiteral("default"))
    {
        Q_EMIT ActionInvoked(id, action);
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout)
    {
        const uint id = replacesId != 0 ? replacesId : ++m_lastId;
        received.append(
            {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
        if (holdAnswers) {
            setDelayedReply(true);
            m_held.append({message(), id});
        }
        return id;
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint) {}

private:
    QDBusConnection m_bus;
    uint m_lastId = 0;
    QList<QPair<QDBusMessage, uint>> m_held;
};
