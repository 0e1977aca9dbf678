/*
 * Turns the text files under /proc into numbers, finds a process by its executable link, and fits
 * a line through samples. The three functions share no state. A /proc file that cannot be opened
 * raises no error: its figures stay 0.
 */
#include "procstats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

ProcSample SampleProcess(pid_t pid)
{
    const QString base = "/proc/" + QString::number(pid) + "/";
    ProcSample sample;
    QFile status(base + "status");
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n')) {
            // "VmRSS:   1234 kB" gives 1234; lines without a number give 0 and match neither name
            // below.
            const long kb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
            if (line.startsWith("VmRSS:"))
                sample.rssKb = kb;
            else if (line.startsWith("RssAnon:"))
                sample.anonKb = kb;
        }
    // System keeps links to sockets and pipes in the count, since their targets are not existing
    // paths.
    sample.descriptors = int(QDir(base + "fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
    QFile stat(base + "stat");
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command (which may hold blanks): state is field 3, utime 14, stime 15.
        const QByteArray text = stat.readAll();
        // The cut starts at field 3, so field N is at index N - 3: utime 11, stime 12.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            sample.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    return sample;
}

pid_t FindProcess(const QString &program, pid_t fallback)
{
    // The exe link holds a resolved path, so symbolic links in program must be resolved before
    // comparing.
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (number && QFileInfo("/proc/" + entry + "/exe").symLinkTarget() == wanted)
            return pid;
    }
    return fallback;
}

double Slope(const std::vector<double> &x, const std::vector<double> &y)
{
    const size_t n = x.size();
    if (n < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = double(n) * sxx - sx * sx;
    // d is 0 when all x are equal. For x 1, 2, 3 and y 10, 12, 14: (228 - 216) / 6 = 2.
    return d == 0 ? 0 : (double(n) * sxy - sx * sy) / d;
}
