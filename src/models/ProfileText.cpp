#include "models/ProfileText.h"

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

} // namespace ProfileText
