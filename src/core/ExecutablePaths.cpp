/*
 * Takes both paths from one folder, so a daemon is never paired with a client from another place.
 */
#include "core/ExecutablePaths.h"

#include "core/DaemonEnvironment.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace

ExecutablePaths ExecutablePaths::resolve(const DaemonEnvironment& env)
{
    // Paths are joined as plain text, without normalisation, so they read exactly as searched.
    const QString& installDir = env.profile.installDir;
    if (installed(installDir))
        return {installDir + u"/corvane-daemon"_s, installDir + u"/corvane"_s};

    // Only the two folders below use the suffix; installed files have plain names.
    const QString suffix = env.profile.architectureSuffix(env.machineName);
    // An empty folder would make the joined path start at the file system root, so the working
    // directory stands in.
    const QString appDir = env.applicationDir.isEmpty() ? u"."_s : env.applicationDir;
    // Only the daemon is tested, so the client path returned with it may name no file.
    if (exists(appDir + u"/corvane-daemon-"_s + suffix))
        return {appDir + u"/corvane-daemon-"_s + suffix, appDir + u"/corvane-"_s + suffix};

    const QString devDir = env.homeDir + u'/' + env.developerBuildDir;
    return {devDir + u"/corvane-daemon-"_s + suffix, devDir + u"/corvane-"_s + suffix};
}

bool ExecutablePaths::installed(const QString& installDir)
{
    return exists(installDir + u"/corvane-daemon"_s) && exists(installDir + u"/corvane"_s);
}
