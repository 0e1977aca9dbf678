// serviceprocess.cpp - copy, start, read the log, stop.
#include "serviceprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QThread>

// Copies dialhost into a temporary folder and starts it there with its own XDG folders, so a run
// shares no settings or data with the user's. The test then follows the service through its log
// files and its process state. The destructor ends the process before the members go, and the
// folder is removed last because dir_ is declared before process_.
ServiceProcess::ServiceProcess(const QStringList &arguments)
{
    const QString root = dir_.path();
    for (const char *sub : {"prog", "data", "config", "runtime"})
        QDir(root).mkpath(sub);
    // The XDG rules want the runtime folder to be open to its owner alone.
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString binary = root + "/prog/dialhost";
    // Log() looks for prog/logs beside this copy, not beside the built program.
    QFile::copy(QCoreApplication::applicationDirPath() + "/dialhost", binary);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(root);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(binary, arguments);
    process_.waitForStarted();
}

ServiceProcess::~ServiceProcess()
{
    if (Running()) {
        process_.terminate();
        // Gives the service ten seconds to shut down in order before it is killed.
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }
}

QString ServiceProcess::Log() const
{
    QString text;
    for (const QFileInfo &f : QDir(dir_.path() + "/prog/logs").entryInfoList({"*.log"}, QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly)) {
            // A new decoder for each file, so an incomplete character at the end of one cannot
            // spoil the next.
            QStringDecoder gbk("GBK");
            text += gbk(file.readAll());
        }
    }
    return text;
}

bool ServiceProcess::WaitForLog(const QString &text, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    // The log is searched before the clock is checked, so text that is already there is found even
    // with a time-out of 0.
    while (!Log().contains(text)) {
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool ServiceProcess::WaitForExit(int timeoutMs)
{
    // waitForFinished also returns false when the process had already ended, so the state is
    // checked as well.
    return process_.waitForFinished(timeoutMs) || !Running();
}
