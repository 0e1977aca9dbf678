// How the service and the recognition test tool end, as real processes: every
// signal that asks a process to end, a lost display, and what a crash may leave
// on disk.
#include "display.h"
#include "httpserver.h"
#include "linkclient.h"
#include "service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

using Service = ServiceProcess;

// The process's core size limit as /proc shows it ("0", "unlimited", a number).
QString CoreLimit(qint64 pid)
{
    QFile limits(QString("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return QString::fromLatin1(line.mid(26)).simplified().section(' ', 0, 0);
    return {};
}

// Ends the test when the service did not end in order: exit code 0, the last
// log line, the marker files gone, the line's number saved.
void ExpectOrderlyEnd(Service &service, QProcess &p, const std::string &what)
{
    ASSERT_TRUE(p.waitForFinished(15000)) << what << ": the service did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << what;
    EXPECT_EQ(p.exitCode(), 0) << what;
    const QString log = service.Log();
    EXPECT_TRUE(log.endsWith("\tstart exit process\r\n")) << what << "\n" << log.toStdString();
    EXPECT_FALSE(log.contains("when system error")) << what;
    EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "running.txt")) << what;
    EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "last_call_id.txt")) << what;
    QSettings store(service.ConfigHome() + "QelviTeleBoxHost/QelviTeleBoxHost.ini", QSettings::IniFormat);
    EXPECT_TRUE(store.contains("Setting/DeviceNumber")) << what;
}

struct SignalCase {
    const char *name;
    int sig;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

class EndingSignals : public testing::TestWithParam<SignalCase> {};

// Signals whose default would end the process at once (leaving running.txt
// behind) or write a core end the service in order, as SIGTERM does.
TEST_P(EndingSignals, EndTheServiceInOrder)
{
    Service service;
    service.SetTimeScale(0.1);
    service.WriteFile("running.txt");
    service.WriteFile("last_call_id.txt");
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    kill(pid_t(p.processId()), GetParam().sig);
    ExpectOrderlyEnd(service, p, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignals,
                         testing::Values(SignalCase{"SIGQUIT", SIGQUIT}, SignalCase{"SIGUSR1", SIGUSR1},
                                         SignalCase{"SIGUSR2", SIGUSR2}, SignalCase{"SIGALRM", SIGALRM},
                                         SignalCase{"SIGVTALRM", SIGVTALRM}, SignalCase{"SIGPROF", SIGPROF},
                                         SignalCase{"SIGIO", SIGIO}, SignalCase{"SIGPWR", SIGPWR},
                                         SignalCase{"SIGXCPU", SIGXCPU}, SignalCase{"SIGRTMIN", SIGRTMIN},
                                         SignalCase{"SIGRTMAX", SIGRTMAX}),
                         [](const auto &info) { return std::string(info.param.name); });

// A broken pipe or a file grown past its limit makes the write fail; the
// service runs on and serves its client.
TEST(EndingSignalsNot, BrokenPipeAndFileLimitLeaveTheServiceRunning)
{
    Service service;
    service.SetTimeScale(0.1);
    const int port = FreeLoopbackPort();
    QProcess &p = service.Start({"--l=" + QString::number(port)});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    for (int sig : {SIGPIPE, SIGXFSZ})
        kill(pid_t(p.processId()), sig);
    LinkClient client;
    ASSERT_TRUE(client.Connect(port)) << service.Log().toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    client.Close();
    ASSERT_TRUE(service.Stop(p));
    EXPECT_EQ(p.exitCode(), 0);
}

// The ignored signals stay ignored nowhere: a program the service starts gets
// the default actions (a handler does not outlive exec, an ignored signal would).
TEST(EndingSignalsNot, ProgramsTheServiceStartsGetTheDefaultActions)
{
    Service service;
    service.SetTimeScale(0.1);
    service.WriteFile("debug.txt"); // starts the trace viewer
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    qint64 viewer = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + entry + "/stat");
            if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains("(tracer)")
                && QFile::symLinkTarget("/proc/" + entry + "/exe").startsWith(service.ProgramFolder())) {
                viewer = entry.toLongLong();
                return true;
            }
        }
        return false;
    })) << "the trace viewer did not start";
    const auto stopViewer = qScopeGuard([viewer] { kill(pid_t(viewer), SIGKILL); }); // it outlives the service
    QFile status(QString("/proc/%1/status").arg(viewer));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:")) {
            EXPECT_EQ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGPIPE - 1)) & 1, 0u) << line.constData();
        }
    ASSERT_TRUE(service.Stop(p));
}

// A signal that writes a core by default and that the service leaves alone.
constexpr int kCoreSignal = SIGSYS;

QStringList CoreFiles(const QString &folder) { return QDir(folder).entryList({"core", "core.*"}, QDir::Files); }

// Core files are written where the kernel puts them; these tests read them in
// the working folder, where a core pattern of a plain name puts them.
bool CoresGoToTheWorkingFolder()
{
    QFile pattern("/proc/sys/kernel/core_pattern");
    if (!pattern.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = pattern.readAll().trimmed();
    return text.startsWith("core") && !text.contains('/') && !text.contains('%');
}

// The service's memory holds its secrets: it writes no core, even when its
// limit is raised from outside, unless config.ini turns cores on for debugging.
TEST(CoreFiles, WrittenOnlyWhenTheSettingAllowsThem)
{
    if (!CoresGoToTheWorkingFolder())
        GTEST_SKIP() << "the kernel writes core files elsewhere than the working folder (core_pattern)";
    for (const bool allowed : {false, true}) {
        Service service;
        QTemporaryDir folder;
        service.SetWorkingFolder(folder.path());
        if (allowed)
            service.WriteFile("config.ini", "allowCoreDump=1\r\n");
        // The service starts with as large a limit as this process may give it.
        rlimit own{};
        getrlimit(RLIMIT_CORE, &own);
        const rlimit raised{own.rlim_max, own.rlim_max};
        setrlimit(RLIMIT_CORE, &raised);
        const int port = FreeLoopbackPort();
        QProcess &p = service.Start({"--l=" + QString::number(port)});
        setrlimit(RLIMIT_CORE, &own);
        const pid_t pid = pid_t(p.processId());
        LinkClient client;
        ASSERT_TRUE(client.Connect(port));
        client.Request("checkDevice"); // applies config.ini
        ASSERT_TRUE(service.WaitForLog("Leave ApplyConfig")) << service.Log().toStdString();
        if (allowed) {
            ASSERT_TRUE(service.WaitForLog("已允许写入内存转储文件")) << service.Log().toStdString();
            EXPECT_NE(CoreLimit(pid), "0");
        } else {
            EXPECT_EQ(CoreLimit(pid), "0");
            // Raised from outside, the limit alone would let a core be written.
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            if (prlimit(pid, RLIMIT_CORE, &unlimited, nullptr) != 0)
                GTEST_SKIP() << "the service's limit cannot be raised here: " << strerror(errno);
        }
        if (CoreLimit(pid) == "0")
            GTEST_SKIP() << "this process may give no core limit above 0";
        kill(pid, kCoreSignal);
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(CoreFiles(folder.path()).size(), allowed ? 1 : 0) << (allowed ? "allowed" : "not allowed");
        EXPECT_TRUE(CoreFiles(service.ProgramFolder()).isEmpty());
    }
}

// The session ends with the X server: the service ends as on any other request
// of the system, in order.
TEST(LostDisplay, EndsTheServiceInOrder)
{
    Display display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    Service service;
    service.SetTimeScale(0.1);
    service.WriteFile("running.txt");
    service.WriteFile("last_call_id.txt");
    QProcess &p = service.Start({"--c=show"}, display.name);
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    ASSERT_TRUE(WaitUntil([&] { return !display.VisibleTitles("Pimlo").isEmpty(); }, 15000));
    display.Kill();
    ExpectOrderlyEnd(service, p, "display lost");
    EXPECT_TRUE(service.Log().contains("display connection lost: The X11 connection broke"));
}

// The clipboard pickup is on when the display goes: the client hears that it
// stopped, and the service waits for the client's answer as at any other end.
TEST(LostDisplay, TellsTheClientThePickupStopped)
{
    Display display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    HttpServer client(200);
    Service service;
    service.SetTimeScale(0.5); // the request's 2 s limit still lasts 1 s
    QProcess &p = service.Start({"--p=" + QString::number(client.Port())}, display.name);
    ASSERT_TRUE(service.WaitForLog("已开启剪贴板监控"));
    ASSERT_TRUE(client.WaitFor(1)); // the port announcement
    display.Kill();
    ASSERT_TRUE(p.waitForFinished(15000)) << "the service did not end";
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(service.Log().endsWith("\tstart exit process\r\n")) << service.Log().toStdString();
    ASSERT_EQ(client.Requests().size(), 2u) << service.Log().toStdString();
    EXPECT_EQ(client.Requests().back().body, "act=call&data={clipboard:false}");
    EXPECT_FALSE(service.Log().contains("通知协商端口失败")) << service.Log().toStdString();
}

enum class Ending { Signal, LostDisplay, WindowManagerClose };

struct ToolCase {
    const char *name;
    Ending ending;
    int sig = 0;
    bool duringStartUp = false; // at the first moment a handler is in place, else once the window shows
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class TestToolEnding : public testing::TestWithParam<ToolCase> {};

// The recognition test window ends on the system's request as the service does,
// and when the window manager closes it: at once, with code 0, never through the
// crash path.
TEST_P(TestToolEnding, EndsTheWindowInOrder)
{
    const Ending ending = GetParam().ending;
    Display display(ending == Ending::WindowManagerClose);
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    if (ending == Ending::WindowManagerClose && !display.managed)
        GTEST_SKIP() << "no window manager (openbox, tools/install-deps.sh --test)";
    Service service;
    QProcess &p = service.Start({"--asrtest=true"}, display.name);
    const pid_t pid = pid_t(p.processId());
    const int sig = GetParam().sig;
    if (GetParam().duringStartUp) {
        ASSERT_TRUE(WaitUntil([&] { return CatchesSignal(pid, sig); }, 15000, 1));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return !display.VisibleTitles("Marlo").isEmpty(); }, 15000));
    }
    if (ending == Ending::Signal)
        kill(pid, sig);
    else if (ending == Ending::LostDisplay)
        display.Kill();
    else // asked again while the window stays: the window manager may not have taken it yet
        WaitUntil([&] {
            display.CloseByWindowManager(display.WindowId("Marlo"));
            return p.waitForFinished(1000);
        });
    ASSERT_TRUE(p.state() == QProcess::NotRunning || p.waitForFinished(15000)) << "the test window did not end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(service.Log().contains("when system error")) << service.Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, TestToolEnding,
                         testing::Values(ToolCase{"SigtermDuringStartUp", Ending::Signal, SIGTERM, true},
                                         ToolCase{"SigintDuringStartUp", Ending::Signal, SIGINT, true},
                                         ToolCase{"SighupDuringStartUp", Ending::Signal, SIGHUP, true},
                                         ToolCase{"Sigterm", Ending::Signal, SIGTERM},
                                         ToolCase{"Sigint", Ending::Signal, SIGINT},
                                         ToolCase{"Sighup", Ending::Signal, SIGHUP},
                                         ToolCase{"Sigquit", Ending::Signal, SIGQUIT},
                                         ToolCase{"LostDisplay", Ending::LostDisplay},
                                         ToolCase{"ClosedByTheWindowManager", Ending::WindowManagerClose}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
