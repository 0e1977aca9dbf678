#include "display.h"

#include "service.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

Display::Display(bool withWindowManager)
{
    for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 200; ++n) {
        const QString socket = QString("/tmp/.X11-unix/X%1").arg(n);
        if (QFile::exists(socket) || QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
            continue;
        server.start("Xvfb", {QString(":%1").arg(n), "-nolisten", "tcp", "-noreset"});
        if (server.waitForStarted() && WaitUntil([&] { return QFile::exists(socket); }, 5000)) {
            name = QString(":%1").arg(n);
            break;
        }
        server.kill();
        server.waitForFinished();
    }
    if (name.isEmpty() || !withWindowManager || QStandardPaths::findExecutable("openbox").isEmpty())
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    windowManager.setProcessEnvironment(env);
    windowManager.setStandardErrorFile(QProcess::nullDevice()); // its note of the missing desktop menu
    windowManager.start("openbox", {"--sm-disable"});
    // It manages the screen once its check window shows on the root window.
    managed = windowManager.waitForStarted() &&
              WaitUntil([&] { return !Xdotool({"search", "--class", "openbox"}).isEmpty(); }, 5000);
}

Display::~Display()
{
    for (QProcess *process : {&windowManager, &server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        process->waitForFinished();
    }
}

QString Display::Xdotool(const QStringList &arguments) const
{
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    xdotool.setProcessEnvironment(env);
    xdotool.start("xdotool", arguments);
    xdotool.waitForFinished();
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

QStringList Display::VisibleTitles(const QString &part) const
{
    return Xdotool({"search", "--onlyvisible", "--name", part, "getwindowname", "%@"}).split('\n', Qt::SkipEmptyParts);
}

quint64 Display::WindowId(const QString &part) const
{
    return Xdotool({"search", "--onlyvisible", "--name", part}).section('\n', 0, 0).toULongLong();
}

QImage Display::Grab(quint64 window) const
{
    QTemporaryDir dir;
    const QString file = dir.filePath("window.png");
    QProcess grab;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", name);
    grab.setProcessEnvironment(env);
    grab.start(QString(PROGRAM_DIR) + "/xgrab", {QString::number(window), file});
    if (!grab.waitForFinished() || grab.exitCode() != 0)
        return {};
    return QImage(file);
}
