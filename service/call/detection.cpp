#include "detection.h"

#include "callcontrol.h"
#include "log.h"
#include "pumpwait.h"
#include "startup.h"
#include "timescale.h"

DeviceDetection::DeviceDetection(CallControl &call) : call(call)
{
    tmrStartCheck.setInterval(ScaledMs(500));
    connect(&tmrStartCheck, &QTimer::timeout, this, &DeviceDetection::StartCheckTick);
    call.RedetectDevice = [this] { CheckDeviceImp(); };
}

void DeviceDetection::OptionClick(int index, bool log)
{
    if (log)
        TraceLine("optDeviceOpts_Click");
    call.view.deviceOption = index;
    if (index == SoftphoneOption)
        sipAsDevice = true;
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
    // The timer is still running here, so a busy tick is tried again 500 ms later.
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

    view.prompt = "设备检测中";
    view.Changed();
    ProcessPending();
    TraceLine("CheckDeviceImp");
    call.CloseLine();
    applyConfig(false, true);

    int wanted = view.deviceOption;
    call.SetState(Initializing, "0");
    if (sipAsDevice)
        wanted = SoftphoneOption;

    for (const DetectionStep &step : steps) {
        if (wanted != AllDevices && wanted != step.option)
            continue;
        view.deviceOption = step.option;
        view.device = step.line->Trying();
        view.Changed();
        call.SetActiveLine(step.line);
        if (step.line->Open(true)) {
            view.device = step.line->Found();
            view.Changed();
            if (step.applyConfigWhenFound)
                applyConfig(false, false);
            call.deviceCheckBusy = false;
            return true;
        }
        if (step.waitAfterFailureMs > 0)
            PumpWait(step.waitAfterFailureMs);
    }

    call.NotifyState(Initialized, "0", false);
    call.deviceCheckBusy = false;
    if (Exiting())
        return false;
    call.ClearActiveLine();
    view.device = "未检测到设备";
    view.Changed();
    if (call.State().mState != Initializing)
        call.SetState(Initializing, "-1");
    return false;
}
