/*
 * Turns a network profile into the short texts that tell it apart in pickers, spoken descriptions
 * and native menus. Title and subtitle each fall back to a second field when the first is empty,
 * and subtitle() and description() share subtitleIsAddress() as their test. menuLabel() starts
 * from those two lines and adds what they leave out.
 */
#include "models/ProfileText.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace ProfileText {

QString title(const NetworkProfile& profile)
{
    return profile.hostname.isEmpty() ? profile.loginName : profile.hostname;
}

QString subtitle(const NetworkProfile& profile)
{
    return subtitleIsAddress(profile) ? profile.ipAddress : profile.networkName;
}

bool subtitleIsAddress(const NetworkProfile& profile)
{
    return !profile.ipAddress.isEmpty();
}

QStringList details(const NetworkProfile& profile)
{
    QStringList result;
    if (!profile.networkName.isEmpty())
        result
            << QCoreApplication::translate("ProfileText", "Network: %1").arg(profile.networkName);
    if (!profile.loginName.isEmpty())
        result << QCoreApplication::translate("ProfileText", "Account: %1").arg(profile.loginName);
    return result;
}

QString description(const NetworkProfile& profile)
{
    QStringList parts;
    if (subtitleIsAddress(profile))
        parts << profile.ipAddress;
    parts << details(profile);
    return parts.join(u", "_s);
}

QString menuLabel(const NetworkProfile& profile)
{
    const QString first = title(profile);
    const QString second = subtitle(profile);
    // With one line empty, the concatenation gives the other alone, without a dash.
    QString label =
        first.isEmpty() || second.isEmpty() ? first + second : first + u" \u2014 "_s + second;
    QStringList missing;
    // With host name box, no address, network lab and login jo, the label so far is "box — lab";
    // only jo is missing, which gives "box — lab (jo)".
    for (const QString& part : {profile.networkName, profile.loginName}) {
        if (!part.isEmpty() && part != first && part != second)
            missing << part;
    }
    if (!missing.isEmpty())
        label += (label.isEmpty() ? u"("_s : u" ("_s) + missing.join(u", "_s) + u')';
    return label;
}

} // namespace ProfileText
