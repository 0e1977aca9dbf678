#include "boxline.h"

#include "callclock.h"
#include "codepage.h"
#include "eventsink.h"
#include "events.h"
#include "callcontrolevents.h"
#include "log.h"
#include "process.h"
#include "sdk.h"
#include "serverview.h"
#include "settingstable.h"
#include "startup.h"
#include "zpwindowmsg.h"

#include <QFile>

using namespace vbox;

namespace {

constexpr int kMultiOpenAttempts = 11;
constexpr int kDialVolume = 50;
constexpr int kBusyTonesAtOpen = 8;
constexpr int kLoudspeakerGain = 153;
const char kDeviceKind[] = "2";

// The channel whose hook the crash handler puts down; -1 while no box was opened.
volatile int crashChannel = -1;

void CrashHangup()
{
    if (crashChannel >= 0)
        VoiceBoxSdk::CrashHangup(crashChannel);
}

} // namespace

BoxLine::BoxLine(CallControlEvents &events, CallClock &clock, ServerView &view)
    : clock(clock), view(view), lineEvents(events), events(std::make_unique<BoxEvents>(events, *this, clock))
{
}

// Defined here because deleting the unique_ptr members needs the complete BoxEvents and
// CZpWindowMsg types. The hook goes first, as its callback calls into events.
BoxLine::~BoxLine()
{
    Unhook();
}

void BoxLine::Hook()
{
    // Opening again without a Close keeps the hook that is already there.
    if (hook)
        return;
    hook = std::make_unique<CZpWindowMsg>();
    hook->Init([this](const DeviceEvent &record) { events->ProcEvent(record); });
}

void BoxLine::Unhook()
{
    hook.reset();
}

// When no device opens, it returns false before it touches the hook, the channel or the view. With
// prompt false the failure text is left out, but a library that did not load is still traced.
bool BoxLine::Open(bool prompt)
{
    SetCrashHangup(CrashHangup);
    const StartupSettings &startup = Startup();
    int deviceIndex = 0;
    int opened = 0;
    if (startup.multiOpen) {
        // The loop stops at the first result of 1 or more and keeps its counter as the device
        // index: two refusals and then a success show channel 3 as free and set deviceIndex to 2.
        for (int n = 0; n < kMultiOpenAttempts; ++n) {
            opened = VoiceBoxSdk::OpenDevice(0, 1, "");
            if (opened >= 1) {
                PrintInForm("通道" + QString::number(n + 1) + "空闲");
                deviceIndex = n;
                break;
            }
            PrintInForm("通道" + QString::number(n + 1) + "已被占用");
        }
    } else {
        opened = VoiceBoxSdk::OpenDevice(0, 0, "");
    }
    if (opened < 1) {
        if (!VoiceBoxSdk::Loaded())
            TraceLine(VoiceBoxSdk::LoadError());
        if (prompt)
            PrintInForm("初始化设备失败,请检查设备是否已正常插入USB口，并安装了驱动！\r\n"
                        "如何语音盒灯亮着，请确认已关闭其他使用设备的程序或重启系统后再尝试。");
        return false;
    }
    // The callback is in place before the host window is registered with the channel below, so
    // events find a handler.
    Hook();

    const int count = VoiceBoxSdk::DevInfo(deviceIndex, InfoChannels);
    if (prompt)
        PrintInForm("初始化设备成功 通道数:" + QString::number(count));
    view.serials.clear();
    int matched = -1;
    for (int j = 0; j < count; ++j) {
        const int s = VoiceBoxSdk::DevInfo(j, InfoSerial);
        if (prompt)
            PrintInForm("通道" + QString::number(j + 1) + " 序列号:" + QString::number(s));
        view.serials << QString::number(s);
        bool isNumber = false;
        // The first channel with the configured serial wins: for "1234" and the serials 1200 and
        // 1234, matched becomes 1. toInt gives 0 for text that is no number, so isNumber keeps
        // such text from matching a serial of 0. It is read after toInt has set it.
        if (!startup.deviceSerial.isEmpty() && startup.deviceSerial.toInt(&isNumber) == s && isNumber && matched < 0)
            matched = j;
    }
    int serial = 0;
    if (matched >= 0) {
        channel = matched;
        serial = view.serials[matched].toInt();
        view.selectedSerial = matched;
        VoiceBoxSdk::Event(channel, kRegisterWindow, reinterpret_cast<intptr_t>(HostSink()), "0", "0", 0);
        showMsg("设备序列号:" + QString::number(serial), prompt);
        SettingsTable().Set("serial", JsonValue::FromNumber(serial));
    } else {
        channel = 0;
        serial = VoiceBoxSdk::DevInfo(0, InfoSerial);
        showMsg("设备序列号:" + QString::number(serial), prompt);
        view.selectedSerial = view.serials.isEmpty() ? -1 : 0;
        if (!startup.deviceSerial.isEmpty())
            showMsg("设备序列号和调度指定序列号不一致，可能会造成自动拨号任务处理异常！", prompt);
        VoiceBoxSdk::Event(channel, kRegisterWindow, reinterpret_cast<intptr_t>(HostSink()), "0", "0", 0);
    }
    // Gives the crash handler a channel to hang up; a negative value makes it do nothing.
    crashChannel = channel;
    view.Changed();

    // These calls act on the channel member, so they must come after the channel is chosen.
    SetDevCtrl(CtrlLineToHeadset, 0);
    SetDevCtrl(CtrlMicToHeadset, -1);
    SetParam(ParamDialVolume, kDialVolume);
    SetParam(ParamBusyCount, kBusyTonesAtOpen);
    lineEvents.CheckMicIn();
    lineEvents.DeviceReady(serial, kDeviceKind);
    // A check left pending from an earlier opening would make CheckLineState return without
    // asking.
    lineCheckPending = false;
    CheckLineState();
    return true;
}

// Closes with kCloseAll rather than the current channel, then drops the hook, after which IsOpen
// is false.
void BoxLine::Close()
{
    VoiceBoxSdk::CloseDevice(kCloseAll, 0);
    Unhook();
    showMsg("设备已关闭", true);
}

bool BoxLine::CheckMicIn()
{
    // Any answer other than 1, an error code included, counts as no microphone.
    return GetDevCtrl(CtrlMicPlugged) == 1;
}

// Negative SDK results become a Failure that carries the code, while 0 and above count as success.
// Success does not mean that the number was dialled: EvDialling and EvDialDone report that later.
LineResult BoxLine::Dial(const QString &number)
{
    clock.ProcessPending();
    clock.ProcessPending();
    const int result = General(GenDial, 0, number);
    return result < 0 ? LineResult::Failure(result) : LineResult::Success();
}

LineResult BoxLine::TakeOffHook()
{
    const int result = HookOff();
    return result < 0 ? LineResult::Failure(result) : LineResult::Success();
}

// Picks the hook sequence by the state in the context, which is read once, so a state change
// during the waits does not switch branches. The SDK results are not looked at and Success is
// always returned. For a ringing call the work is finished by the EvRejected event.
LineResult BoxLine::ReleaseLine(const HangupContext &context)
{
    switch (context.state) {
    case WaitOffHook:
    case Offhook:
        General(GenStopDial);
        clock.ProcessPending();
        HookOff();
        clock.ProcessPending();
        HookOn();
        clock.ProcessPending();
        break;
    case Ring:
        SetDevCtrl(CtrlLineToHeadset, 0, true);
        clock.ProcessPending();
        General(GenReject);
        clock.Wait(1000);
        break;
    case Calling:
    case Conversation:
        HookOn();
        clock.Wait(1000);
        HookOff();
        clock.Wait(1000);
        SetDevCtrl(CtrlLineToHeadset, 0, true);
        break;
    default:
        HookOff();
    }
    return LineResult::Success();
}

void BoxLine::ConnectMic(bool connect)
{
    SetDevCtrl(CtrlMicToLine, connect ? -1 : 0);
}

// The switches take -1 for on and 0 for off. DeviceSpeaker adds the box speaker and leaves the
// headset switches as they are, Loudspeaker cuts both headset paths first, and any other route
// does the reverse. Gain and loudspeaker mode are set only when idle is true.
void BoxLine::RouteAudio(AudioRoute route, bool idle)
{
    if (route == AudioRoute::DeviceSpeaker) {
        SetDevCtrl(CtrlSpeakerOnBox, -1);
    } else if (route == AudioRoute::Loudspeaker) {
        SetDevCtrl(CtrlLineToHeadset, 0);
        SetDevCtrl(CtrlMicToHeadset, 0);
        if (idle) {
            SetParam(ParamLoudspeakerGain, kLoudspeakerGain);
            SetDevCtrl(CtrlLoudspeakerMode, 1);
        }
        SetDevCtrl(CtrlSpeakerOnBox, -1);
    } else {
        SetDevCtrl(CtrlLineToHeadset, -1);
        SetDevCtrl(CtrlMicToHeadset, -1);
        SetDevCtrl(CtrlSpeakerOnBox, 0);
    }
}

LineResult BoxLine::SetSpeakerVolume(int level)
{
    const int result = SetParam(ParamSpeakerVolume, level);
    return result < 0 ? LineResult::Failure(result) : LineResult::Success();
}

LineResult BoxLine::SetMicVolume(int level)
{
    const int result = SetParam(ParamMicVolume, level);
    return result < 0 ? LineResult::Failure(result) : LineResult::Success();
}

// ---- recording and playback ----

namespace {

LineResult Checked(int result)
{
    return result < 0 ? LineResult::Failure(result) : LineResult::Success();
}

// The box's recording mask of each kind: the line, or both sides of the call.
int RecordMask(RecordKind kind)
{
    return kind == RecordKind::Conversation ? kRecordMaskConversation : kRecordMaskLine;
}

} // namespace

LineResult BoxLine::StartRecord(RecordKind kind, const QString &path, int &handle)
{
    QByteArray file = QFile::encodeName(path);
    handle = VoiceBoxSdk::RecordFile(channel, RecordStart, kRecordFormat, RecordMask(kind), file);
    return handle > 0 ? LineResult::Success() : LineResult::Failure(handle);
}

LineResult BoxLine::StopRecord(RecordKind, int handle)
{
    QByteArray none;
    return Checked(VoiceBoxSdk::RecordFile(channel, RecordStop, handle, 0, none));
}

LineResult BoxLine::SetRecordLevel(int handle, int percent)
{
    QByteArray zero("0");
    return Checked(VoiceBoxSdk::RecordFile(channel, RecordVolume, handle, percent, zero));
}

QString BoxLine::RecordPath(RecordKind, int handle)
{
    QByteArray buffer;
    const int length = VoiceBoxSdk::RecordFile(channel, vbox::RecordPath, handle, kRecordPathSize, buffer);
    return length > 0 ? QFile::decodeName(buffer.left(length)) : QString();
}

LineResult BoxLine::StartPlay(const QString &file, bool, int &handle)
{
    handle = VoiceBoxSdk::PlayFile(channel, PlayStart, 0, 0, QFile::encodeName(file));
    return handle > 0 ? LineResult::Success() : LineResult::Failure(handle);
}

LineResult BoxLine::PausePlay(int handle)
{
    return Checked(VoiceBoxSdk::PlayFile(channel, PlayPause, handle, 0, ""));
}

LineResult BoxLine::ResumePlay(int handle)
{
    return Checked(VoiceBoxSdk::PlayFile(channel, PlayResume, handle, 0, ""));
}

LineResult BoxLine::StopPlay(int handle)
{
    return Checked(VoiceBoxSdk::PlayFile(channel, PlayStop, handle, 0, ""));
}

LineResult BoxLine::SetPlayLevel(int handle, int percent)
{
    return Checked(VoiceBoxSdk::PlayFile(channel, PlayVolume, handle, percent, "0"));
}

int BoxLine::SetDevCtrl(int code, int value, bool channelZero)
{
    // channelZero sends the call to channel 0 whatever channel was chosen; ReleaseLine uses it for
    // the headset switch.
    return VoiceBoxSdk::SetDevCtrl(channelZero ? 0 : channel, code, value);
}

int BoxLine::SetParam(int code, int value)
{
    return VoiceBoxSdk::SetParam(channel, code, value);
}

int BoxLine::General(int code, int value, const QString &text)
{
    return VoiceBoxSdk::General(channel, code, value, ToAnsi(text));
}

int BoxLine::GetDevCtrl(int code)
{
    return VoiceBoxSdk::GetDevCtrl(channel, code);
}

int BoxLine::GetParam(int code)
{
    return VoiceBoxSdk::GetParam(channel, code);
}

bool BoxLine::ReversePolaritySupported() const
{
    const int bits = VoiceBoxSdk::DevInfo(channel, InfoCapabilities);
    // The sign test comes first because a negative error code has high bits set: -1 would pass any
    // mask.
    return bits > 0 && (bits & kCapReversePolarity);
}
