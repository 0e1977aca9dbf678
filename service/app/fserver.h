// fserver.h - the service's main object: owns the state of the line and the
// subsystems for the life of the process, and runs start-up and shutdown.
#pragma once
#include "boxconfigdevice.h"
#include "boxline.h"
#include "callcontrol.h"
#include "callmedia.h"
#include "clientlink.h"
#include "clippickup.h"
#include "cloudline.h"
#include "config.h"
#include "configvalues.h"
#include "desktop.h"
#include "detection.h"
#include "netprobe.h"
#include "serverview.h"
#include "serviceoperations.h"
#include "sipagent.h"
#include "softphoneline.h"

#include <QObject>
#include <QString>
#include <memory>

// The program's product name: window titles and the message box.
inline const char kProductName[] = "Pimlo服务";

class FServer : public QObject {
    Q_OBJECT
public:
    explicit FServer(Desktop &desktop);
    ~FServer() override;

    // The load handler: runs once, shown or hidden.
    void Load(bool show);

    // A close by the program or the system: exiting, release, orderly exit.
    void CloseByProgram();

    // Releases devices and the client link; the process goes on.
    void ReleaseAll();

    void ShowWindow(bool shown);

    Desktop &desktop;
    QString recordsFolder; // where recordings go, ends with "/"

    ServerView view;
    CallControl call{view};
    BoxLine box{call, ServiceClock(), view};
    DeviceDetection detection{call};
    ConfigValues configValues;
    LibSipAgent sipAgent;
    SystemNetProbe netProbe;
    const std::unique_ptr<CountdownBox> countdownBox{desktop.MakeBox(kProductName)};
    CloudLine cloud{{.call = call, .values = configValues, .box = *countdownBox, .clock = ServiceClock()}};
    SoftphoneLine softphone{call, configValues, sipAgent, netProbe, *countdownBox, ServiceClock(), &cloud};
    BoxConfigDevice boxConfig{box};
    ConfigApplier config;
    ServiceOperations operations{{.call = call,
                                  .deferred = call.deferred,
                                  .detection = detection,
                                  .softphone = softphone,
                                  .config = config,
                                  .values = configValues,
                                  .media = media,
                                  .clip = clip,
                                  .showWindow = [this](bool shown) { ShowWindow(shown); },
                                  .releaseAll = [this] { ReleaseAll(); },
                                  .closeByProgram = [this] { CloseByProgram(); }}};
    ClientLink link{operations};
    CallMedia media{{.call = call,
                     .clock = ServiceClock(),
                     .notifier = link,
                     .values = configValues,
                     .recordsFolder = recordsFolder,
                     .callId = [this] { return link.dispatcher().Cid(); },
                     .box = countdownBox.get()}};
    ClipPickup clip;

private:
    void Unload();

    WindowActions Actions();
    void OpenRecordsFolder();
    void TestPlay();

    std::unique_ptr<DesktopWindow> window;
};
