#pragma once

#include "core/DaemonEnvironment.h"
#include "core/PlatformProfile.h"

#include <QString>

// The simulated daemon's programs in the build (corvane-daemon-, corvane-), named with this
// machine's suffix as the app looks for them.
inline QString simulatorProgram(const QString& stem)
{
    return QStringLiteral(CORVANE_TEST_BIN) + u'/' + stem +
           PlatformProfile::forThisSystem().architectureSuffix(
               DaemonEnvironment::machineHardwareName());
}
