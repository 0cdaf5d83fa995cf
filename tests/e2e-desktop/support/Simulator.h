#pragma once

#include "core/DaemonEnvironment.h"
#include "core/PlatformProfile.h"

#include <QString>

// The simulated daemon's programs in the build, named as the app looks for them here.
inline QString simulatorProgram(const QString& stem)
{
    return QStringLiteral(CORVANE_TEST_BIN) + u'/' + stem +
           PlatformProfile::forThisSystem().architectureSuffix(
               DaemonEnvironment::machineHardwareName());
}
