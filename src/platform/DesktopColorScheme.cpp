#include "platform/DesktopColorScheme.h"

#ifdef CORVANE_LINUX_DESKTOP
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <chrono>
#include <functional>
#endif

#ifdef CORVANE_LINUX_DESKTOP
namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
// A portal that is being started by activation may take a while; nothing waits for it.
constexpr std::chrono::milliseconds readTimeout{10000};

// Receives the portal's SettingChanged signal: QtDBus reaches receivers by slot name only.
// The slot takes the whole message: a slot declared with a QDBusVariant argument is refused
// (connect() returns false, and nothing is ever received) while nothing in the process has yet
// registered that type by name, as Qt 6.4 leaves it.
class SettingChangedReceiver : public QObject
{
    Q_OBJECT
public:
    explicit SettingChangedReceiver(std::function<void(const QVariant&)> onColorScheme)
        : m_onColorScheme(std::move(onColorScheme))
    {}

public Q_SLOTS:
    void settingChanged(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() == 3 && arguments.at(0).toString() == appearance &&
            arguments.at(1).toString() == colorScheme)
            m_onColorScheme(arguments.at(2));
    }

private:
    std::function<void(const QVariant&)> m_onColorScheme;
};

} // namespace

struct DesktopColorScheme::Portal
{
    QDBusConnection bus{QString()};
    // Set for a private bus, which is closed again with the reader.
    QString connectionName;
    std::unique_ptr<SettingChangedReceiver> receiver;
    std::unique_ptr<QDBusServiceWatcher> appearing;
    // Changes received so far.
    quint64 changes = 0;
    bool firstReadDone = false;

    ~Portal()
    {
        appearing.reset();
        receiver.reset();
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
    }
};
#else
struct DesktopColorScheme::Portal
{
};
#endif

DesktopColorScheme::DesktopColorScheme(QObject* parent) : DesktopColorScheme(QString(), parent) {}

DesktopColorScheme::DesktopColorScheme(const QString& busAddress, QObject* parent)
    : QObject(parent), m_busAddress(busAddress)
{}

DesktopColorScheme::~DesktopColorScheme() = default;

DesktopColorScheme::Scheme DesktopColorScheme::fromPortalValue(const QVariant& value)
{
    QVariant inner = value;
#ifdef CORVANE_LINUX_DESKTOP
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
#endif
    const int type = inner.typeId();
    if (type != QMetaType::UInt && type != QMetaType::Int)
        return Scheme::NoPreference;
    switch (inner.toUInt()) {
    case 1:
        return Scheme::PreferDark;
    case 2:
        return Scheme::PreferLight;
    default:
        return Scheme::NoPreference;
    }
}

void DesktopColorScheme::setScheme(Scheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    Q_EMIT schemeChanged(scheme);
}

void DesktopColorScheme::start()
{
#ifdef CORVANE_LINUX_DESKTOP
    if (m_portal)
        return;
    m_portal = std::make_unique<Portal>();
    Portal& p = *m_portal;
    if (m_busAddress.isEmpty()) {
        p.bus = QDBusConnection::sessionBus();
    } else {
        p.connectionName =
            QStringLiteral("corvane-color-scheme-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
        p.bus = QDBusConnection::connectToBus(m_busAddress, p.connectionName);
    }
    if (!p.bus.isConnected()) {
        p.firstReadDone = true;
        QMetaObject::invokeMethod(this, &DesktopColorScheme::readFinished, Qt::QueuedConnection);
        return;
    }

    // Subscribed before the read, so that no change falls between the two.
    p.receiver = std::make_unique<SettingChangedReceiver>([this](const QVariant& value) {
        ++m_portal->changes;
        setScheme(fromPortalValue(value));
    });
    if (!p.bus.connect(service, path, settings, QStringLiteral("SettingChanged"), p.receiver.get(),
                       SLOT(settingChanged(QDBusMessage))))
        qWarning("DesktopColorScheme: the portal's setting changes cannot be followed");

    // A portal that starts after the app (or again) is read again.
    p.appearing = std::make_unique<QDBusServiceWatcher>(service, p.bus,
                                                        QDBusServiceWatcher::WatchForRegistration);
    connect(p.appearing.get(), &QDBusServiceWatcher::serviceRegistered, this,
            [this] { read(ReadMethod::ReadOne); });
    read(ReadMethod::ReadOne);
#else
    QMetaObject::invokeMethod(this, &DesktopColorScheme::readFinished, Qt::QueuedConnection);
#endif
}

#ifdef CORVANE_LINUX_DESKTOP
void DesktopColorScheme::read(ReadMethod method)
{
    // ReadOne answers in one variant; Read, which older portals alone have, in two.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, settings,
        method == ReadMethod::ReadOne ? QStringLiteral("ReadOne") : QStringLiteral("Read"));
    call << appearance << colorScheme;
    auto* watcher =
        new QDBusPendingCallWatcher(m_portal->bus.asyncCall(call, int(readTimeout.count())), this);
    // A change that arrives while the call is out is newer than its answer.
    const quint64 changesBefore = m_portal->changes;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, changesBefore](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusMessage reply = finished->reply();
                if (method == ReadMethod::ReadOne && reply.type() == QDBusMessage::ErrorMessage &&
                    reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod)) {
                    read(ReadMethod::Read);
                    return;
                }
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                    m_portal->changes == changesBefore)
                    setScheme(fromPortalValue(reply.arguments().constFirst()));
                if (!m_portal->firstReadDone) {
                    m_portal->firstReadDone = true;
                    Q_EMIT readFinished();
                }
            });
}

#include "DesktopColorScheme.moc"
#endif
