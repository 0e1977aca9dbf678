#include "fserver.h"

#include "folders.h"
#include "http.h"
#include "log.h"
#include "net.h"
#include "pumpwait.h"
#include "redialfile.h"
#include "resources.h"
#include "settingstable.h"
#include "startup.h"
#include "userstore.h"

#include <QDir>
#include <QProcess>
#include <QFile>

#include <unistd.h>


FServer::FServer(Desktop &desktop) : ServerParts(desktop, Commands(*this)), window(desktop.MakeWindow(view, Actions()))
{
    SetOutputBox([this](const QString &text) { window->AppendOutput(text); });
    // The cycle of the parts closes here: notifications (call control's and the
    // media's) go to the link, and the line's media to the media.
    call.SetNotifier(&link);
    call.SetMedia(&media);
    detection.applyConfig = [this](bool prompt, bool skipSipBlock) { config.ApplyConfig(prompt, skipSipBlock); };
    // The lines detection tries, in order.
    detection.AddLine({.option = VoiceBoxOption, .line = &box, .applyConfigWhenFound = true, .waitAfterFailureMs = 1000});
    detection.AddLine({.option = SoftphoneOption, .line = &softphone});
    // Softphone control is on from the start until detection tries another line:
    // the settings' softphone block starts the softphone before any detection.
    call.SetActiveLine(&softphone);
    config.softphoneExists = [this] { return softphone.HasDevice() || cloud.HasDevice(); };
    config.ReconnectPJSip = [this] { softphone.ReconnectPJSip(); };
}

ServerCommands FServer::Commands(FServer &server)
{
    FServer *self = &server;
    return {
        .showWindow = [self](bool shown) { self->ShowWindow(shown); },
        .releaseAll = [self] { self->ReleaseAll(); },
        .closeByProgram = [self] { self->CloseByProgram(); },
        .callId = [self] { return self->link.dispatcher().Cid(); },
    };
}

WindowActions FServer::Actions()
{
    return {
        .optionClicked = [this](int index) { detection.OptionClick(index); },
        .serialClicked = [this](int row) { detection.SerialClick(row); },
        .dialClicked = [this](const QString &number) { call.DialButton(number); },
        .answerClicked = [this] { call.DoOffhook(); },
        .hangUpClicked = [this] { call.DoHangup(false, false); },
        .volumeStepped = [this](bool speaker, int step) { softphone.StepVolume(speaker, step); },
        .debugModeClicked = [this] { AnnouncePort(Startup().clientPort, link.Port()); },
        .openFolderClicked = [this] { OpenRecordsFolder(); },
        .playClicked = [this](const QString &file, bool online) { media.Play(file, online, false, true, false); },
        .stopPlayClicked = [this] { media.DoStopPlay(); },
        .testPlayClicked = [this] { TestPlay(); },
        .scanClicked =
            [] {
                static bool scanning = false; // a second click while the sweep waits is ignored
                if (scanning)
                    return;
                scanning = true;
                showMsg(ScanDevices(), true);
                scanning = false;
            },
        .keyPressed = [this](QChar key) { call.SendDTMF(QString(key)); },
    };
}

FServer::~FServer()
{
    SetOutputBox({});
    // The link goes first: nothing notifies it from here on.
    call.SetNotifier(nullptr);
}

void FServer::Load(bool show)
{
    StartupSettings &startup = Startup();
    if (Exiting())
        return;
    if (show)
        window->Show(true);
    PrintInForm("日志保存路径:" + LogFilePath());
    if (!startup.deviceMac.isEmpty())
        TraceLine("配置的设备的Mac地址:" + startup.deviceMac + ", 端口:" + QString::number(startup.instanceIndex));

    QString title = QString(kProductName) + "-版本:" + QString::number(DIALHOST_REVISION);
    if (!startup.deviceMac.isEmpty())
        title += " -设备:" + startup.deviceMac;
    if (startup.instanceIndex > 0)
        title += " -编号:" + QString::number(startup.instanceIndex);
    window->SetBaseTitle(title);

    // Robot calls have no agent headset to wait for.
    if (startup.aiMode)
        call.TakeMicAsPlugged();
    recordsFolder = LocalAppData() + "Calvex/Records/";
    QDir().mkpath(recordsFolder);
    window->SetPlayFolder(recordsFolder);
    ProcessPending();

    if (QFile::exists(DataFolder() + "running.txt"))
        showMsg("上次服务进程非自然退出，已清理残留", true);
    TraceLine("server is starting");
    const int port = link.ChooseServicePort();
    if (port < 0) {
        CloseByProgram();
        return;
    }
    PrintInForm("Socket服务启动成功，服务端口: " + QString::number(port));
    ProcessPending();

    if (QFile::exists(DataFolder() + "debug.txt")) {
        PrintInForm("调试模式启动，显示窗口");
        window->Show(true);
        startup.sipLog = true;
        StartTraceViewer();
        BringTraceViewerForward();
    }
    clip.LoadClipBoard();
}

// The desktop's file manager shows the records folder; nothing happens without one.
void FServer::OpenRecordsFolder()
{
    QString folder = recordsFolder;
    if (folder.endsWith('/'))
        folder.chop(1);
    if (!QProcess::startDetached("xdg-open", {folder}))
        TraceLine("xdg-open not found, records folder not shown: " + folder);
}

// The test sound, written next to the program from the embedded copy when it is
// missing, played into the line.
void FServer::TestPlay()
{
    const QString file = DataFolder() + "nosignal.wav";
    if (!QFile::exists(file) && !ExtractResource(file))
        TraceLine("nosignal.wav not written: " + file);
    media.Play(file, true, false, true, false);
}

// The flag is set before the release, so a second call arriving meanwhile skips ReleaseAll and
// goes straight to Unload. The same happens when a stop signal set the flag before the server
// existed.
void FServer::CloseByProgram()
{
    if (!Exiting()) {
        SetExiting();
        ReleaseAll();
    }
    Unload();
}

// The client can request this without ending the process, and the exit flag stays clear. A later
// CloseByProgram then runs it again, so every step here must tolerate being repeated. The link
// stops last because call reports through it.
void FServer::ReleaseAll()
{
    clip.UnloadClipBoard(true);
    call.CloseLine();
    softphone.Release();
    cloud.Release();
    link.StopServer();
}

void FServer::Unload()
{
    WriteUserSetting("DeviceNumber", call.State().ownNumber);
    DeleteLastCallNumber();
    QFile::remove(DataFolder() + "running.txt");
    TraceLine("start exit process");
    FlushLog();
    _exit(0);
}

void FServer::ShowWindow(bool shown)
{
    window->Show(shown);
}
