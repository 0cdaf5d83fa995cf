/*
 * Plays the desktop portal's settings service for tests, with one setting, the color scheme.
 * publish() has to come first, because answers and signals go out through the connection it opens.
 * Read and ReadOne share handle(), which sends an error, keeps the call for release() or answers
 * it, while ReadAll returns its map directly. A test steers it all through the public fields and
 * can count the calls.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "PrivateBus.h"

// The desktop portal's Settings interface, as org.freedesktop.portal.Desktop on a bus of the
// test's own. Read wraps its answer twice, as every portal does (ReadOne wraps it once);
// an older portal (readOne false) knows no ReadOne. Answers can be held back until release().
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    using Namespaces = QMap<QString, QVariantMap>;

    // Read when an answer is sent, so a call that was held gets the value of the time of
    // release().
    QVariant value;
    bool readOne = true;
    // Applies to Read and ReadOne of the known setting; errors and ReadAll are not held. Clearing
    // it does not answer the calls already kept.
    bool hold = false;
    // Calls of Read, ReadOne and ReadAll.
    int reads = 0;

    static QString group() { return QStringLiteral("org.freedesktop.appearance"); }
    static QString key() { return QStringLiteral("color-scheme"); }

    // Qt hands out the same connection for a name already in use, so two portals in one process
    // need different names.
    explicit FakePortal(QString connectionName = QStringLiteral("fake-portal"))
        : m_connectionName(std::move(connectionName))
    {
        // Without this QtDBus could not marshal the nested map that ReadAll returns.
        qDBusRegisterMetaType<Namespaces>();
    }
    ~FakePortal() override { unpublish(); }

    bool publish(const QString& busAddress)
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(busAddress, m_connectionName));
        // The object is there before the name is taken, so a client that reacts to the name finds
        // something to call.
        return m_bus->registerObject(path(), this, QDBusConnection::ExportAllSlots) &&
               m_bus->registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Leaves the bus, as a portal that ends does.
    void unpublish()
    {
        if (!m_bus)
            return;
        // Qt closes a connection only once no object refers to it, so this one goes before the
        // disconnect.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }

    void release()
    {
        // Answers in the order in which the calls came.
        for (const auto& [call, form] : std::as_const(m_held))
            answer(call, form);
        m_held.clear();
    }

    // Sets the value and tells whoever listens, as the portal does on a switch of the desktop.
    void change(const QVariant& newValue)
    {
        value = newValue;
        emitChange(group(), key(), newValue);
    }

    void emitChange(const QString& group, const QString& key, const QVariant& newValue)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path(), QStringLiteral("org.freedesktop.portal.Settings"),
                                       QStringLiteral("SettingChanged"));
        // The value travels as a variant inside the signal, wrapped once.
        signal << group << key << QVariant::fromValue(QDBusVariant(newValue));
        m_bus->send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key)
    {
        // handle() has set a delayed reply, so the empty value returned below is not sent.
        handle(group, key, Form::TwiceWrapped);
        return {};
    }

    QDBusVariant ReadOne(const QString& group, const QString& key)
    {
        if (!readOne) {
            // The attempt counts as a read, too. The error is the one a bus object without this
            // method gives, although the slot exists here.
            ++reads;
            setDelayedReply(true);
            connection().send(message().createErrorReply(QDBusError::UnknownMethod,
                                                         QStringLiteral("No such method")));
            return {};
        }
        handle(group, key, Form::Wrapped);
        return {};
    }

    Namespaces ReadAll(const QStringList& groups)
    {
        ++reads;
        Namespaces all;
        // An empty list, or an empty string in it, asks for all groups.
        if (groups.isEmpty() || groups.contains(group()) || groups.contains(QString()))
            all.insert(group(), QVariantMap{{key(), value}});
        return all;
    }

private:
    enum class Form
    {
        Wrapped,
        TwiceWrapped
    };

    static QString path() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

    void handle(const QString& group, const QString& key, Form form)
    {
        ++reads;
        // Has to be set before the slot returns, or QtDBus would send the slot's empty return
        // value as the reply.
        setDelayedReply(true);
        if (group != FakePortal::group() || key != FakePortal::key()) {
            connection().send(
                message().createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                           QStringLiteral("Requested setting not found")));
            return;
        }
        // Keeps a copy of the message, as message() is valid only while the call is being handled.
        if (hold)
            m_held.append({message(), form});
        else
            answer(message(), form);
    }

    // May run from release(), outside any call, so it works with the message passed in and m_bus
    // instead of the context's message() and connection().
    void answer(const QDBusMessage& call, Form form)
    {
        // One layer is the variant that the method's signature promises. Read puts a second around
        // it, so its caller has to unwrap twice to reach the value.
        const QVariant once = QVariant::fromValue(QDBusVariant(value));
        m_bus->send(call.createReply(
            form == Form::TwiceWrapped ? QVariant::fromValue(QDBusVariant(once)) : once));
    }

    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_bus;
    QList<std::pair<QDBusMessage, Form>> m_held;
};
