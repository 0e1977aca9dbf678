#include "events.h"

#include "callcontrol.h"
#include "codepage.h"
#include "device.h"
#include "log.h"
#include "pumpwait.h"
#include "startup.h"

#include <map>

namespace {

// Texts of the events; {data} and {result} are filled in.
const std::map<int, const char *> kMessages = {
    {1, "话机摘机"},
    {2, "话机挂机"},
    {3, "来电振铃 {data}"},
    {4, "接收到来电号码 {data}"},
    {5, "对方停止呼入，产生一个未接电话"},
    {6, "软拨号结束"},
    {7, "播放文件结束"},
    {8, "连续多文件播放结束"},
    {9, "播放字符结束"},
    {10, "重复播放文件"},
    {11, "给本地phone口设备模拟振铃是发送号码结束"},
    {12, "给本地phone口设备模拟振铃超时"},
    {13, "给本地phone口设备正在振铃 {data}"},
    {14, "通话中一定时间的静音了"},
    {15, "通话中接收到DTMF按键:{data}"},
    {16, "呼出后对方接听开始通话, lResult:{result}"},
    {17, "呼出后对方接听通话后挂机了, lResult:{result}"},
    {18, "PSTN线路已经断开"},
    {19, "检测拨号音了, result={result}"},
    {20, "检测到话机拨号 {data}"},
    {21, "检测到回铃了 result={result} data="},
    {22, "检测到麦克风插入了"},
    {23, "检测到麦克风拔掉了"},
    {24, "拍插簧完成，可以拨分机了"},
    {25, "拒接来电完成"},
    {26, "语音识别完成"},
    {27, "线路已空闲"},
    {36, "产生一个呼叫日志"},
    {37, "检测到线路静音了"},
    {38, "检测到线路有话音了"},
    {70, "线路状态:{result}"},
    {100, "软摘挂机状态变化了 {result}"},
    {106, "正在尝试拨号:{data}, lResult={result}"},
    {195, "设备USB连接已断开，请重新插入"},
    {198, "接收来电号码信号，可能是本次来电，也可能是多次接收到来电号码 (保留功能){data}"},
    {199, "设备通讯出错"},
};

constexpr int kLineBrokenLimit = 6;

} // namespace

BoxEvent ReadDeviceEvent(const DeviceEvent &record)
{
    BoxEvent event;
    event.channel = record.channel;
    event.code = record.code;
    event.result = record.result;
    event.data = FromAnsi(QByteArray(record.data, sizeof record.data)).remove(QChar(0)).trimmed();
    return event;
}

QString EventMessage(const BoxEvent &event)
{
    const auto row = kMessages.find(event.code);
    if (row == kMessages.end())
        return {};
    return QString(row->second).replace("{data}", event.data).replace("{result}", QString::number(event.result));
}

void BoxEvents::ProcEvent(const DeviceEvent &record)
{
    if (Exiting())
        return;
    const BoxEvent event = ReadDeviceEvent(record);
    const QString address = QString::number(quintptr(&record));
    VerboseLine("Enter ProcEvent, lParam=" + address);
    const QString prefix = "通道" + QString::number(event.channel + 1) + ": ";
    if (Handle(event, prefix))
        VerboseLine("Leave ProcEvent, lParam=" + address);
}

void BoxEvents::WaitThenHookOn(int ms)
{
    PumpWait(ms);
    box.HookOn();
}

bool BoxEvents::Handle(const BoxEvent &event, const QString &prefix)
{
    LineState &line = call.line;
    const bool aiMode = Startup().aiMode;
    const auto show = [&] { showMsg(prefix + EventMessage(event), true); };

    // Steps that come before the message.
    switch (event.code) {
    case 3:
        if (line.ringsIgnored) {
            box.HookOn();
            return true;
        }
        break;
    case 16:
        call.ConnectMicToLine(true);
        break;
    case 106:
        call.ConnectMicToLine(!call.settings.closeMicBeforeDial);
        break;
    }

    if (event.code == 21)
        TraceLine(prefix + EventMessage(event));
    else if (kMessages.count(event.code))
        show();

    switch (event.code) {
    case 1:
        call.SetState(Offhook, "-1");
        box.SetDevCtrl(5, -1);
        call.ConnectMicToLine(true);
        if (!line.micIn)
            box.HookOff();
        break;
    case 2:
        box.General(4);
        box.SetDevCtrl(5, 0);
        if (!line.micIn) {
            box.HookOn();
            ProcessPending();
        }
        call.DoSetReady();
        break;
    case 3:
        call.SetState(Ring, "-1");
        break;
    case 4:
        call.NotifyCallerNumber(event.data);
        break;
    case 5:
        call.DoSetReady();
        break;
    case 6:
        box.General(80);
        call.ConnectMicToLine(!call.settings.closeMicAfterDial);
        if (!line.outgoingNumber.isEmpty())
            call.DoCallOutFinish();
        break;
    case 7:
        call.Media().DoStopPlay();
        break;
    case 15:
        call.NotifyOnDTMF(event.data);
        break;
    case 16:
        call.Media().DoStopDialRecord();
        call.DoConversation();
        break;
    case 17:
        call.Media().DoStopPlay();
        call.DoHangup(false, false);
        break;
    case 18:
        if (line.mState < Ready || line.mState == Offhook) {
            ++line.lineBrokenCount;
            if (line.lineBrokenCount > kLineBrokenLimit) {
                call.deviceCheckBusy = false;
                call.RedetectDevice();
                return false;
            }
        }
        if (line.micIn) {
            box.HookOn();
            ProcessPending();
        } else {
            box.SetDevCtrl(3, 1);
        }
        call.Media().DoStopDialRecord();
        break;
    case 19:
        if (line.mState == Initializing || line.mState == NoRington) {
            box.lineCheckPending = false;
            call.DoSetReady();
            ProcessPending();
            box.HookOn();
        }
        break;
    case 22:
        line.micIn = true;
        call.NotifyMicIn(true);
        break;
    case 23:
        box.SetDevCtrl(17, 1);
        call.NotifyMicIn(false);
        if (!aiMode)
            line.micIn = false;
        break;
    case 25:
        WaitThenHookOn(500);
        PumpWait(500);
        box.HookOff();
        WaitThenHookOn(500);
        break;
    case 37:
        if (aiMode && !Startup().aiKeepRecording)
            call.Media().DoStopCallRecord(false);
        break;
    case 70:
        box.lineCheckPending = false;
        if (event.result == 2 || event.result == 3) {
            showMsg("重置线路状态", true);
            call.DoSetReady();
        }
        break;
    case 100:
        if (box.lineCheckPending)
            return false;
        if ((event.result == 1 || event.result == 255) && !aiMode)
            box.SetDevCtrl(5, -1);
        if (event.result == 0) {
            if (line.mState == WaitOffHook) {
                call.SetState(Offhook, "-1");
            } else {
                box.SetDevCtrl(5, 0, true);
                call.DoSetReady();
            }
        }
        break;
    case 106:
        if (event.result == 3) {
            showMsg("拨号失败，未检查到拨号音", true);
            box.CheckLineState();
        } else if (event.result == 2) {
            showMsg("未检测到拨号音，系统强制拨号", true);
        }
        break;
    case 195:
        call.SetState(Initializing, "-1");
        break;
    }
    return true;
}
