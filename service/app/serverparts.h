// serverparts.h - the parts FServer owns, in layers. Each layer derives from the
// one below and builds its own parts from that base only, never from a part of
// its own layer: the compiler holds the order (a part moved into a layer below
// what it needs names a member that layer does not have), and the parts of one
// layer can be written in any order without changing what is built.
//
// The one cycle (the requests use the media, the media notifies the client, the
// link carries the requests) is closed after everything is built: the media
// notifies through call control, whose notifier FServer sets to the link, and
// the media's call id is asked of the server once it runs (ServerCommands).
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
#include "folders.h"
#include "http.h"
#include "netprobe.h"
#include "serverview.h"
#include "serviceoperations.h"
#include "settingstable.h"
#include "sipagent.h"
#include "softphoneline.h"

#include <QString>
#include <functional>
#include <memory>

// The program's product name: window titles and the message box.
inline const char kProductName[] = "Pimlo服务";

// What the parts ask of the server itself; called only once it runs.
struct ServerCommands {
    std::function<void(bool shown)> showWindow;
    std::function<void()> releaseAll;
    std::function<void()> closeByProgram;
    std::function<QString()> callId; // the client's call id (cid) of the link
};

// The parts that need nothing of another part.
struct BasicParts {
    BasicParts(Desktop &desktop, ServerCommands commands)
        : desktop(desktop), commands(std::move(commands)), countdownBox(desktop.MakeBox(kProductName))
    {
    }
    Desktop &desktop;
    const ServerCommands commands;
    QString recordsFolder; // where recordings go, ends with "/"
    ServerView view;
    ConfigValues configValues;
    LibSipAgent sipAgent;
    SystemNetProbe netProbe;
    const std::unique_ptr<CountdownBox> countdownBox;
};

struct CallParts : BasicParts {
    using BasicParts::BasicParts;
    CallControl call{view};
};

// What works on call control: the lines, detection, the media, the clipboard.
struct LineParts : CallParts {
    using CallParts::CallParts;
    BoxLine box{call, ServiceClock(), view};
    DeviceDetection detection{call};
    CloudLine cloud{
        {.events = call, .deferred = call.deferred, .values = configValues, .box = *countdownBox, .clock = ServiceClock()}};
    CallMedia media{{.call = call,
                     .clock = ServiceClock(),
                     .notifier = call,
                     .values = configValues,
                     .recordsFolder = recordsFolder,
                     .callId = commands.callId,
                     .box = countdownBox.get()}};
    ClipPickup clip{call.deferred, [](const QString &data) { PostToClient(data); }, desktop.MakeClipWatch()};
};

// The softphone, which hands over to the cloud line, and the box's settings.
struct SoftphoneParts : LineParts {
    using LineParts::LineParts;
    SoftphoneLine softphone{call, call.deferred, configValues, sipAgent, netProbe, *countdownBox, ServiceClock(), &cloud};
    BoxConfigDevice boxConfig{box};
};

struct SettingsParts : SoftphoneParts {
    using SoftphoneParts::SoftphoneParts;
    ConfigApplier config{{SettingsTable(), boxConfig, call, detection, configValues, recordsFolder,
                          DataFolder() + "config.ini"}};
};

struct RequestParts : SettingsParts {
    using SettingsParts::SettingsParts;
    ServiceOperations operations{{.call = call,
                                  .deferred = call.deferred,
                                  .detection = detection,
                                  .softphone = softphone,
                                  .config = config,
                                  .values = configValues,
                                  .media = media,
                                  .clip = clip,
                                  .showWindow = commands.showWindow,
                                  .releaseAll = commands.releaseAll,
                                  .closeByProgram = commands.closeByProgram}};
};

struct ServerParts : RequestParts {
    using RequestParts::RequestParts;
    ClientLink link{operations};
};
