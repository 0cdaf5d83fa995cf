#pragma once

#include "core/PlatformProfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The shell script that installs the daemon with administrator rights, and the command line
// of the tool that asks for them. Pure; any thread.
class InstallScript
{
public:
    // One file the script installs; sha256 is the hex digest of the source taken just before,
    // size the number of bytes digested. inPlace: the source is the installed file itself (a
    // repair), so only its mode is set.
    struct Copy
    {
        QString source;
        QString destination;
        QByteArray sha256;
        qint64 size = 0;
        bool inPlace = false;
    };

    // daemon, client, serviceDefinition and the polkit rule (when there is one), in that order,
    // are each copied to a temporary name beside their destination and verified; only when all
    // are, each is renamed over its destination, and then the service is (re)started. A source
    // that is not a regular file (a link, a FIFO, a device, a folder) is refused, and whatever
    // ends the script, its temporary names are removed.
    static QString build(const PlatformProfile& profile, const Copy& daemon, const Copy& client,
                         const Copy& serviceDefinition, const std::optional<Copy>& polkitRule);

    // The tool's whole argument vector, its own path first.
    static QStringList toolCommandLine(const PlatformProfile& profile, const QString& script);

    // One POSIX shell word in single quotes, whatever the text holds.
    static QString shellWord(const QString& text);
    // A double-quoted AppleScript string literal.
    static QString appleScriptLiteral(const QString& text);
    // The line the script prints when an installed copy is not the file the app digested.
    static QString changedLine(const QString& source);
    // The line the script prints when a source is, or was swapped for, anything but a regular
    // file.
    static QString refusedLine(const QString& source);
    // Where a copy waits for its digest check, in the destination's folder so the rename
    // that puts it in place is atomic.
    static QString temporaryName(const QString& destination);
};
