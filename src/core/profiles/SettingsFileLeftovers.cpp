/*
 * Deletes lock files and temporary copies by comparing their modification time with the wall
 * clock. A lock must also be empty, and a copy must match the settings file's name plus a random
 * suffix.
 */
#include "core/profiles/SettingsFileLeftovers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

qint64 ageInMs(const QFileInfo& info)
{
    return info.lastModified().msecsTo(QDateTime::currentDateTime());
}

} // namespace

bool SettingsFileLeftovers::removeDeadLock(const QString& settingsFile, Duration window)
{
    const QString lockPath = settingsFile + u".lock"_s;
    const QFileInfo lock(lockPath);
    if (!lock.exists() || lock.size() != 0)
        return false; // gone, or naming its writer, which QLockFile can judge itself
    // The distance counts in both directions: with a 1000 ms window, a lock dated 5 s ahead gives
    // -5000 and goes, while one 400 ms old stays.
    if (std::llabs(ageInMs(lock)) < window.count())
        return false;
    return QFile::remove(lockPath);
}

int SettingsFileLeftovers::removeDeadTemporaries(const QString& settingsFile, Duration age)
{
    const QFileInfo file(settingsFile);
    QDir folder = file.absoluteDir();
    // QSaveFile names its copy after the file with six random letters and digits.
    const QRegularExpression copyName(u"^"_s + QRegularExpression::escape(file.fileName()) +
                                      u"\\.[A-Za-z0-9]{6}$"_s);
    int removed = 0;
    // The wildcard takes any six characters, so "app.ini.a-b_c1" is listed here and turned down by
    // the stricter expression below.
    const QFileInfoList candidates = folder.entryInfoList(
        {file.fileName() + u".??????"_s}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& candidate : candidates) {
        // The age keeps its sign here, so a copy dated in the future stays.
        if (copyName.match(candidate.fileName()).hasMatch() && ageInMs(candidate) >= age.count() &&
            QFile::remove(candidate.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
