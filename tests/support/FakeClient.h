#pragma once

#include "TestSandbox.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

// A scripted stand-in for the client: records every call's arguments with its start and end
// time, and answers each kind of run from a file the test wrote (nothing when there is none).
// It installs itself in the sandbox's app folder, where the start-up search finds it.
class FakeClient
{
public:
    struct Call
    {
        QStringList arguments; // after the socket argument
        QString socketArgument;
        double startedAt = 0; // seconds since the epoch
        double endedAt = 0;
        QString kind() const { return kindOf(arguments); }
    };

    explicit FakeClient(const TestSandbox& sandbox,
                        const QString& machine = QStringLiteral("x86_64"))
        : m_dir(sandbox.root() + QStringLiteral("/fake"))
    {
        const QString suffix = PlatformProfile::forThisSystem().architectureSuffix(machine);
        TestSandbox::touch(sandbox.appDir() + QStringLiteral("/corvane-daemon-") + suffix);
        m_path = sandbox.appDir() + QStringLiteral("/corvane-") + suffix;
        QDir().mkpath(m_dir);
        // Fields are separated by US (0x1f) so arguments with spaces survive; one call a line.
        const QByteArray script =
            "#!/bin/sh\n"
            "dir='" +
            m_dir.toUtf8() +
            "'\n"
            "case \"$2 $3\" in\n"
            "  'status --json') kind=status ;;\n"
            "  'switch --list') kind=list ;;\n"
            "  switch*) kind=switch ;;\n"
            "  debug*) kind=remove ;;\n"
            "  *) kind=$2 ;;\n"
            "esac\n"
            "start=$(date +%s.%N)\n"
            "[ -f \"$dir/$kind.delay\" ] && sleep \"$(cat \"$dir/$kind.delay\")\"\n"
            "[ -f \"$dir/$kind.out\" ] && cat \"$dir/$kind.out\"\n"
            "{ printf '%s\\037' \"$start\" \"$(date +%s.%N)\" \"$@\"; printf '\\n'; } >> "
            "\"$dir/calls.log\"\n";
        TestSandbox::writeExecutable(m_path, script);
    }

    const QString& path() const { return m_path; }

    // kind: "status", "list", "login", "up", "down", "switch", "remove".
    void setOutput(const QString& kind, const QByteArray& output) { write(kind + ".out", output); }
    void setDelay(const QString& kind, double seconds)
    {
        write(kind + ".delay", QByteArray::number(seconds));
    }

    QList<Call> calls() const
    {
        QFile file(m_dir + QStringLiteral("/calls.log"));
        QList<Call> result;
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList fields = QString::fromUtf8(line).split(QChar(0x1f));
            fields.removeLast(); // after the last separator
            Call call;
            call.startedAt = fields.takeFirst().toDouble();
            call.endedAt = fields.takeFirst().toDouble();
            call.socketArgument = fields.takeFirst();
            call.arguments = fields;
            result.append(call);
        }
        return result;
    }

    QStringList kinds() const
    {
        QStringList result;
        for (const Call& call : calls())
            result.append(call.kind());
        return result;
    }

    void clearCalls() { QFile::remove(m_dir + QStringLiteral("/calls.log")); }

    static QString kindOf(const QStringList& arguments)
    {
        const QString first = arguments.value(0);
        if (first == QStringLiteral("status"))
            return QStringLiteral("status");
        if (first == QStringLiteral("switch"))
            return arguments.value(1) == QStringLiteral("--list") ? QStringLiteral("list")
                                                                  : QStringLiteral("switch");
        if (first == QStringLiteral("debug"))
            return QStringLiteral("remove");
        return first;
    }

private:
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(m_dir + u'/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(content);
    }

    QString m_dir;
    QString m_path;
};
