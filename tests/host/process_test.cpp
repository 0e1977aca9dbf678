// The service as a user meets it: a real process in its own program folder.
#include "codepage.h"
#include "display.h"
#include "linkclient.h"
#include "service.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Service = ServiceProcess;

// Reads the start-up lines of a running service and checks their layout, their content and the
// encoding on disk.
TEST(ServiceProcess, LogFileNameAndStartLines)
{
    Service service;
    QProcess &p = service.Start({"--i=AABBCCDDEEFF-3"});
    // The 3 is the instance number from the option and selects the log file. The wait has to come
    // first, because another process writes the lines.
    ASSERT_TRUE(service.WaitForLog("server is starting", 3));
    const QString log = service.Log(3);
    const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
    EXPECT_TRUE(log.endsWith("\r\n"));
    // "yyyyMMdd hhmmss", tab, revision, tab, text.
    EXPECT_TRUE(QRegularExpression("^\\d{8} \\d{6}\\t\\d+\\t").match(lines.value(0)).hasMatch()) << lines.value(0).toStdString();
    EXPECT_TRUE(log.contains("\t程序版本:\tdialhost\t"));
    EXPECT_TRUE(log.contains("\t配置的设备的Mac地址:AABBCCDDEEFF, 端口:3\r\n"));
    EXPECT_TRUE(log.contains("\t日志保存路径:" + service.LogName(3) + "\r\n"));
    // The text on disk is in the code page.
    QFile raw(service.LogName(3));
    // Log() gives decoded text, so the encoding can be checked only on the raw bytes.
    raw.open(QIODevice::ReadOnly);
    EXPECT_TRUE(raw.readAll().contains(ToAnsi("日志保存路径:")));
    EXPECT_EQ(p.state(), QProcess::Running);
}

// The second copy is given another instance number, so any line it logged would go to a file of
// its own and be noticed.
TEST(ServiceProcess, SecondCopyEndsAtOnceAndFirstRunsOn)
{
    Service service;
    QProcess &first = service.Start({});
    // The first copy has to be up before the second starts; otherwise either one could win.
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    QProcess &second = service.Start({"--i=5"});
    ASSERT_TRUE(second.waitForFinished(15000));
    // Giving way to the running copy is a normal end, not an error.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(service.LogName(5))); // it wrote nothing
    EXPECT_EQ(first.state(), QProcess::Running);
}

// Plants the files of a run that ended badly, checks that the start reports the cleanup, then
// stops the service and checks that nothing is left for the next start to report.
TEST(ServiceProcess, StopSignalIsAnOrderlyExit)
{
    Service service;
    // These two files stand for the residue of an earlier run and must exist before the start.
    service.WriteFile("running.txt");
    service.WriteFile("last_call_id.txt");
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    EXPECT_TRUE(QRegularExpression("\\t\\d\\d:\\d\\d:\\d\\d:\\d{1,3} 上次服务进程非自然退出，已清理残留\\r\\n")
                    .match(service.Log())
                    .hasMatch());
    kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    // NormalExit means the process ended by itself; a process killed by the signal would be
    // reported as CrashExit.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(service.Log().contains("\tstart exit process\r\n"));
    EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "running.txt"));
    EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "last_call_id.txt"));
    // Once the process is gone, its settings must be on disk, so they are read straight from the
    // INI file under this test's configuration folder.
    QSettings store(service.ConfigHome() + "QelviTeleBoxHost/QelviTeleBoxHost.ini", QSettings::IniFormat);
    EXPECT_TRUE(store.contains("Setting/DeviceNumber"));

    // The next start finds no residue.
    QProcess &again = service.Start({"--i=1"});
    // Instance 1 has its own log, so the search below cannot hit the cleanup message of the first
    // run.
    ASSERT_TRUE(service.WaitForLog("server is starting", 1));
    EXPECT_FALSE(service.Log(1).contains("上次服务进程非自然退出"));
    again.kill();
}

// A stop signal at the first moment the service can catch one, long before its
// event loop runs, ends it in order as a later one does; several runs, as the
// moment falls a little differently each time.
TEST(ServiceProcess, StopSignalDuringStartUpIsAnOrderlyExit)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (int run = 0; run < 3; ++run) {
            Service service;
            service.WriteFile("running.txt");
            QProcess &p = service.Start({});
            // The handler's moment, or the end of a service that never got there; the
            // minute is for a machine so loaded that the start takes that long.
            const bool caught = WaitUntil([&] { return CatchesSignal(p.processId(), sig) || p.waitForFinished(0); },
                                          60000, 1);
            ASSERT_EQ(p.state(), QProcess::Running)
                << "signal " << sig << " run " << run << ": the service ended before it caught one, exit code "
                << p.exitCode() << ", " << p.errorString().toStdString() << "\n" << service.Log().toStdString();
            ASSERT_TRUE(caught) << "signal " << sig << " run " << run << ": no handler after 60 s";
            kill(pid_t(p.processId()), sig);
            ASSERT_TRUE(p.waitForFinished(15000)) << "signal " << sig << " run " << run << " was lost";
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_TRUE(service.Log().endsWith("\tstart exit process\r\n")) << service.Log().toStdString();
            EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "running.txt"));
        }
    }
}

class Crash : public testing::TestWithParam<int> {};

// A processor fault or an abort ends the service with the code a shell gives a
// process that signal killed (a supervisor restarts on failure), after its log line.
TEST_P(Crash, EndsWithTheSignalsShellCodeAndALogLine)
{
    Service service;
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    kill(pid_t(p.processId()), GetParam());
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + GetParam());
    EXPECT_TRUE(QRegularExpression("\\d{8} \\d{6}\\t\\d+\\tstart exit process when system error\\r\\n")
                    .match(service.Log())
                    .hasMatch());
}

INSTANTIATE_TEST_SUITE_P(Signals, Crash, testing::Values(SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

// Without a desktop session's runtime folder the service makes its own, owner-only,
// says nothing about it, and its one-copy lock works there.
TEST(ServiceProcess, RuntimeFolderChosenQuietlyWithoutASession)
{
    Service service;
    // Both this and the next call must precede Start, since a process gets its environment and
    // output channels when it is launched.
    service.SetEnvironment("XDG_RUNTIME_DIR");
    service.CollectErrorOutput();
    QProcess &first = service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    // The folder name ends with the user id, which keeps the folders of different users apart.
    const QString runtime = QFileInfo(service.ProgramFolder() + "../runtime/runtime-" + QString::number(getuid()))
                                .absoluteFilePath();
    struct stat st{};
    // lstat does not follow links, so a symbolic link to a folder would fail the check below.
    ASSERT_EQ(lstat(QFile::encodeName(runtime).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask strips the file type bits and leaves the permissions: full access for the owner,
    // none for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(QDir(runtime).entryList({"dialhost-*.lock"}, QDir::Files).isEmpty());
    QProcess &second = service.Start({"--i=5"});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_FALSE(QFile::exists(service.LogName(5))) << "the second copy ran";
    // The first copy is stopped before its error output is read, so that messages from its exit
    // are included too.
    EXPECT_TRUE(service.Stop(first));
    EXPECT_EQ(service.ErrorOutput(), "");
}

TEST(ServiceProcess, SavePathAndBadOptions)
{
    Service service;
    // The quoted path arrives as two arguments split at the blank. The part after the blank is
    // lost and a slash is added, which gives /srv/agent/ in the log.
    QProcess &p = service.Start({"--savepath=\"/srv/agent", "records\"", "--l=abc", "--ai=maybe"});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    const QString log = service.Log();
    EXPECT_TRUE(log.contains("\t本地配置保存目录:/srv/agent/\r\n"));
    EXPECT_TRUE(log.contains("命令行参数无效，已忽略: --l=abc\r\n"));
    EXPECT_TRUE(log.contains("命令行参数无效，已忽略: --ai=maybe\r\n"));
    // Bad options cost one log line each and do not stop the service.
    EXPECT_EQ(p.state(), QProcess::Running);
}

TEST(ServiceProcess, RecordsFolderIsCreated)
{
    Service service;
    service.Start({});
    ASSERT_TRUE(service.WaitForLog("server is starting"));
    EXPECT_TRUE(QDir(service.DataHome() + "Calvex/Records").exists());
}

TEST(ServiceProcess, VerboseLinesFollowSipLoggingUnlessBothAreOff)
{
    struct Case {
        QStringList arguments;
        bool verbose;
    } cases[] = {{{"--verbose=false"}, true}, {{"--logsip=false", "--verbose=false"}, false}};
    for (const Case &c : cases) {
        Service service;
        const int port = FreeLoopbackPort();
        service.Start(QStringList{"--l=" + QString::number(port)} + c.arguments);
        LinkClient client;
        ASSERT_TRUE(client.Connect(port));
        const int id = client.Request("hide");
        ASSERT_GE(client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0);
        // Lines reach the file in the order they were traced: once the line of the
        // client's leave is there, a verbose line of its request would be too.
        const auto leaves = [&] { return service.Log().count(" 已断开连接!"); }; // a connect retried at start leaves one too
        const qsizetype before = leaves();
        client.Close();
        ASSERT_TRUE(WaitUntil([&] { return leaves() > before; })) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(service.Log().contains("Enter ProcessMessage"), c.verbose) << c.arguments.join(' ').toStdString();
    }
}

// The SIP component is written out from the service's own copy when missing or
// older than 1.0.0.55, and kept when new enough.
TEST(SideFiles, SipComponentRefreshedByVersion)
{
    struct Case {
        const char *name;
        QByteArray present; // empty: no file
        bool replaced;
    } cases[] = {
        {"missing", {}, true},
        {"older", "junk DHVERSION:1.0.0.54 junk", true},
        {"unreadable version", "no version here", true},
        {"new enough", "junk DHVERSION:1.0.0.55 junk", false},
    };
    for (const Case &c : cases) {
        Service service;
        if (!c.present.isEmpty())
            service.WriteFile("libsipagent.so", c.present);
        service.Start({});
        ASSERT_TRUE(service.WaitForLog("starting server")) << c.name;
        QFile library(service.ProgramFolder() + "libsipagent.so");
        ASSERT_TRUE(library.open(QIODevice::ReadOnly)) << c.name;
        const QByteArray bytes = library.readAll();
        EXPECT_EQ(bytes.startsWith("\x7f" "ELF"), c.replaced) << c.name;
        if (c.replaced) {
            EXPECT_TRUE(bytes.contains("DHVERSION:" DIALHOST_VERSION)) << c.name;
        }
    }
}

// When one of the two is missing from the program folder, each file driver/ holds
// replaces the program folder's copy; one that driver/ lacks is left alone.
TEST(SideFiles, VoiceBoxLibrariesCopiedFromTheDriverFolder)
{
    // The last two columns give the contents expected afterwards. In the second case the box
    // library is missing and driver/ holds only that one, so "box" is copied in while "old bridge"
    // stays.
    struct Case {
        const char *name;
        QByteArray driverBox, driverBridge, box, bridge; // empty: no file
        QByteArray boxAfter, bridgeAfter;
    } cases[] = {
        {"both in driver/", "box", "bridge", {}, "old bridge", "box", "bridge"},
        {"driver/ lacks the companion", "box", {}, {}, "old bridge", "box", "old bridge"},
        {"driver/ lacks the box library", {}, "bridge", "old box", {}, "old box", "bridge"},
        {"both present: nothing copied", "box", "bridge", "old box", "old bridge", "old box", "old bridge"},
    };
    for (const Case &c : cases) {
        Service service;
        QDir().mkpath(service.ProgramFolder() + "driver");
        // Empty content means that the file is left out, so a case cannot describe a file of zero
        // length.
        const auto put = [&](const QString &name, const QByteArray &content) {
            if (!content.isEmpty())
                service.WriteFile(name, content);
        };
        put("driver/libqnviccub.so", c.driverBox);
        put("driver/libbridge.so", c.driverBridge);
        put("libqnviccub.so", c.box);
        put("libbridge.so", c.bridge);
        service.Start({});
        ASSERT_TRUE(service.WaitForLog("starting server")) << c.name;
        // A missing file reads as empty, so the comparison fails with a clear message instead of
        // ending the test.
        const auto read = [&](const QString &name) {
            QFile file(service.ProgramFolder() + name);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        EXPECT_EQ(read("libqnviccub.so"), c.boxAfter) << c.name;
        EXPECT_EQ(read("libbridge.so"), c.bridgeAfter) << c.name;
        // The pattern matches names that go on after ".so.", such as a temporary copy that was not
        // renamed or removed.
        const QStringList leftovers = QDir(service.ProgramFolder()).entryList({"lib*.so.*"}, QDir::Files);
        EXPECT_TRUE(leftovers.isEmpty()) << c.name << ": " << leftovers.join(' ').toStdString();
    }
}

// In this mode the process ends without a signal, and the log line that other tests wait for when
// the server starts must not appear.
TEST(ServiceProcess, RecognitionTestModeOpensNoLinkAndEnds)
{
    Service service;
    QProcess &p = service.Start({"--asrtest=true", "/tmp/a.wav"});
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(service.Log().contains("asr test mode"));
    EXPECT_FALSE(service.Log().contains("starting server"));
}

TEST(ServiceWindow, ShownOnlyWhenAskedFor)
{
    // One display serves all cases and is declared outside the loop, so it outlives each service
    // that draws on it.
    Display display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    // The request is matched exactly: "show" opens the window, "Show" does not. A show.txt in the
    // program folder does the same as the option.
    struct Case {
        QStringList arguments;
        const char *marker;
        bool shown;
    } cases[] = {
        {{"--c=show"}, nullptr, true},
        {{"--c=Show"}, nullptr, false},
        {{"show"}, nullptr, true},
        {{}, "show.txt", true},
    };
    for (const Case &c : cases) {
        Service service;
        if (c.marker)
            service.WriteFile(c.marker);
        // The display name is passed on so that the window opens on the test's own display.
        service.Start(c.arguments, display.name);
        ASSERT_TRUE(service.WaitForLog("server is starting"));
        // A window shows within moments; one that should not gets as long to appear.
        EXPECT_EQ(WaitUntil([&] { return !display.VisibleTitles("Pimlo").isEmpty(); }, c.shown ? 5000 : 300), c.shown)
            << c.arguments.join(' ').toStdString();
        const QStringList titles = display.VisibleTitles("Pimlo");
        if (c.shown) {
            // value(0) gives an empty string when the list is empty, so a vanished window fails
            // the comparison instead of crashing the test.
            EXPECT_EQ(titles.value(0), "Pimlo服务-版本:" + QString::number(DIALHOST_REVISION));
        }
    }
}

// The libraries and files a process maps, one name a line.
QString Mappings(qint64 pid)
{
    QFile maps(QString("/proc/%1/maps").arg(pid));
    maps.open(QIODevice::ReadOnly);
    return QString::fromLatin1(maps.readAll());
}

// Without a display the service runs on a core application: the widgets, the
// graphics libraries and the desktop module stay out of the process; with one,
// the module is loaded from the program's own copy and the window shows.
TEST(ServiceProcess, GraphicsLibrariesOnlyWhereADisplayIs)
{
    Display display;
    ASSERT_FALSE(display.name.isEmpty()) << "Xvfb did not start";
    for (const bool withDisplay : {false, true}) {
        Service service;
        QProcess &p = service.Start({"--c=show"}, withDisplay ? display.name : QString());
        ASSERT_TRUE(service.WaitForLog("server is starting")) << withDisplay;
        const QString maps = Mappings(p.processId());
        for (const char *library : {"libQt6Gui", "libQt6Widgets", "libdialhostdesktop", "libfreetype", "libharfbuzz"})
            EXPECT_EQ(maps.contains(library), withDisplay) << library << " display: " << withDisplay;
        EXPECT_TRUE(maps.contains("libQt6Network"));
        EXPECT_FALSE(QFile::exists(service.ProgramFolder() + "libdialhostdesktop.so")); // nothing written out
        if (withDisplay) {
            EXPECT_TRUE(WaitUntil([&] { return !display.VisibleTitles("Pimlo").isEmpty(); }, 5000));
        }
    }
}

TEST(ServiceWindow, TitleNamesDeviceAndInstance)
{
    Display display;
    ASSERT_FALSE(display.name.isEmpty());
    Service service;
    service.Start({"--c=show", "--i=AABBCCDDEEFF-3"}, display.name);
    ASSERT_TRUE(service.WaitForLog("server is starting", 3));
    ASSERT_TRUE(WaitUntil([&] { return !display.VisibleTitles("Pimlo").isEmpty(); }, 5000));
    // With --i given, the device and the instance number are appended to the title that the plain
    // start shows.
    EXPECT_EQ(display.VisibleTitles("Pimlo").value(0),
              "Pimlo服务-版本:" + QString::number(DIALHOST_REVISION) + " -设备:AABBCCDDEEFF -编号:3");
}

TEST(TraceViewer, DebugMarkerWritesOutTheViewerAndAttaches)
{
    Service service;
    service.SetTimeScale(0.1); // the start's wait before the debug marker is looked at
    service.WriteFile("debug.txt");
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("调试模式启动，显示窗口"));
    // The viewer is written out from the service's own copy and started.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(service.ProgramFolder() + "tracer").isExecutable(); }));
    kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    QProcess::execute("pkill", {"-f", service.ProgramFolder() + "tracer"});
}

// The sockets a process holds open: the viewer's listening one, and one for each
// attached service.
int OpenSockets(qint64 pid)
{
    int sockets = 0;
    // Each entry is a link named after a descriptor. Socket links point at no real file, so
    // QDir::System is needed to have them listed.
    for (const QFileInfo &fd : QDir(QString("/proc/%1/fd").arg(pid)).entryInfoList(QDir::Files | QDir::System))
        sockets += fd.symLinkTarget().contains("socket:[");
    return sockets;
}

TEST(TraceViewer, ReceivesEveryLineWhileAttached)
{
    Service service;
    QProcess &viewer = service.StartProgram(PROGRAM_DIR "/tracer", {"--print"});
    // The viewer listens on its socket in the temporary folder (TMPDIR of the test's processes).
    const QString socket = service.ProgramFolder() + "../runtime/dialhost-tracer-" + QString::number(getuid());
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(socket); }));
    service.WriteFile("debug.txt");
    service.SetTimeScale(0.1);
    QProcess &p = service.Start({});
    ASSERT_TRUE(service.WaitForLog("调试模式启动，显示窗口"));
    ASSERT_TRUE(WaitUntil([&] { return OpenSockets(viewer.processId()) >= 2; })) << "the service attached";
    kill(pid_t(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_TRUE(WaitUntil([&] {
        viewer.waitForReadyRead(100);
        return viewer.peek(1 << 20).contains("start exit process");
    }));
    const QString shown = QString::fromUtf8(viewer.readAll());
    EXPECT_TRUE(QRegularExpression("\\d{8} \\d{6} dialhost\\[\\d+:\\d+\\] start exit process").match(shown).hasMatch())
        << shown.toStdString();
    viewer.kill();
    QProcess::execute("pkill", {"-f", service.ProgramFolder() + "tracer"});
}

} // namespace
