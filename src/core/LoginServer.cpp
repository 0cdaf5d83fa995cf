/*
 * Normalises device names and picks the login server from their prefix.
 */
#include "core/LoginServer.h"

using namespace Qt::StringLiterals;

namespace LoginServer {

const QString& production()
{
    static const QString url = QStringLiteral(CORVANE_PROD_LOGIN_SERVER);
    return url;
}

const QString& development()
{
    static const QString url = QStringLiteral(CORVANE_DEV_LOGIN_SERVER);
    return url;
}

QString prepareDeviceName(const QString& hostname)
{
    // Trimming comes first so outer spaces do not become hyphens: " My PC " gives "my-pc".
    return hostname.trimmed().toLower().replace(u' ', u'-');
}

const QString& loginServer(const QString& deviceName)
{
    // A raw "Dev box" selects production, its prepared form "dev-box" development.
    return deviceName.trimmed().toLower().startsWith(u"dev-"_s) ? development() : production();
}

} // namespace LoginServer
