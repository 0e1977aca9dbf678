#include "detection.h"

#include "callcontrol.h"
#include "log.h"
#include "pumpwait.h"
#include "startup.h"
#include "voiceboxline.h"

DeviceDetection::DeviceDetection(CallControl &call, VoiceBoxLine &box) : call(call), box(box)
{
    tmrStartCheck.setInterval(500);
    connect(&tmrStartCheck, &QTimer::timeout, this, &DeviceDetection::StartCheckTick);
    call.RedetectDevice = [this] { CheckDeviceImp(); };
}

void DeviceDetection::OptionClick(int index, bool log)
{
    if (log)
        TraceLine("optDeviceOpts_Click");
    call.view.deviceOption = index;
    if (index == VoiceBoxOption)
        Startup().sipEnabled = false;
    if (index == SoftphoneOption) {
        sipAsDevice = true;
        Startup().sipEnabled = true;
    }
    if (!call.deviceCheckBusy)
        tmrStartCheck.start();
}

void DeviceDetection::SerialClick(int row)
{
    if (call.deviceCheckBusy || row < 0 || row >= call.view.serials.size())
        return;
    TraceLine("cboDevices_Click");
    call.view.selectedSerial = row;
    Startup().deviceSerial = call.view.serials[row];
    CheckDeviceImp();
}

void DeviceDetection::StartCheckTick()
{
    TraceLine("tmrStartCheck_Timer");
    if (call.deviceCheckBusy)
        return;
    tmrStartCheck.stop();
    CheckDevice();
}

bool DeviceDetection::CheckDevice()
{
    VerboseLine("Enter CheckDevice");
    const bool found = CheckDeviceImp();
    VerboseLine("Leave CheckDevice");
    return found;
}

bool DeviceDetection::CheckDeviceImp()
{
    if (call.deviceCheckBusy)
        return false;
    call.deviceCheckBusy = true;
    ServerView &view = call.view;
    StartupSettings &startup = Startup();

    view.prompt = "设备检测中";
    view.Changed();
    ProcessPending();
    TraceLine("CheckDeviceImp");
    box.CloseDevices();
    applyConfig(false, true);

    int wanted = view.deviceOption;
    call.SetState(Initializing, "0");
    if (sipAsDevice)
        wanted = SoftphoneOption;

    if (wanted == AllDevices || wanted == VoiceBoxOption) {
        view.deviceOption = VoiceBoxOption;
        view.device = "正在检测子佩语音盒...";
        view.Changed();
        call.line.backend = VoiceBoxBackend;
        if (!sipAsDevice)
            startup.sipEnabled = false;
        if (box.InitVoiceBox(true)) {
            view.device = "已连接子佩语音盒";
            view.Changed();
            applyConfig(false, false);
            call.deviceCheckBusy = false;
            return true;
        }
        PumpWait(1000);
    }

    if (wanted == AllDevices || wanted == SoftphoneOption) {
        view.deviceOption = SoftphoneOption;
        call.line.backend = SoftphoneBackend;
        view.device = "正在检测SIP软电话";
        view.Changed();
        startup.sipEnabled = true;
        if (initSoftphone()) {
            view.device = "已检测到SIP软电话";
            view.Changed();
            call.deviceCheckBusy = false;
            return true;
        }
        startup.sipEnabled = false;
    }

    call.NotifyState(Initialized, "0", false);
    call.deviceCheckBusy = false;
    if (Exiting())
        return false;
    call.line.backend = NoBackend;
    view.device = "未检测到设备";
    view.Changed();
    if (call.line.mState != Initializing)
        call.SetState(Initializing, "-1");
    return false;
}
