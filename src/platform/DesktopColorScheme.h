#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// The desktop's light or dark preference, read from the XDG desktop portal's settings and
// followed while the app runs. Every call is asynchronous: start-up never waits for the
// portal, and without one the preference stays NoPreference. Linux with D-Bus only; elsewhere
// nothing is ever read. Main thread.
class DesktopColorScheme : public QObject
{
    Q_OBJECT
public:
    // The values of the portal's org.freedesktop.appearance color-scheme.
    enum class Scheme
    {
        NoPreference = 0,
        PreferDark = 1,
        PreferLight = 2
    };
    Q_ENUM(Scheme)

    // On the session bus, or on the bus at busAddress.
    explicit DesktopColorScheme(QObject* parent = nullptr);
    explicit DesktopColorScheme(const QString& busAddress, QObject* parent = nullptr);
    ~DesktopColorScheme() override;

    // Asks for the current value and follows its changes; returns at once.
    void start();
    Scheme scheme() const { return m_scheme; }

    // A setting's value as the portal sends it: Read's answer comes in a second variant.
    // Anything but 1 or 2 is no preference.
    static Scheme fromPortalValue(const QVariant& value);

Q_SIGNALS:
    void schemeChanged(DesktopColorScheme::Scheme scheme);
    // The first read is over: answered, refused, or no portal.
    void readFinished();

private:
    enum class ReadMethod
    {
        ReadOne,
        Read
    };
    void read(ReadMethod method);
    void setScheme(Scheme scheme);

    struct Portal;
    QString m_busAddress;
    std::unique_ptr<Portal> m_portal;
    Scheme m_scheme = Scheme::NoPreference;
};
