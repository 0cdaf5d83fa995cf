#pragma once

#include "core/DaemonTimings.h"
#include "core/PlatformProfile.h"

#include <QString>

#include <chrono>
#include <functional>

// What the controller reads from the system it runs on. system() gives the real values;
// tests fill in temporary folders, fake programs and short timings.
struct DaemonEnvironment
{
    QString homeDir;
    // Folder of the app's own executable; "." when the platform reports none.
    QString applicationDir;
    // The uname machine name ("arm64", "x86_64", ...).
    QString machineName;
    // Developer build output folder, relative to homeDir.
    QString developerBuildDir;
    // INI file for the app's settings; empty means the platform's per-user settings.
    QString settingsFile;
    PlatformProfile profile;
    DaemonTimings timings;
    // What the controller takes as "now" for the age of the profile list; tests step it.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    Clock clock = [] { return std::chrono::steady_clock::now(); };

    // The real values; CORVANE_INSTALL_DIR, when it names an absolute folder, replaces the
    // install folder that the start-up search and daemonInstalled look at.
    static DaemonEnvironment system();
    static QString machineHardwareName();
};
