#pragma once

#include <QString>

struct DaemonEnvironment;

// Where the daemon and its client are looked for at start-up: the install folder (both must
// exist), then the app's own folder (the daemon must exist there), then the developer build
// folder (taken untested). Pure apart from the existence tests.
struct ExecutablePaths
{
    QString daemonPath;
    QString cliPath;

    static ExecutablePaths resolve(const DaemonEnvironment& env);
    // Both installed executables exist.
    static bool installed(const QString& installDir);
};
