/*
 * Runs the service as a child process in a temporary folder tree that holds its program, data,
 * config and runtime folders. Starting a process applies the environment, working folder and error
 * settings made so far, so these must be set first. Tests then follow the service through its log
 * file, which is read afresh on each poll. Processes still running are killed when the object
 * goes.
 */
#include "service.h"

#include "codepage.h"
#include "linkclient.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>

bool WaitUntil(const std::function<bool()> &done, int ms, int stepMs)
{
    // Counts the sleeps, not the time done() takes, so a slow check stretches the wait. The last
    // look after the loop catches what came true during the final sleep.
    for (int waited = 0; waited < ms; waited += stepMs) {
        if (done())
            return true;
        QThread::msleep(stepMs);
    }
    return done();
}

bool CatchesSignal(qint64 pid, int sig)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The mask is hexadecimal with signal n at bit n - 1: SIGTERM, 15, is bit 14, or 4000.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

ServiceProcess::ServiceProcess(const QStringList &sideFiles)
{
    QDir().mkpath(ProgramFolder());
    QDir().mkpath(root.filePath("runtime"));
    // XDG_RUNTIME_DIR has to be accessible to its owner only.
    QFile::setPermissions(root.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString &file : QStringList{"dialhost"} + sideFiles)
        QFile::copy(PROGRAM_DIR "/" + file, ProgramFolder() + file);
}

ServiceProcess::~ServiceProcess()
{
    // The temporary folder is a member and goes after this body, so by then no child started here
    // still runs in it. References that Start returned end here.
    for (QProcess *p : processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished();
        }
        delete p;
    }
}

QString ServiceProcess::ProgramFolder() const
{
    return root.filePath("prog") + "/";
}

QString ServiceProcess::DataHome() const
{
    return root.filePath("data") + "/";
}

QString ServiceProcess::ConfigHome() const
{
    return root.filePath("config") + "/";
}

void ServiceProcess::WriteFile(const QString &name, const QByteArray &content)
{
    QFile file(ProgramFolder() + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

QProcess &ServiceProcess::Start(const QStringList &arguments, const QString &display)
{
    // A port of its own, so that parallel tests never meet in the automatic range.
    // A command line without options (the word "show") stays as it is.
    const QString line = arguments.join(' ');
    QStringList withPort = arguments;
    // An empty command line or one with a "--" option gets a port; the lone word show does not,
    // and a given --l= is kept.
    if (!line.contains("--l=") && (arguments.isEmpty() || line.contains("--")))
        withPort << "--l=" + QString::number(FreeLoopbackPort());
    return StartProgram(ProgramFolder() + "dialhost", withPort, display);
}

QProcess &ServiceProcess::StartOnAutomaticPort(const QStringList &arguments)
{
    return StartProgram(ProgramFolder() + "dialhost", arguments);
}

QProcess &ServiceProcess::StartProgram(const QString &program, const QStringList &arguments,
                                       const QString &display)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", DataHome());
    env.insert("XDG_CONFIG_HOME", ConfigHome());
    env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
    env.insert("TMPDIR", root.filePath("runtime"));
    if (display.isEmpty()) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        env.insert("DISPLAY", display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    }
    // Applied last, in the order set, so they override the values above and a later entry wins. An
    // empty but non-null value sets an empty variable.
    for (const auto &[name, value] : environment) {
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
    }
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (collectErrors)
        p->setStandardErrorFile(root.filePath("stderr.txt"), QIODevice::Append);
    if (!workingFolder.isEmpty())
        p->setWorkingDirectory(workingFolder);
    p->start(program, arguments);
    // A program that fails to start is still returned, in state NotRunning.
    p->waitForStarted();
    processes << p;
    return *p;
}

void ServiceProcess::SetEnvironment(const QString &name, const QString &value)
{
    environment.append({name, value});
}

void ServiceProcess::SetTimeScale(double scale)
{
    SetEnvironment("DIALHOST_TIME_SCALE", QString::number(scale));
}

void ServiceProcess::SetWorkingFolder(const QString &folder)
{
    workingFolder = folder;
}

void ServiceProcess::CollectErrorOutput()
{
    collectErrors = true;
}

QString ServiceProcess::ErrorOutput() const
{
    QFile file(root.filePath("stderr.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString ServiceProcess::LogName(int instance) const
{
    return ProgramFolder() + "logs/log-" + QString::number(instance) + "_" +
           QDate::currentDate().toString("yyyy-MM-dd") + ".log";
}

QString ServiceProcess::Log(int instance) const
{
    QFile file(LogName(instance));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return FromAnsi(file.readAll());
}

bool ServiceProcess::WaitForLog(const QString &text, int instance, int ms) const
{
    // Searches the whole log each time, so text written before this call counts too.
    return WaitUntil([&] { return Log(instance).contains(text); }, ms);
}

bool ServiceProcess::Stop(QProcess &process)
{
    // processId() is 0 once the process has ended, and kill() with 0 would signal the test's own
    // process group.
    if (process.state() == QProcess::NotRunning)
        return true;
    kill(pid_t(process.processId()), SIGTERM);
    // False after 15 s leaves the process running, for the destructor to kill.
    return process.waitForFinished(15000);
}
