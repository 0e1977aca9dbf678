// logfile.h - the service's own log file as a test in the same process reads it:
// every line traced so far written out first, then decoded from the code page.
#pragma once
#include "codepage.h"
#include "log.h"

#include <QFile>
#include <QString>

inline QString ReadLogFile(const QString &path)
{
    FlushLog();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return FromAnsi(file.readAll());
}
