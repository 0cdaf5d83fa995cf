#pragma once

#include <QByteArray>
#include <QFile>

// The process's peak resident memory (Linux), to show that a step did not allocate much on
// the way: what it still holds afterwards says nothing of what it took in between.
class PeakMemory
{
public:
    // Starts a measurement at the memory resident now: the peak is reset when the kernel
    // allows it, otherwise growth is counted from the peak so far.
    PeakMemory()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        clear.close();
        m_start = reset ? field("VmRSS:") : field("VmHWM:");
    }

    // How far the peak has risen above the start, in MiB.
    double growthMiB() const { return double(field("VmHWM:") - m_start) / 1024.0; }

private:
    // A line of /proc/self/status in kB; 0 when it cannot be read.
    static qint64 field(const QByteArray& name)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    qint64 m_start = 0;
};
