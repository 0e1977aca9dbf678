#include "display.h"

#include "service.h"

#include <QCoreApplication>
#include <QFile>

Display::Display()
{
    for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
        const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        server.start("Xvfb", {QString(":%1").arg(n), "-nolisten", "tcp", "-noreset"});
        if (server.waitForStarted() && WaitUntil([&] { return QFile::exists(socket); }, 5000)) {
            name = QString(":%1").arg(n);
            return;
        }
        server.kill();
        server.waitForFinished();
    }
}

Display::~Display()
{
    server.terminate();
    server.waitForFinished();
}

void Display::Kill()
{
    server.kill();
    server.waitForFinished();
    // What a killed server leaves behind would keep its number taken.
    const QString number = name.mid(1);
    QFile::remove("/tmp/.X11-unix/X" + number);
    QFile::remove("/tmp/.X" + number + "-lock");
}

QStringList Display::VisibleTitles(const QString &part) const
{
    QProcess search;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    search.setProcessEnvironment(env);
    search.start("xdotool", {"search", "--onlyvisible", "--name", part, "getwindowname", "%@"});
    search.waitForFinished();
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
