#include "fserver.h"

#include "folders.h"
#include "log.h"
#include "pumpwait.h"
#include "serverwindow.h"
#include "settingstable.h"
#include "startup.h"
#include "userstore.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {
const char kApplicationTitle[] = "Pimlo服务";
}

FServer::FServer()
    : config({SettingsTable(), boxConfig, call, detection, configValues, recordsFolder, ProgramFolder() + "config.ini"}),
      window(std::make_unique<ServerWindow>(view))
{
    detection.applyConfig = [this](bool prompt, bool skipSipBlock) { config.ApplyConfig(prompt, skipSipBlock); };
    SetOutputBox([this](const QString &text) { window->AppendOutput(text); });
    call.SetVoiceBox(&box);
    connect(window.get(), &ServerWindow::optionClicked, this, [this](int index) { detection.OptionClick(index); });
    connect(window.get(), &ServerWindow::serialClicked, this, [this](int row) { detection.SerialClick(row); });
}

FServer::~FServer()
{
    SetOutputBox({});
}

void FServer::Load(bool show)
{
    StartupSettings &startup = Startup();
    if (Exiting())
        return;
    if (show)
        window->show();
    PrintInForm("日志保存路径:" + LogFilePath());
    if (!startup.deviceMac.isEmpty())
        TraceLine("配置的设备的Mac地址:" + startup.deviceMac + ", 端口:" + QString::number(startup.instanceIndex));

    QString title = QString(kApplicationTitle) + "-版本:" + QString::number(DIALHOST_REVISION);
    if (!startup.deviceMac.isEmpty())
        title += " -设备:" + startup.deviceMac;
    if (startup.instanceIndex > 0)
        title += " -编号:" + QString::number(startup.instanceIndex);
    window->setWindowTitle(title);

    // Robot calls have no agent headset to wait for.
    if (startup.aiMode)
        call.line.micIn = true;
    recordsFolder = LocalAppData() + "Calvex/Records/";
    QDir().mkpath(recordsFolder);
    ProcessPending();

    if (QFile::exists(ProgramFolder() + "running.txt"))
        showMsg("上次服务进程非自然退出，已清理残留", true);
    TraceLine("server is starting");
    const int port = link.ChooseServicePort();
    if (port < 0) {
        CloseByProgram();
        return;
    }
    PrintInForm("Socket服务启动成功，服务端口: " + QString::number(port));
    ProcessPending();

    if (QFile::exists(ProgramFolder() + "debug.txt")) {
        PrintInForm("调试模式启动，显示窗口");
        window->show();
        startup.sipLog = true;
        StartTraceViewer();
        BringTraceViewerForward();
    }
}

void FServer::CloseByProgram()
{
    if (!Exiting()) {
        SetExiting();
        ReleaseAll();
    }
    Unload();
}

void FServer::ReleaseAll()
{
    box.CloseDevices();
    link.StopServer();
}

void FServer::Unload()
{
    WriteUserSetting("DeviceNumber", call.line.ownNumber);
    QFile::remove(ProgramFolder() + "last_call_id.txt");
    QFile::remove(ProgramFolder() + "running.txt");
    TraceLine("start exit process");
    FlushLog();
    _exit(0);
}
