#include "events.h"

#include "boxchannel.h"
#include "callclock.h"
#include "codepage.h"
#include "callcontrolevents.h"
#include "log.h"
#include "startup.h"

#include <algorithm>
#include <iterator>

namespace {

// What a step leaves to the handler: go on, end the event (with its closing log
// line), or end it without the closing line.
enum class Flow { Next, Done, Quiet };

struct Context {
    CallControlEvents &line;
    BoxChannel &box;
    CallClock &clock;
    const BoxEvent &event;

    const CallControlState &State() const { return line.State(); }
    bool Robot() const { return Startup().aiMode; }
};

using Step = Flow (*)(Context &);

// Fields left out of a row take the defaults, so a code and a text alone make an event that is
// just shown.
struct EventRow {
    int code;
    const char *text; // {data} and {result} are filled in
    bool traceOnly = false; // the message goes to the log only, not the window
    Step before = nullptr;  // runs before the message
    Step after = nullptr;   // runs after it
};

// Steps that only report an event to call control.
template <void (CallControlEvents::*event)()>
Flow Report(Context &c)
{
    (c.line.*event)();
    return Flow::Next;
}

template <void (CallControlEvents::*event)(const QString &)>
Flow ReportData(Context &c)
{
    (c.line.*event)(c.event.data);
    return Flow::Next;
}

Flow HandsetLifted(Context &c)
{
    c.line.HandsetLifted();
    c.box.SetDevCtrl(vbox::CtrlLineToHeadset, -1);
    c.line.ConnectMicToLine(true);
    // Without a microphone the box itself goes off hook as well; with one the hook is left alone.
    if (!c.State().micIn)
        c.box.HookOff();
    return Flow::Next;
}

Flow HandsetDown(Context &c)
{
    c.box.General(vbox::GenStopDial);
    c.box.SetDevCtrl(vbox::CtrlLineToHeadset, 0);
    if (!c.State().micIn) {
        c.box.HookOn();
        c.clock.ProcessPending();
    }
    // Idle is reported last, once dialling is stopped and the headset and hook are put back.
    c.line.LineIdle();
    return Flow::Next;
}

Flow RingWhenNotIgnored(Context &c)
{
    // As a before step this also holds back the message: an ignored ring is neither shown nor
    // reported, and the hook is put down.
    if (!c.State().ringsIgnored)
        return Flow::Next;
    c.box.HookOn();
    return Flow::Done;
}

Flow DialDone(Context &c)
{
    c.box.General(vbox::GenDialEnded);
    // The setting is inverted: closeMicAfterDial true passes false and cuts the microphone off the
    // line.
    c.line.ConnectMicToLine(!c.line.Settings().closeMicAfterDial);
    // With no outgoing number stored, the end of dialling is not reported to call control.
    if (!c.State().outgoingNumber.isEmpty())
        c.line.Dialled();
    return Flow::Next;
}

Flow MicToLine(Context &c)
{
    c.line.ConnectMicToLine(true);
    return Flow::Next;
}

Flow FarAnswered(Context &c)
{
    // The dial recording is stopped before call control hears of the answer.
    c.line.StopDialRecord();
    c.line.FarAnswered();
    return Flow::Next;
}

Flow LineBroken(Context &c)
{
    const CallState state = c.State().mState;
    // The range test relies on the order of the CallState values. Call control is asked only in
    // these states; if it returns true, the hook and the dial recording are left untouched and the
    // closing log line is dropped.
    if ((state < Ready || state == Offhook) && c.line.LineBroken())
        return Flow::Quiet;
    if (c.State().micIn) {
        c.box.HookOn();
        c.clock.ProcessPending();
    } else {
        c.box.SetDevCtrl(vbox::CtrlLineBroken, 1);
    }
    c.line.StopDialRecord();
    return Flow::Next;
}

Flow DialTone(Context &c)
{
    const CallState state = c.State().mState;
    // In any other state a dial tone is only shown.
    if (state != Initializing && state != NoRington)
        return Flow::Next;
    // Cleared before the hook goes down, because SoftHook drops hook changes while a check is
    // pending.
    c.box.lineCheckPending = false;
    c.line.LineIdle();
    c.clock.ProcessPending();
    c.box.HookOn();
    return Flow::Next;
}

Flow MicIn(Context &c)
{
    c.line.MicPlugged(true);
    return Flow::Next;
}

Flow MicOut(Context &c)
{
    c.box.SetDevCtrl(vbox::CtrlMicUnplugged, 1);
    c.line.MicPlugged(false);
    return Flow::Next;
}

Flow Rejected(Context &c)
{
    // The rejected call leaves the line after a short flash of the hook.
    c.clock.Wait(500);
    c.box.HookOn();
    c.clock.Wait(500);
    c.box.HookOff();
    c.clock.Wait(500);
    c.box.HookOn();
    return Flow::Next;
}

Flow LineStateAnswer(Context &c)
{
    // Any answer ends the check, a busy line included, so that the next CheckLineState can ask
    // again. Only the two idle results reset the line.
    c.box.lineCheckPending = false;
    if (c.event.result == vbox::LineIdle || c.event.result == vbox::LineIdleNoTone) {
        showMsg("重置线路状态", true);
        c.line.LineIdle();
    }
    return Flow::Next;
}

Flow SoftHook(Context &c)
{
    // Hook changes during a line check are ignored, without the closing log line.
    if (c.box.lineCheckPending)
        return Flow::Quiet;
    const int result = c.event.result;
    // Both 1 and 255 connect the line to the headset, except in AI mode.
    if ((result == 1 || result == 255) && !c.Robot())
        c.box.SetDevCtrl(vbox::CtrlLineToHeadset, -1);
    if (result == 0) {
        // A result of 0 has two meanings: in WaitOffHook it counts as the handset being lifted, in
        // other states the headset is cut on channel 0 and the line becomes idle.
        if (c.State().mState == WaitOffHook) {
            c.line.HandsetLifted();
        } else {
            c.box.SetDevCtrl(vbox::CtrlLineToHeadset, 0, true);
            c.line.LineIdle();
        }
    }
    return Flow::Next;
}

Flow MicBeforeDialling(Context &c)
{
    c.line.ConnectMicToLine(!c.line.Settings().closeMicBeforeDial);
    return Flow::Next;
}

Flow DiallingResult(Context &c)
{
    if (c.event.result == vbox::DialNoTone) {
        showMsg("拨号失败，未检查到拨号音", true);
        // A missing dial tone makes the voice box check its line; the answer arrives as
        // EvLineState. A forced dial is only shown.
        if (c.State().backend == VoiceBoxBackend)
            c.box.CheckLineState();
    } else if (c.event.result == vbox::DialForced) {
        showMsg("未检测到拨号音，系统强制拨号", true);
    }
    return Flow::Next;
}

const EventRow kRows[] = {
    {vbox::EvHandsetLifted, "话机摘机", false, nullptr, HandsetLifted},
    {vbox::EvHandsetDown, "话机挂机", false, nullptr, HandsetDown},
    {vbox::EvRing, "来电振铃 {data}", false, RingWhenNotIgnored, Report<&CallControlEvents::Ringing>},
    {vbox::EvCallerId, "接收到来电号码 {data}", false, nullptr, ReportData<&CallControlEvents::CallerNumber>},
    {vbox::EvRingStopped, "对方停止呼入，产生一个未接电话", false, nullptr, Report<&CallControlEvents::LineIdle>},
    {vbox::EvDialDone, "软拨号结束", false, nullptr, DialDone},
    {vbox::EvPlayEnd, "播放文件结束", false, nullptr, Report<&CallControlEvents::FilePlayed>},
    {vbox::EvPlayListEnd, "连续多文件播放结束"},
    {vbox::EvPlayTextEnd, "播放字符结束"},
    {vbox::EvPlayRepeat, "重复播放文件"},
    {vbox::EvLocalRingSent, "给本地phone口设备模拟振铃是发送号码结束"},
    {vbox::EvLocalRingTimeout, "给本地phone口设备模拟振铃超时"},
    {vbox::EvLocalRinging, "给本地phone口设备正在振铃 {data}"},
    {vbox::EvCallSilence, "通话中一定时间的静音了"},
    {vbox::EvDtmf, "通话中接收到DTMF按键:{data}", false, nullptr, ReportData<&CallControlEvents::Dtmf>},
    {vbox::EvFarAnswered, "呼出后对方接听开始通话, lResult:{result}", false, MicToLine, FarAnswered},
    {vbox::EvFarHungUp, "呼出后对方接听通话后挂机了, lResult:{result}", false, nullptr, Report<&CallControlEvents::FarHungUp>},
    {vbox::EvLineBroken, "PSTN线路已经断开", false, nullptr, LineBroken},
    {vbox::EvDialTone, "检测拨号音了, result={result}", false, nullptr, DialTone},
    {vbox::EvPhoneDials, "检测到话机拨号 {data}"},
    {vbox::EvRingback, "检测到回铃了 result={result} data=", true},
    {vbox::EvMicIn, "检测到麦克风插入了", false, nullptr, MicIn},
    {vbox::EvMicOut, "检测到麦克风拔掉了", false, nullptr, MicOut},
    {vbox::EvFlashDone, "拍插簧完成，可以拨分机了"},
    {vbox::EvRejected, "拒接来电完成", false, nullptr, Rejected},
    {vbox::EvSpeechDone, "语音识别完成"},
    {vbox::EvLineFree, "线路已空闲"},
    {vbox::EvCallLog, "产生一个呼叫日志"},
    {vbox::EvSilence, "检测到线路静音了", false, nullptr, Report<&CallControlEvents::Silence>},
    {vbox::EvVoice, "检测到线路有话音了"},
    {vbox::EvLineState, "线路状态:{result}", false, nullptr, LineStateAnswer},
    {vbox::EvSoftHook, "软摘挂机状态变化了 {result}", false, nullptr, SoftHook},
    {vbox::EvDialling, "正在尝试拨号:{data}, lResult={result}", false, MicBeforeDialling, DiallingResult},
    {vbox::EvUsbLost, "设备USB连接已断开，请重新插入", false, nullptr, Report<&CallControlEvents::DeviceLost>},
    {vbox::EvCallerIdSignal, "接收来电号码信号，可能是本次来电，也可能是多次接收到来电号码 (保留功能){data}"},
    {vbox::EvDeviceError, "设备通讯出错"},
};

// Returns null for an unknown code; otherwise the pointer stays valid, as the table is static.
const EventRow *FindRow(int code)
{
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [code](const EventRow &r) { return r.code == code; });
    return row == std::end(kRows) ? nullptr : row;
}

} // namespace

BoxEvent ReadDeviceEvent(const DeviceEvent &record)
{
    BoxEvent event;
    event.channel = record.channel;
    event.code = record.code;
    event.result = record.result;
    // The field is read at its full size, so it needs no terminator; the NUL padding and outer
    // blanks are removed afterwards.
    event.data = FromAnsi(QByteArray(record.data, sizeof record.data)).remove(QChar(0)).trimmed();
    return event;
}

QString EventMessage(const BoxEvent &event)
{
    const EventRow *row = FindRow(event.code);
    if (!row)
        return {};
    // For EvDialling with data 555 and result 2 this gives "正在尝试拨号:555, lResult=2".
    return QString(row->text).replace("{data}", event.data).replace("{result}", QString::number(event.result));
}

void BoxEvents::ProcEvent(const DeviceEvent &record)
{
    // Events that arrive while the program is exiting are dropped, so no step runs during
    // shutdown.
    if (clock.Exiting())
        return;
    const BoxEvent event = ReadDeviceEvent(record);
    // The record's address ties the Enter and Leave lines together in the log; a step may wait in
    // between.
    const QString address = QString::number(quintptr(&record));
    VerboseLine("Enter ProcEvent, lParam=" + address);
    if (Handle(event))
        VerboseLine("Leave ProcEvent, lParam=" + address);
}

bool BoxEvents::Handle(const BoxEvent &event)
{
    const EventRow *row = FindRow(event.code);
    // Unknown codes are skipped silently, yet true lets the closing log line be written.
    if (!row)
        return true;
    Context context{line, box, clock, event};
    Flow flow = row->before ? row->before(context) : Flow::Next;
    if (flow == Flow::Next) {
        // Channels count from 0 in the code and from 1 in messages. The text is built after the
        // before step, and a step that returned Done or Quiet suppresses both the message and the
        // after step.
        const QString message = "通道" + QString::number(event.channel + 1) + ": " + EventMessage(event);
        if (row->traceOnly)
            TraceLine(message);
        else
            showMsg(message, true);
        if (row->after)
            flow = row->after(context);
    }
    return flow != Flow::Quiet;
}
