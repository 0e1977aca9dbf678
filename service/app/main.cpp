// The service program: one copy per user and program folder, started by the
// client with options on its command line.
#include "asrsettings.h"
#include "asrtest.h"
#include "codepage.h"
#include "desktoploader.h"
#include "fserver.h"
#include "folders.h"
#include "log.h"
#include "options.h"
#include "process.h"
#include "pumpwait.h"
#include "sidefiles.h"
#include "startup.h"
#include "userstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

std::unique_ptr<Desktop> desktop;
std::unique_ptr<FServer> server;
std::unique_ptr<AsrTestRun> asrTest;
std::unique_ptr<ToolWindow> asrWindow;
bool stopRequested = false; // the system asked the process to end before the service or the test tool stood

// The recognition test tool instead of the service. Without a display and with a
// file or folder given, it runs them and prints the results; false then.
bool StartAsrTest(const StartupSettings &startup)
{
    asrTest = std::make_unique<AsrTestRun>(TestModeValues(DataFolder() + "config.ini"));
    if (!desktop->OnScreen() && !startup.asrTestFile.isEmpty()) {
        for (const QString &line : asrTest->RunAll(startup.asrTestFile))
            fputs(QString(line).replace("\r\n", "\n").toUtf8().constData(), stdout);
        fflush(stdout);
        return false;
    }
    asrWindow = desktop->ShowToolWindow(*asrTest, startup.asrTestFile);
    return asrWindow != nullptr;
}

// Returns false when nothing is left to run.
bool MainProc(const QStringList &arguments)
{
    StartupSettings &startup = Startup();
    TraceLine("start MainProc");
    const QStringList rejected = ParseCommandLine(JoinArguments(arguments), startup);

    QDir().mkpath(DataFolder() + "logs");
    OpenLogFile(DataFolder() + "logs/" + LogFileName(startup.instanceIndex));
    // Today's log may come from a run that made it readable by all.
    QFile::setPermissions(LogFilePath(), QFile::ReadOwner | QFile::WriteOwner);
    for (const QString &piece : rejected)
        TraceLine("命令行参数无效，已忽略: " + piece);

    if (!startup.savePath.isEmpty())
        startup.baseFolder = startup.savePath;
    TraceLine("本地配置保存目录:" + startup.savePath);
    TraceLine("程序版本:", QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
              QString::number(DIALHOST_REVISION));
    ProcessPending();
    RefreshSideFiles();

    if (startup.asrTestMode) {
        TraceLine("asr test mode");
        return StartAsrTest(startup);
    }
    TraceLine("starting server");
    startup.mainFormStarted = true;
    server = std::make_unique<FServer>(*desktop);
    const bool show = QFile::exists(DataFolder() + "show.txt") || startup.showRequest == "show";
    server->Load(show);
    return true;
}

// Returns false when the process should end at once.
bool Main(const QStringList &arguments)
{
    Startup().baseFolder = DataFolder();
    if (!AcquireSingleInstance())
        return false;
    SetIdlePriority();
    SetPreciseTimers();
    InstallCrashHandler();
    return MainProc(arguments);
}

// The system asks the process to end. The service closes in order; the test tool
// stops its run and closes its window, and main ends the process.
void Stop()
{
    if (server) {
        server->CloseByProgram(); // does not return
        return;
    }
    stopRequested = true;
    SetExiting(); // the rest of the start-up is cut short
    if (asrTest)
        asrTest->stopRequested = true;
    if (asrWindow)
        asrWindow->Close();
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv)
{
    ForbidCoreDumps();
    KeepFilesPrivate();
    CatchStopSignals();
    ChooseRuntimeFolder();
    // Without a display the service still runs, its window drawn nowhere.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    StartupSettings wanted;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ParseCommandLine(JoinArguments(arguments), wanted);
    desktop = OpenDesktop(DesktopWanted(wanted.asrTestMode, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                        std::getenv("QT_QPA_PLATFORM")));
    const std::unique_ptr<QCoreApplication> app = desktop->MakeApplication(argc, argv);
    SetCodePage(ReadUserSetting("CodePage", "GBK").toByteArray());
    // The test tool's objects end before the application they belong to.
    const auto endTestTool = qScopeGuard([] {
        asrWindow.reset();
        asrTest.reset();
    });
    WatchStopSignals(Stop);
    // The session ends with the display: the same orderly end, without the event loop.
    WatchDisplayLoss([] {
        Stop();
        TraceLine("start exit process");
        FlushLog();
        _exit(0);
    });
    if (!Main(app->arguments().mid(1)))
        return 0;
    if (stopRequested)
        Stop(); // ends the process as a later stop does
    if (Exiting())
        return 0;
    return app->exec();
}
