// service.h - the service as a real process in a temporary program folder of its
// own, with its per-user folders under the same temporary folder.
#pragma once
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// Polls done every stepMs until it is true or ms have passed.
bool WaitUntil(const std::function<bool()> &done, int ms = 15000, int stepMs = 20);

// True once the process has a handler for sig (its caught-signal mask).
bool CatchesSignal(qint64 pid, int sig);

class ServiceProcess {
public:
    // Copies the service and the named files of the build's program folder.
    explicit ServiceProcess(const QStringList &sideFiles = {});
    ~ServiceProcess();

    QString ProgramFolder() const; // ends with "/"
    QString DataHome() const;
    QString ConfigHome() const;
    void WriteFile(const QString &name, const QByteArray &content = {});

    // Starts the service; without a "--l=" argument it gets a free port of its own.
    QProcess &Start(const QStringList &arguments, const QString &display = {});
    // Starts the service choosing its port itself (30358 and up).
    QProcess &StartOnAutomaticPort(const QStringList &arguments);
    QProcess &StartProgram(const QString &program, const QStringList &arguments, const QString &display = {});

    // For the processes started from now on: sets the variable, or removes it when
    // value is null; and collects their standard error in a file instead of
    // passing it on to the test's own.
    void SetEnvironment(const QString &name, const QString &value = {});
    // For the processes started from now on: the service's waits, timers and clock
    // run at this pace (DIALHOST_TIME_SCALE, service/host/timescale.h). For tests
    // that are not about the length of a wait.
    void SetTimeScale(double scale);
    // For the processes started from now on: their working folder (where a core
    // file goes), instead of the test's own.
    void SetWorkingFolder(const QString &folder);
    void CollectErrorOutput();
    QString ErrorOutput() const;

    QString LogName(int instance = 0) const;
    QString Log(int instance = 0) const; // decoded from the code page
    bool WaitForLog(const QString &text, int instance = 0, int ms = 15000) const;
    // Stops the service with SIGTERM and waits for its end.
    bool Stop(QProcess &process);

private:
    QTemporaryDir root;
    QList<QProcess *> processes;
    QList<QPair<QString, QString>> environment;
    bool collectErrors = false;
    QString workingFolder;
};
