/*
 * Opens and runs the voice box for CallControl, and writes what it finds (serial, microphone,
 * volumes) straight into the call's shared state and the settings table. InitVoiceBox must succeed
 * first: it sets the channel that later calls act on and the hook that feeds device events to
 * BoxEvents. The line's backend decides what closing and line checks do, whereas the volume calls
 * go by the sipEnabled startup setting.
 */
#include "device.h"

#include "callcontrol.h"
#include "codepage.h"
#include "eventsink.h"
#include "zpwindowmsg.h"
#include "events.h"
#include "log.h"
#include "process.h"
#include "pumpwait.h"
#include "sdk.h"
#include "settingstable.h"
#include "startup.h"

namespace {

// The first three select what DevInfo returns. The capability mask is 1 << 11 = 2048.
constexpr int kChannelCount = 7;
constexpr int kSerialNumber = 6;
constexpr int kCapabilities = 4;
constexpr int kReversePolarityBit = 1 << 11;
constexpr int kAllChannels = 255;
constexpr int kMultiOpenAttempts = 11;

// The channel whose hook the crash handler puts down; -1 while no box was opened.
volatile int crashChannel = -1;

// A plain function with no device object at hand, so it works from the saved channel and calls the
// SDK directly.
void CrashHangup()
{
    if (crashChannel >= 0)
        VoiceBoxSdk::SetDevCtrl(crashChannel, 2, 0);
}

} // namespace

VoiceBoxDevice::VoiceBoxDevice(CallControl &call) : call(call), events(std::make_unique<BoxEvents>(call, *this))
{
}

// The hook is removed before the members go, since its callback uses events. The body sits here
// because the header only forward-declares the types that the unique_ptrs delete.
VoiceBoxDevice::~VoiceBoxDevice()
{
    Unhook();
}

void VoiceBoxDevice::Hook()
{
    if (hook)
        return;
    hook = std::make_unique<CZpWindowMsg>();
    hook->Init([this](const DeviceEvent &record) { events->ProcEvent(record); });
}

void VoiceBoxDevice::Unhook()
{
    hook.reset();
}

// Steps depend on each other: open, hook, choose the channel, register the window on it, then set
// switches and report. A failed opening returns before the hook and the stored serial are touched.
bool VoiceBoxDevice::InitVoiceBox(bool prompt)
{
    SetCrashHangup(CrashHangup);
    const StartupSettings &startup = Startup();
    int deviceIndex = 0;
    int opened = 0;
    if (startup.multiOpen) {
        for (int n = 0; n < kMultiOpenAttempts; ++n) {
            // A result below 1 means this try failed and the next follows, up to 11 in all;
            // success on the first try leaves deviceIndex at 0.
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
    Hook();

    const int count = VoiceBoxSdk::DevInfo(deviceIndex, kChannelCount);
    if (prompt)
        PrintInForm("初始化设备成功 通道数:" + QString::number(count));
    ServerView &view = call.view;
    view.serials.clear();
    int matched = -1;
    for (int j = 0; j < count; ++j) {
        const int s = VoiceBoxSdk::DevInfo(j, kSerialNumber);
        if (prompt)
            PrintInForm("通道" + QString::number(j + 1) + " 序列号:" + QString::number(s));
        view.serials << QString::number(s);
        bool isNumber = false;
        // toInt runs before isNumber is tested, so text that is no number, read as 0, cannot match
        // a serial of 0. With equal serials on two channels the lower one is kept.
        if (!startup.deviceSerial.isEmpty() && startup.deviceSerial.toInt(&isNumber) == s && isNumber && matched < 0)
            matched = j;
    }
    if (matched >= 0) {
        channel = matched;
        call.serial = view.serials[matched].toInt();
        view.selectedSerial = matched;
        VoiceBoxSdk::Event(channel, 30, reinterpret_cast<intptr_t>(HostSink()), "0", "0", 0);
        showMsg("设备序列号:" + QString::number(call.serial), prompt);
        SettingsTable().Set("serial", JsonValue::FromNumber(call.serial));
    } else {
        // Without a match channel 0 is used, and the user is warned only if a serial was
        // configured.
        channel = 0;
        call.serial = VoiceBoxSdk::DevInfo(0, kSerialNumber);
        showMsg("设备序列号:" + QString::number(call.serial), prompt);
        view.selectedSerial = view.serials.isEmpty() ? -1 : 0;
        if (!startup.deviceSerial.isEmpty())
            showMsg("设备序列号和调度指定序列号不一致，可能会造成自动拨号任务处理异常！", prompt);
        VoiceBoxSdk::Event(channel, 30, reinterpret_cast<intptr_t>(HostSink()), "0", "0", 0);
    }
    crashChannel = channel;
    view.Changed();

    SetDevCtrl(5, 0);
    SetDevCtrl(6, -1);
    SetParam(9, 50);
    SetParam(1, 8);
    CheckMicIn();
    call.NotifyState(Initialized, "2", true);
    // Cleared first, or a check pending from before would suppress the new one.
    lineCheckPending = false;
    CheckLineState();
    return true;
}

// The line timers stop first, whichever backend is in use, but not while the program is exiting.
// Only the voice box backend closes the SDK device and drops the hook.
void VoiceBoxDevice::CloseDevices()
{
    if (!Exiting())
        call.StopLineTimers();
    if (call.line.backend == SoftphoneBackend)
        showMsg("软电话控制已关闭", true);
    if (call.line.backend == VoiceBoxBackend) {
        VoiceBoxSdk::CloseDevice(kAllChannels, 0);
        Unhook();
        showMsg("设备已关闭", true);
    }
}

bool VoiceBoxDevice::CheckMicIn()
{
    // The state is stored before the notification, so whoever reacts to it finds the new value in
    // call.line. Only an answer of exactly 1 counts as plugged in.
    call.line.micIn = GetDevCtrl(31) == 1;
    call.NotifyMicIn(call.line.micIn);
    return call.line.micIn;
}

void VoiceBoxDevice::CheckLineState()
{
    if (call.line.backend != VoiceBoxBackend || lineCheckPending)
        return;
    // Set before the request goes out, so further calls do nothing until the flag is cleared.
    lineCheckPending = true;
    General(85, 3000, "0");
}

void VoiceBoxDevice::SetDevCtrl(int code, int value, bool channelZero)
{
    VoiceBoxSdk::SetDevCtrl(channelZero ? 0 : channel, code, value);
}

void VoiceBoxDevice::SetParam(int code, int value)
{
    VoiceBoxSdk::SetParam(channel, code, value);
}

void VoiceBoxDevice::General(int code, int value, const QString &text)
{
    VoiceBoxSdk::General(channel, code, value, ToAnsi(text));
}

int VoiceBoxDevice::GetDevCtrl(int code) const
{
    return VoiceBoxSdk::GetDevCtrl(channel, code);
}

int VoiceBoxDevice::GetParam(int code) const
{
    return VoiceBoxSdk::GetParam(channel, code);
}

bool VoiceBoxDevice::ReversePolaritySupported() const
{
    const int bits = VoiceBoxSdk::DevInfo(channel, kCapabilities);
    // Negative error codes have high bits set (-1 & 2048 is 2048), so they are ruled out before
    // the mask is applied.
    return bits > 0 && (bits & kReversePolarityBit);
}

// Volumes: with softphone control on, the softphone's stored levels; else the box.
namespace {
// What differs between speaker and microphone: the box parameter, the settings key, and the texts
// shown on reading and on setting.
struct VolumeKind {
    int param;
    const char *key;
    const char *shown;
    const char *set;
};
const VolumeKind kSpeaker{51, "spkAM", "耳机音量:", "设置耳机音量值到:"};
const VolumeKind kMicrophone{50, "micAM", "麦克音量:", "设置麦克音量值到:"};
} // namespace

// Reading has side effects: the value is also saved in the settings table and shown. With
// sipEnabled and a stored level of 60, 60 is saved under the kind's key and the box is not asked.
static int GetVolume(const VolumeKind &kind, int storedLevel, const VoiceBoxDevice &box)
{
    const int value = Startup().sipEnabled ? storedLevel : box.GetParam(kind.param);
    SettingsTable().Set(kind.key, JsonValue::FromNumber(value));
    showMsg(kind.shown + QString::number(value), true);
    return value;
}

int VoiceBoxDevice::GetSpkVolumn()
{
    return GetVolume(kSpeaker, call.line.spkLevel, *this);
}

int VoiceBoxDevice::GetMicVolumn()
{
    return GetVolume(kMicrophone, call.line.micLevel, *this);
}

// With sipEnabled only the stored level changes, which GetSpkVolumn then reads back. The settings
// table is not written here; that happens on the next read.
void VoiceBoxDevice::SetSpkVolumn(int level)
{
    if (Startup().sipEnabled)
        call.line.spkLevel = level;
    else
        SetParam(kSpeaker.param, level);
    showMsg(kSpeaker.set + QString::number(level), true);
}

void VoiceBoxDevice::SetMicVolumn(int level)
{
    if (Startup().sipEnabled)
        call.line.micLevel = level;
    else
        SetParam(kMicrophone.param, level);
    showMsg(kMicrophone.set + QString::number(level), true);
}
