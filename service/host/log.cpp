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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <sys/mman.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

struct LogState {
    QString path;
    int fd = -1;
    std::function<void(const QString &)> outputBox;
    QLocalSocket *viewer = nullptr;
} state;

// ---- the log file writer
//
// TraceLine formats its line on the caller's thread and copies the bytes into a ring;
// a writer thread writes what the ring holds in batches (at most kBatchMs after the
// first line of a batch), so no caller waits for the disk. Lines keep the order they
// were put in. The ring is flushed on exit, when the trace viewer is started or
// brought forward, and by the crash handler (WriteRingFromSignal: only write(2) on
// data that is always consistent). A full ring makes the caller wait for room: a line
// is never dropped.
constexpr size_t kRingSize = size_t(1) << 20;
constexpr int kBatchMs = 20;
constexpr size_t kPage = 4096;
alignas(kPage) char ring[kRingSize]; // pages are touched as lines go in, and given back once written out
std::atomic<uint64_t> ringIn{0};  // bytes put in, ever
std::atomic<uint64_t> ringOut{0}; // bytes written out, ever
std::atomic<int> ringFd{-1};      // the file the ring goes to
std::mutex ringMutex;             // producers, and the writer's wake-up state
std::condition_variable ringWake; // writer: a batch began, or a flush is asked
std::condition_variable ringRoom; // producers and flushers: bytes went out
bool flushAsked = false;
bool writerStop = false;
std::thread writer;

// Writes the bytes from..to of the ring (total counts) to fd; false when the file
// takes nothing more.
bool WriteRing(int fd, uint64_t from, uint64_t to)
{
    while (from < to) {
        const size_t at = size_t(from % kRingSize);
        const size_t chunk = size_t(std::min<uint64_t>(to - from, kRingSize - at));
        const ssize_t n = write(fd, ring + at, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += uint64_t(n);
    }
    return true;
}

// Gives the pages of the ring that hold only written-out bytes back to the system, so
// that the ring's resident size follows what waits in it, not what ever went through
// it. Absolute byte counts: released is where the pages not yet given back begin.
// Runs under ringMutex, so no line is being copied in meanwhile.
void ReleaseWrittenPages(uint64_t &released)
{
    const uint64_t out = ringOut.load(), in = ringIn.load();
    // A page whose next turn already holds unwritten bytes (the ring wrapped onto it) stays.
    const uint64_t reused = in > kRingSize ? (in - kRingSize + kPage - 1) / kPage * kPage : 0;
    uint64_t from = std::max(released, reused);
    const uint64_t to = out / kPage * kPage;
    while (from < to) {
        const size_t at = size_t(from % kRingSize);
        const size_t length = size_t(std::min<uint64_t>(to - from, kRingSize - at));
        madvise(ring + at, length, MADV_DONTNEED);
        from += length;
    }
    released = std::max(released, to);
}

void WriterLoop()
{
    sigset_t all; // signals sent to the process are handled by the other threads
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(ringMutex);
    uint64_t released = ringOut.load() / kPage * kPage;
    for (;;) {
        ringWake.wait(lock, [] { return writerStop || flushAsked || ringIn.load() != ringOut.load(); });
        if (!flushAsked && !writerStop) // let the batch gather, unless someone waits for it
            ringWake.wait_for(lock, std::chrono::milliseconds(kBatchMs), [] { return writerStop || flushAsked; });
        flushAsked = false;
        const uint64_t from = ringOut.load(), to = ringIn.load();
        const int fd = ringFd.load();
        lock.unlock();
        if (fd >= 0)
            WriteRing(fd, from, to); // a failing file loses the lines; logging never fails its caller
        lock.lock();
        ringOut.store(to);
        ReleaseWrittenPages(released);
        ringRoom.notify_all();
        if (writerStop && ringIn.load() == ringOut.load())
            return;
    }
}

void StopWriter()
{
    {
        std::lock_guard lock(ringMutex);
        writerStop = true;
    }
    ringWake.notify_one();
    if (writer.joinable())
        writer.join();
}

// Async-signal-safe: the crash handler writes what the writer has not yet written.
// A batch the writer is writing at that moment may appear twice; nothing is lost.
void WriteRingFromSignal()
{
    const int fd = ringFd.load();
    if (fd >= 0)
        WriteRing(fd, ringOut.load(), ringIn.load());
}

void StartWriter()
{
    if (writer.joinable())
        return;
    writer = std::thread(WriterLoop);
    std::atexit(StopWriter); // exit() and the end of main flush the ring
    SetCrashFlush(WriteRingFromSignal);
}

void PutLine(const QByteArray &bytes)
{
    std::unique_lock lock(ringMutex);
    if (writerStop) { // the process is ending: straight to the file
        const int fd = ringFd.load();
        for (qsizetype done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        return;
    }
    StartWriter();
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        ringRoom.wait(lock, [] { return ringIn.load() - ringOut.load() < kRingSize; });
        const uint64_t in = ringIn.load();
        const size_t at = size_t(in % kRingSize);
        const size_t chunk = std::min({left, kRingSize - at, size_t(kRingSize - (in - ringOut.load()))});
        std::memcpy(ring + at, data, chunk);
        ringIn.store(in + chunk);
        data += chunk;
        left -= chunk;
        if (ringIn.load() - ringOut.load() == kRingSize)
            flushAsked = true; // a full ring is emptied now
        if (in == ringOut.load() || flushAsked)
            ringWake.notify_one(); // a new batch begins, or a full ring waits
    }
}

// Waits until every line put in so far is in the file.
void FlushRing()
{
    std::unique_lock lock(ringMutex);
    if (!writer.joinable())
        return;
    const uint64_t target = ringIn.load();
    flushAsked = true;
    ringWake.notify_one();
    ringRoom.wait(lock, [target] { return ringOut.load() >= target; });
}

void CloseFile()
{
    FlushRing();
    if (state.fd >= 0)
        close(state.fd);
    state.fd = -1;
    ringFd.store(-1);
    SetCrashLog(-1, DIALHOST_REVISION);
}

void EnsureFileOpen()
{
    if (state.fd >= 0 || state.path.isEmpty())
        return;
    state.fd = open(QFile::encodeName(state.path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                    0644);
    ringFd.store(state.fd);
    SetCrashLog(state.fd, DIALHOST_REVISION);
}

// The "date time <tab> revision <tab>" start of the lines of one second, made once:
// the local time conversion looks at the time zone file on every call.
QByteArray LinePrefix(qint64 second)
{
    thread_local qint64 cached = -1;
    thread_local QByteArray prefix;
    if (second != cached) {
        cached = second;
        prefix = ToAnsi(FormatLogLine(QDateTime::fromSecsSinceEpoch(second), DIALHOST_REVISION, QString()).chopped(2));
    }
    return prefix;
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

void TraceLine(const QStringList &whole)
{
    QStringList texts = whole; // shared: copied only when a text is to be shortened
    for (qsizetype i = 0; i < whole.size(); ++i)
        if (whole[i].size() > kMaxLoggedChars)
            texts[i] = ShortenedForLog(whole[i]);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    EnsureFileOpen();
    if (state.fd >= 0)
        PutLine(LinePrefix(now.tv_sec) + ToAnsi(texts.join('\t')) + "\r\n");
    if (state.viewer)
        SendToViewer(0, TraceViewerRecord(QCoreApplication::applicationName(), QCoreApplication::applicationPid(),
                                          qint64(gettid()), QDateTime::currentDateTime(), texts));
}

void FlushLog()
{
    FlushRing();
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
                               : DataFolder() + "logs/";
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
    FlushRing(); // what the viewer may open is complete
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
    FlushRing();
    SendToViewer(1, {});
}
