#pragma once

// Figures of the running process, for the benchmarks.

#include <QFile>

// Resident memory in kB, from /proc.
inline long ResidentKb()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}
