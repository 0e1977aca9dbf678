#include "process.h"

#include "folders.h"
#include "log.h"
#include "pumpwait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

bool AcquireSingleInstance()
{
    // The hash turns the folder path into a fixed-length name without slashes, so copies in
    // different folders get different locks.
    const QByteArray key =
        QCryptographicHash::hash(ProgramFolder().toUtf8() + "dialhost", QCryptographicHash::Md5).toHex();
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    const QByteArray folder = runtime && *runtime == '/' ? QByteArray(runtime)
                                                         : QByteArray("/tmp");
    const QByteArray path = folder + "/dialhost-" + QByteArray::number(getuid()) + "-" + key + ".lock";
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the lock after this process ends.
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock can be had: run rather than refuse service
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true; // the descriptor stays open: the kernel drops the lock when we end
}

void KeepFilesPrivate()
{
    ::umask(077);
}

void SetIdlePriority()
{
    setpriority(PRIO_PROCESS, 0, 19);
}

void SetPreciseTimers()
{
    prctl(PR_SET_TIMERSLACK, 1UL); // 0 would mean the default again
}

// ---- crash handling: everything below runs in a signal handler and uses only
// async-signal-safe calls on data prepared beforehand.

namespace {

volatile sig_atomic_t crashLogFd = -1;
int crashRevision = 0;
long utcOffsetSeconds = 0;
void (*crashHangup)() = nullptr;
void (*crashFlush)() = nullptr;
bool crashInstalled = false;
// A stack overflow leaves no room on the normal stack, so the handler needs one of its own.
char altStack[64 * 1024];

// Writes value in decimal with leading zeros up to width and moves out past it: 7 with width 2
// gives "07". The digits arise last first, hence the second loop. Expects a value that is not
// negative.
void AppendNumber(char *&out, long value, int width)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0)
        *out++ = digits[--n];
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
void CivilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
    // Counts from 1 March of year 0, so that a leap day ends its year. Day 0 gives era 4, yoe 369,
    // doy 306 and mp 10, hence d 1, m 1 and, after the January and February correction, y 1970.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = long(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Ends with the code a shell gives a process that signal killed (139 for
// SIGSEGV): a supervisor that restarts on failure sees the crash as one, while
// every orderly end keeps code 0.
void CrashHandler(int sig)
{
    if (crashHangup)
        crashHangup();
    if (crashFlush)
        crashFlush();
    if (crashLogFd >= 0) {
        char line[128];
        char *out = line;
        const long local = long(time(nullptr)) + utcOffsetSeconds;
        long days = local / 86400;
        long secs = local % 86400;
        if (secs < 0) {
            secs += 86400;
            days -= 1;
        }
        long y;
        unsigned m, d;
        CivilFromDays(days, y, m, d);
        AppendNumber(out, y, 4);
        AppendNumber(out, m, 2);
        AppendNumber(out, d, 2);
        *out++ = ' ';
        AppendNumber(out, secs / 3600, 2);
        AppendNumber(out, secs / 60 % 60, 2);
        AppendNumber(out, secs % 60, 2);
        *out++ = '\t';
        AppendNumber(out, crashRevision, 1);
        *out++ = '\t';
        const char text[] = "start exit process when system error\r\n";
        memcpy(out, text, sizeof text - 1);
        out += sizeof text - 1;
        [[maybe_unused]] ssize_t written = write(crashLogFd, line, size_t(out - line));
    }
    _exit(128 + sig);
}

long LocalUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_gmtoff;
}

} // namespace

void InstallCrashHandler()
{
    if (crashInstalled)
        return;
    crashInstalled = true;
    utcOffsetSeconds = LocalUtcOffset();
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_handler = CrashHandler;
    // SA_RESETHAND restores the default action on entry, so a repeat of the same signal does not
    // run the handler again. The alternate stack set above belongs to the calling thread only.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &action, nullptr);
}

void SetCrashHangup(void (*hangup)())
{
    crashHangup = hangup;
}

void SetCrashFlush(void (*flush)())
{
    crashFlush = flush;
}

void SetCrashLog(int fd, int revision)
{
    crashRevision = revision;
    utcOffsetSeconds = LocalUtcOffset();
    // Set last, since a descriptor of 0 or more is what makes the handler write its line.
    crashLogFd = fd;
}

// ---- stop signals, delivered to the event loop through a pipe. The handler is
// installed first thing at start; a signal that comes before the event loop
// watches the pipe waits in it.

namespace {
int stopPipe[2] = {-1, -1};

void StopSignalHandler(int)
{
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(stopPipe[1], &byte, 1);
}

// A handler, not SIG_IGN: an ignored signal stays ignored in the programs we start.
void WriteFailsInstead(int) {}

void Catch(int sig, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}
} // namespace

void CatchStopSignals()
{
    if (stopPipe[0] >= 0 || pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                    SIGSTKFLT, SIGXCPU})
        Catch(sig, StopSignalHandler);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        Catch(sig, StopSignalHandler);
    for (int sig : {SIGPIPE, SIGXFSZ})
        Catch(sig, WriteFailsInstead);
}

void WatchStopSignals(std::function<void()> onStop)
{
    CatchStopSignals();
    if (stopPipe[0] < 0)
        return;
    auto *notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, onStop] {
        char buffer[16];
        // Empties the pipe; being non-blocking, it ends the loop with an error once nothing is
        // left.
        while (read(stopPipe[0], buffer, sizeof buffer) > 0) {
        }
        notifier->setEnabled(false); // one stop is enough
        onStop();
    });
}

// ---- the window system's connection: the platform warns, then ends the process
// with code 1; the warning is the last moment to end it in order.

namespace {
QtMessageHandler previousMessageHandler = nullptr;
std::function<void()> onDisplayLost;

void DisplayLossFilter(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (previousMessageHandler)
        previousMessageHandler(type, context, text);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    const QCoreApplication *app = QCoreApplication::instance();
    if (type != QtWarningMsg || !text.startsWith("The X11 connection broke") || !app
        || QThread::currentThread() != app->thread() || !onDisplayLost)
        return;
    SetEventLoopLost();
    TraceLine("display connection lost: " + text);
    onDisplayLost();
}
} // namespace

void WatchDisplayLoss(std::function<void()> onLost)
{
    onDisplayLost = std::move(onLost);
    if (!previousMessageHandler)
        previousMessageHandler = qInstallMessageHandler(DisplayLossFilter);
}

// ---- core files

namespace {
rlimit startCoreLimit{};
bool startCoreLimitKept = false;
} // namespace

void ForbidCoreDumps()
{
    if (!startCoreLimitKept && getrlimit(RLIMIT_CORE, &startCoreLimit) == 0)
        startCoreLimitKept = true;
    const rlimit none{0, startCoreLimitKept ? startCoreLimit.rlim_max : 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0);
}

void AllowCoreDumps(bool allow)
{
    if (!allow) {
        ForbidCoreDumps();
        return;
    }
    if (startCoreLimitKept)
        setrlimit(RLIMIT_CORE, &startCoreLimit);
    prctl(PR_SET_DUMPABLE, 1);
}
