#pragma once

#include <QDir>
#include <QFile>
#include <QList>

#include <optional>

// What /proc says about other processes (Linux only): enough to tell whether a child, or
// anything in its process group, is still running. A zombie counts as ended: init reaps
// reparented ones when it gets to them, and in a container it may never.
namespace ProcessTable {

struct Entry
{
    char state = '?';
    qint64 processGroup = 0;
};

inline std::optional<Entry> entry(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return std::nullopt;
    return Entry{fields.at(0).at(0), fields.at(2).toLongLong()};
}

inline bool isRunning(qint64 pid)
{
    const auto found = entry(pid);
    return found && found->state != 'Z' && found->state != 'X';
}

// Every process of the group that is still running.
inline QList<qint64> runningMembers(qint64 processGroup)
{
    QList<qint64> members;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& name : names) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid)
            continue;
        const auto found = entry(pid);
        if (found && found->processGroup == processGroup && found->state != 'Z' &&
            found->state != 'X')
            members.append(pid);
    }
    return members;
}

} // namespace ProcessTable
