#include "log.h"

#include "codepage.h"
#include "folders.h"
#include "logformat.h"
#include "msclock.h"
#include "process.h"
#include "pumpwait.h"
#include "resources.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct LogState {
    QString path;
    int fd = -1;
    std::function<void(const QString &)> outputBox;
    QLocalSocket *viewer = nullptr;
} state;

void CloseFile()
{
    if (state.fd >= 0)
        close(state.fd);
    state.fd = -1;
    SetCrashLog(-1, DIALHOST_REVISION);
}

void EnsureFileOpen()
{
    if (state.fd >= 0 || state.path.isEmpty())
        return;
    state.fd = open(QFile::encodeName(state.path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0644);
    SetCrashLog(state.fd, DIALHOST_REVISION);
}

void WriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n <= 0)
            return; // the line is lost; logging never fails its caller
        data += n;
        left -= size_t(n);
    }
}

// Viewer messages: one type byte (0 a line, 1 show the window), then the bytes,
// each framed by a 32-bit little-endian length.
void SendToViewer(char type, const QByteArray &payload)
{
    if (!state.viewer || state.viewer->state() != QLocalSocket::ConnectedState)
        return;
    QByteArray message(1, type);
    message += payload;
    const quint32 length = quint32(message.size());
    QByteArray frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = char((length >> (8 * i)) & 0xff);
    state.viewer->write(frame + message);
    if (!state.viewer->waitForBytesWritten(5000))
        state.viewer->abort(); // a viewer that does not read is dropped
}

} // namespace

void TraceLine(const QStringList &texts)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = texts.join('\t');
    EnsureFileOpen();
    if (state.fd >= 0)
        WriteAll(state.fd, ToAnsi(FormatLogLine(now, DIALHOST_REVISION, text)));
    if (state.viewer)
        SendToViewer(0, TraceViewerRecord(QCoreApplication::applicationName(), QCoreApplication::applicationPid(),
                                          qint64(gettid()), now, texts));
}

void VerboseLine(const QString &text)
{
    if (Startup().verboseLog)
        TraceLine(text);
}

void PrintInForm(const QString &text)
{
    if (Exiting())
        return;
    TraceLine(text);
    if (state.outputBox)
        state.outputBox(text + "\r\n");
}

void showMsg(const QString &text, bool prompt)
{
    if (!prompt || Exiting())
        return;
    PrintInForm(TimePrefix(QTime::currentTime(), MsClock()) + text);
}

void LogMsg(const QString &text)
{
    TraceLine(text);
    if (Startup().mainFormStarted)
        showMsg(text, true);
    else if (!Exiting())
        TraceLine(TimePrefix(QTime::currentTime(), MsClock()) + text);
}

void WriteConfigLog(const std::vector<std::pair<QString, QString>> &table, const QString &folder)
{
    QStringList lines;
    for (const auto &[key, value] : table)
        lines << key + '=' + value;
    QFile file(folder + "configs.log");
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(ToAnsi(lines.join("\r\n") + "\r\n"));
}

QString GetLogFileFolder(bool softphoneLine)
{
    const QString folder = Startup().aiMode
                               ? RoamingAppData() + (softphoneLine ? "TrellSip/logs/" : "TrellNode/logs/")
                               : ProgramFolder() + "logs/";
    QDir().mkpath(folder);
    return folder;
}

void SetOutputBox(std::function<void(const QString &)> append)
{
    state.outputBox = std::move(append);
}

void OpenLogFile(const QString &path)
{
    CloseFile();
    state.path = path;
    EnsureFileOpen();
}

QString LogFilePath()
{
    return state.path;
}

QString LogFileName(int instanceIndex)
{
    return LogFileNameFor(instanceIndex, QDate::currentDate());
}

void SwitchLogDay(int instanceIndex)
{
    const QString name = LogFileName(instanceIndex);
    if (state.path.isEmpty() || QFileInfo(state.path).fileName() == name)
        return;
    OpenLogFile(QFileInfo(state.path).path() + '/' + name);
}

QString TraceViewerSocketName()
{
    return "dialhost-tracer-" + QString::number(getuid());
}

void StartTraceViewer()
{
    const QString program = ProgramFolder() + "tracer";
    if (!QFileInfo::exists(program))
        ExtractResource("tracer");
    if (!state.viewer)
        state.viewer = new QLocalSocket;
    if (state.viewer->state() == QLocalSocket::ConnectedState)
        return;
    QProcess::startDetached(program, {"--minimized"});
    // The viewer opens its socket a moment after it starts.
    for (int attempt = 0; attempt < 20 && !Exiting(); ++attempt) {
        state.viewer->connectToServer(TraceViewerSocketName());
        if (state.viewer->waitForConnected(100))
            return;
        PumpWait(100);
    }
}

void BringTraceViewerForward()
{
    SendToViewer(1, {});
}
