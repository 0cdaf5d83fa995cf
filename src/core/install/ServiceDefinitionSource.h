#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// The file a root installation takes its service definition from, chosen so that no other
// local user can have changed it: a packaged copy only when it and every folder above it
// belong to root or the running user and nobody else may write there, else the built-in
// text written by the app into a private folder. The digest is of the bytes checked or
// written, never of whatever the path names later. Blocking file-system calls; any thread.
class ServiceDefinitionSource
{
public:
    struct File
    {
        QString path;
        QByteArray sha256; // lower-case hex
        qint64 size = 0;   // of the bytes digested
    };

    // The regular file at path, digested; none for anything else or when it cannot be read.
    // Opened without following a link in its last component and without waiting on a FIFO,
    // and checked through its descriptor, so a name swapped meanwhile is never read through.
    static std::optional<File> regularFile(const QString& path);

    // The packaged copy at path (resolved, so its path names no link) when it is safe from
    // other users; none when it is missing or is not.
    static std::optional<File> trustedPackaged(const QString& path);

    // Writes content as stateDir/folderName/fileName, through a temporary name. The state
    // folder must be the user's (its group and other write bits are cleared); the folder is
    // made with mode 0700 and must be the user's and no link. Gives the reason on failure.
    static std::variant<File, QString> writePrivate(const QString& stateDir,
                                                    const QString& folderName,
                                                    const QString& fileName,
                                                    const QByteArray& content);
};
