#pragma once

#include <QString>

// The XDG autostart entry that starts the app at login. Off until the user turns it on.
class AutostartEntry
{
public:
    static inline const QString fileName = QStringLiteral("com.corvane.network.desktop");

    // configHome: the XDG config folder ($XDG_CONFIG_HOME or ~/.config).
    explicit AutostartEntry(QString configHome);
    // From the environment: $XDG_CONFIG_HOME when absolute, else $HOME/.config.
    static QString configHomeFromEnvironment();

    QString filePath() const;
    bool isEnabled() const;
    // Both return an error text, empty on success.
    QString enable(const QString& executable) const;
    QString disable() const;

    static QString contents(const QString& executable);
    // One argument of an Exec line, quoted as desktop entries require, then escaped as a
    // desktop entry string value.
    static QString execArgument(const QString& argument);

private:
    QString m_configHome;
};
