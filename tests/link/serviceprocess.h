// serviceprocess.h - the real dialhost, run from a temporary program folder with its
// own data, config and runtime folders, stopped when the object goes.
#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ServiceProcess {
public:
    explicit ServiceProcess(const QStringList &arguments);
    ~ServiceProcess();

    // The log file's text so far (decoded from the link's code page).
    QString Log() const;
    // Waits until the log holds text (generous time-out).
    bool WaitForLog(const QString &text, int timeoutMs = 30000) const;
    // Waits for the process to end by itself.
    bool WaitForExit(int timeoutMs = 30000);
    bool Running() const { return process_.state() != QProcess::NotRunning; }
    qint64 Pid() const { return process_.processId(); }

private:
    QTemporaryDir dir_;
    QProcess process_;
};
