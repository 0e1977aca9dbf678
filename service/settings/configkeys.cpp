#include "configkeys.h"

#include "callcontrol.h"
#include "config.h"
#include "configvalue.h"
#include "detection.h"
#include "log.h"
#include "process.h"
#include "startup.h"

#include <QDir>

namespace {

// A key's field: the value it writes, reached from the ports of the apply.
#define FIELD(target) +[]([[maybe_unused]] const ConfigPorts &p) -> auto & { return target; }

const char kOn[] = "开启";
const char kOff[] = "关闭";
// Stands in for a secret value even when that value is empty, so a log does not tell whether a
// secret key in the table has been filled in.
const char kMasked[] = "***";

// The engines' default keys (secret), which the test mode reads as well.
const char kXfyunDefaultAppId[] = "xfyunDefaultAppId";
const char kAliyunDefaultKeyID[] = "aliyunDefaultKeyID";
const char kAliyunDefaultKeySecret[] = "aliyunDefaultKeySecret";
const char kAliyun20KeyID[] = "aliyun20KeyID";
const char kAliyun20KeySecret[] = "aliyun20KeySecret";

// ---- conditions of reports ----

bool IfPresent(const ConfigPorts &, bool present)
{
    // Ties the report to the key itself: a default put in force because the key is absent is
    // stored silently.
    return present;
}

// The asrTimeoutEnable row comes before the two timeout rows that use this condition, so the field
// already holds the value of the current apply. With the check off, the two timeouts are still
// stored but not reported.
bool IfAsrTimeout(const ConfigPorts &p, bool)
{
    return p.values.asrTimeoutEnable;
}

// Used by the aliyunKeySecret row together with Form::WhenEmpty: the reminder appears only when an
// ID is set and its secret is empty. The ID's row must stay ahead of the secret's row, or this
// would read the ID of the previous apply.
bool IfAliyunKey(const ConfigPorts &p, bool)
{
    return !p.values.aliyunKeyID.isEmpty();
}

// ---- effects beyond storing ----

// A save base (the key, else --savepath=) moves the records to base + "records/".
void MoveRecordsFolder(const ConfigPorts &p, bool, bool prompt)
{
    // The key's value wins over the start option. A base of "D:/rec" becomes "D:/rec/" and the
    // folder "D:/rec/records/", which keeps the rule that recordsFolder ends with a slash. When
    // both are empty the folder in force stays as it is, and is still reported.
    QString base = p.values.recordSavePath.isEmpty() ? Startup().savePath : p.values.recordSavePath;
    if (!base.isEmpty()) {
        if (!base.endsWith(u'/'))
            base += u'/';
        p.recordsFolder = base + "records/";
        QDir().mkpath(p.recordsFolder);
    }
    showMsg("录音文件保存路径:" + p.recordsFolder, prompt);
}

// The row's default covers an absent key; this covers a negative number written in the settings,
// so -1 selects engine 0 just as a missing key does.
void NonNegativeEngine(const ConfigPorts &p, bool, bool)
{
    if (p.values.asrEngineType < 0)
        p.values.asrEngineType = 0;
}

// A negative time-out keeps the standard one.
void NoRtpTimeout(const ConfigPorts &p, bool, bool)
{
    if (p.values.sipNoRtpTimeout < 0)
        p.values.sipNoRtpTimeout = ConfigValues::kStandardNoRtpTimeout;
}

// Skipping silence needs the noise gate.
void GateForSilenceSkip(const ConfigPorts &p, bool present, bool)
{
    // Tests that the key is there, not what it says. The asrSilenceSkip row follows the
    // removeNoise row, so this replaces the value that row has just stored; moved ahead of it, the
    // effect would be overwritten.
    if (present)
        p.values.removeNoise = true;
}

void WaitFinishNeedsAutoSession(const ConfigPorts &p, bool, bool prompt)
{
    if (!p.values.aliyunAutoSession && prompt)
        p.values.aliWaitFinish = false;
}

void MinimumWait(const ConfigPorts &p, bool, bool)
{
    // The row's default of 800 applies only when the key is absent. A key written as 0 is stored
    // as 0 first and is raised to 800 here, before the report, so the message shows 800 as well.
    if (p.values.aliMinWaitMs == 0)
        p.values.aliMinWaitMs = 800;
}

// The output box keeps this many lines; below 1 it keeps the default. The window
// follows the view.
void OutputBoxLimit(const ConfigPorts &p, bool, bool)
{
    // Storing has already put the raw number in the view, so 0 or -5 is replaced here, before
    // anything is told of the change.
    if (p.call.view.outputLines < 1)
        p.call.view.outputLines = ServerView::kDefaultOutputLines;
    // Has to come after the correction, so that whatever follows the view reads a count of at
    // least 1. It runs on each apply, also when the number is the same as before.
    p.call.view.Changed();
}

// The softphone as the only device: logs in full, and the device option 4 once.
void SoftphoneAsDevice(const ConfigPorts &p, bool present, bool)
{
    if (!present)
        return;
    // Both logs are switched on by the presence of the key, before its value is looked at. Nothing
    // here switches them off again, so removing the key and applying once more leaves them as they
    // are.
    Startup().verboseLog = true;
    Startup().sipLog = true;
    // The field is what the settings ask for, while the detection's flag of the same name is what
    // is in force. Comparing the two keeps a repeated apply from choosing the option again.
    if (p.values.sipAsDevice && !p.detection.sipAsDevice)
        p.detection.OptionClick(SoftphoneOption);
}

// Core files hold the passwords and keys in memory: written only when asked for.
void CoreDumps(const ConfigPorts &p, bool, bool)
{
    AllowCoreDumps(p.values.allowCoreDump);
}

// In local SIP mode (the key present and true) the robot index is the instance.
void RobotIndex(const ConfigPorts &p, bool present, bool)
{
    // Reads localSipMode from the settings table and not from its field, because the field falls
    // back to true when the key is absent. Here an absent or unreadable key has to count as false,
    // so a robotIndex on its own does not change the instance.
    if (present && ReadSetting<bool>(p.settings, "localSipMode").value_or(false))
        Startup().instanceIndex = p.values.robotIndex;
}

// Robot calls and servers have no sound card: without the key the softphone runs
// on the component's null audio device in the AI mode.
void NullAudioInAiMode(const ConfigPorts &p, bool present, bool)
{
    // The row has no fallback, because its default depends on the start mode and cannot be a
    // constant in a static table. A readable key wins in either mode; without one the field
    // follows aiMode on each apply.
    if (!present)
        p.values.sipNullAudio = Startup().aiMode;
}

// Receives the value read back from the box, not the configured one, so the message tells what the
// box really kept. Values other than 2 and 3 get the error text, and so does the 0 that stands for
// a failed read.
QString DialToneFailure(int value)
{
    switch (value) {
    case 2:
        return "检测拨号音失败处理方式: 继续强制拨号";
    case 3:
        return "检测拨号音失败处理方式: 检测线路状态后再自动重拨";
    default:
        return "检测拨号音失败后动作配置出错";
    }
}

QString ValueText(const ConfigValue &value)
{
    // The lambda is compiled once for each type the variant can hold. if constexpr discards the
    // branches that do not fit the type; with a plain if, returning an int or a double as a
    // QString would have to compile too. The bool branch stands ahead of the number branch because
    // QString::number would turn a bool into 1 or 0.
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>)
                return v;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "True" : "False";
            else
                return QString::number(v);
        },
        value);
}

QString OnOff(bool on)
{
    return on ? kOn : kOff;
}

} // namespace

const std::vector<ConfigKey> &ServiceKeys()
{
    static const std::vector<ConfigKey> keys{
        {.key = "filePlayVolumn", .field = FIELD(p.values.filePlayVolumn), .fallback = 100, .form = Form::Value, .text = "文件播放音量:"},
        {.key = "fileRecordVolumn", .field = FIELD(p.values.fileRecordVolumn), .fallback = 100, .form = Form::Value, .text = "文件录音音量:"},
        {.key = "checkVoiceMs", .field = FIELD(p.values.checkVoiceMs), .fallback = 100, .form = Form::Value, .text = "检测线路话声毫秒数:"},
        {.key = "checkSilcenceMs", .field = FIELD(p.values.checkSilcenceMs), .fallback = 100, .form = Form::Value, .text = "检测线路静音毫秒数:"},
        {.key = "speechTimeout", .field = FIELD(p.call.settings.speechTimeout), .fallback = 10, .form = Form::Value, .text = "线路对话静音超时秒数:"},
        {.key = "recordSavePath", .field = FIELD(p.values.recordSavePath), .fallback = QString(), .rule = MoveRecordsFolder},
        {.key = "mediaStateConnect", .field = FIELD(p.values.mediaStateConnect), .fallback = false, .form = Form::OnOff, .text = "以media state为1作为接通标记:", .always = true},
        {.key = "forceMinWait", .field = FIELD(p.values.forceMinWait), .fallback = false, .form = Form::OnOff, .text = "总是强制在minWait设置的最小等待之后再返回识别结果:", .always = true},
        {.key = "outputLines", .field = FIELD(p.call.view.outputLines), .fallback = ServerView::kDefaultOutputLines, .rule = OutputBoxLimit},
        {.key = "allowCoreDump", .field = FIELD(p.values.allowCoreDump), .fallback = false, .form = Form::WhenTrue,
         .text = "已允许写入内存转储文件，仅用于调试：转储文件含有密码和密钥", .always = true, .rule = CoreDumps},
    };
    return keys;
}

const std::vector<DeviceKey> &DeviceParamKeys()
{
    // The columns are key, code, fallback, label and an optional function for the message.
    // busyCount with a fallback of 8 sets 8 when the key is absent or -1, but a configured 0 is
    // set as 0. speechThreshold has a fallback of 0, so without its key nothing is set and the
    // box's own value is only read back. dialtonResultMethod leaves its label empty because
    // DialToneFailure supplies the whole message.
    static const std::vector<DeviceKey> keys{
        {"speechThreshold", 31, 0, "内置语音识别相似度阀值:"},
        {"connectSilence", 11, 0, "内部通话时静音检测时长秒数:"},
        {"echoThreshold", 33, 0, "回音抵消倍数:"},
        {"echoDecValue", 34, 0, "全回音缩小倍数:"},
        {"sigSilenceAM", 35, 0, "静音幅度大小:"},
        {"lineInAM", 52, 0, "录音音量等级:"},
        {"lineOutAM", 53, 0, "播放音量等级:"},
        {"dialtonTimeout", 21, 0, "检测拨号音超时毫秒秒:"},
        {"playAM", 54, 0, "喇叭音量:"},
        {"spkAM", 51, 0, "耳机音量:"},
        {"micAM", 50, 0, "麦克音量:"},
        {"busyCount", 1, 8, "检测忙音个数:"},
        {"ringbackCount", 12, 2, "检测回铃音个数:"},
        {"dialtonResultMethod", 28, 0, "", DialToneFailure},
        {"dialSpeed", 7, 150, "DTMF拨号时间长度毫秒数:"},
        {"dialSilence", 8, 0, "DTMF拨号时间静音间隔长度毫秒数:"},
        {"dialVol", 9, 0, "拨号音量大小:"},
        {"ringThreshold", 80, 0, "来电响铃信号分析门限:"},
        {"ringHighElapse", 26, 0, "检测来电震铃时响铃的至少时间长度毫秒数:"},
        {"ringLowElapse", 27, 0, "检测来电震铃时不响铃的至少时间长度毫秒数:"},
        {"dtmfLevel", 2, 0, "通话中DTMF检测时允许的性噪声级别:"},
        {"dtmfVol", 3, 0, "通话中DTMF检测时允许的音量大小:"},
        {"dtmfCallIdLevel", 100, 0, "来电号码DTMF检测时允许的性噪声级别:"},
        {"dtmfCallIdVol", 102, 0, "来电号码DTMF检测时允许的音量大小:"},
        {"flashELapse", 14, 0, "拍插簧间隔毫秒数:"},
        {"flashEndElaspse", 15, 0, "拍插簧后延迟间隔毫秒数"},
    };
    return keys;
}

const std::vector<DeviceKey> &DeviceCtrlKeys()
{
    // These codes are a numbering of their own and overlap the parameter codes: 8 is ctrlEcho here
    // and dialSilence among the parameters, 28 is ctrlDTMFCallId here and dialtonResultMethod
    // there. A row moved to the other table would therefore reach a different setting. ctrlEcho is
    // the only one switched on without its key. The labels carry no state, since the enabled or
    // disabled suffix is added when the control is reported.
    static const std::vector<DeviceKey> keys{
        {"ctrlEcho", 8, 1, "硬件回音抵消"},
        {"ctrlRecvFSK", 9, 0, "接收FSK来电号码"},
        {"ctrlRecvDTMF", 10, 0, "接收DTMF"},
        {"ctrlDTMFCallId", 28, 0, "DTMF模式接收来电号码"},
        {"ctrlWatchDog", 12, 0, "关门狗状态"},
    };
    return keys;
}

const std::vector<ConfigKey> &CallKeys()
{
    // The two microphone settings go back to false when their keys are absent. playOnLoudspeaker
    // has no fallback, so an absent key leaves the current choice alone, and it is reported only
    // while it is true.
    static const std::vector<ConfigKey> keys{
        {.key = "closeMicBeforeDial", .field = FIELD(p.call.settings.closeMicBeforeDial), .fallback = false, .form = Form::Choice, .text = "拨号前关闭麦克风 已开启", .otherText = "拨号前关闭麦克风 已关闭"},
        {.key = "closeMicAfterDial", .field = FIELD(p.call.settings.closeMicAfterDial), .fallback = false, .form = Form::Choice, .text = "拨号后关闭麦克风 已开启", .otherText = "拨号后关闭麦克风 已关闭"},
        {.key = "playOnLoudspeaker", .field = FIELD(p.call.settings.playOnLoudspeaker), .form = Form::WhenTrue, .text = "线路声音已转到盒子喇叭上播放，开启无耳机监听模式"},
    };
    return keys;
}

const std::vector<ConfigKey> &SubsystemKeys()
{
    static const std::vector<ConfigKey> keys{
        {.key = "userWordsFile", .field = FIELD(p.values.userWordsFile), .fallback = QString(), .form = Form::Value, .text = "用户词典文件路径:"},
        {.key = "asrEngineType", .field = FIELD(p.values.asrEngineType), .fallback = 0, .rule = NonNegativeEngine},
        {.key = "useSystemLocalASR", .field = FIELD(p.values.useSystemLocalASR), .fallback = false},
        {.key = "enableDAR", .field = FIELD(p.values.enableDAR), .fallback = true, .form = Form::Choice, .text = "已开启本地拨号后语音识别", .otherText = "已关闭本地拨号后语音识别", .when = IfPresent},
        {.key = "delayDAR", .field = FIELD(p.values.delayDAR), .fallback = true, .form = Form::Choice, .text = "延后拨号后录音识别", .otherText = "延后拨号后录音实时识别"},
        {.key = "asrTimeoutEnable", .field = FIELD(p.values.asrTimeoutEnable), .fallback = false, .form = Form::Choice, .text = "语音识别结果等待超时检测开启", .otherText = "语音识别结果等待超时检测未开启"},
        {.key = "allASRTimeoutMs", .field = FIELD(p.values.allASRTimeoutMs), .fallback = 0, .form = Form::Value, .text = "语音识别最大断句超时毫秒数:", .when = IfAsrTimeout},
        {.key = "lastASRTimeoutMs", .field = FIELD(p.values.lastASRTimeoutMs), .fallback = 0, .form = Form::Value, .text = "语音识别最近断句超时毫秒数:", .when = IfAsrTimeout},
        {.key = "removeNoise", .field = FIELD(p.values.removeNoise), .fallback = true, .form = Form::Choice, .text = "是否启用语音流消噪: 开启",
         .otherText = "是否启用语音流消噪: 关闭\n注意，消噪功能关闭好，自动过滤静音数据段等各种功能将失效，仅用于测试对比"},
        {.key = "lowPowerValue", .field = FIELD(p.values.lowPowerValue), .fallback = 0.1, .form = Form::TwoDecimals, .text = "消噪低音量阈值:"},
        {.key = "midPowerValue", .field = FIELD(p.values.midPowerValue), .fallback = 0.3, .form = Form::TwoDecimals, .text = "消噪中音量阈值:"},
        {.key = "highPowerValue", .field = FIELD(p.values.highPowerValue), .fallback = 0.9, .form = Form::TwoDecimals, .text = "消噪高音量阈值:"},
        {.key = "saveFineRecord", .field = FIELD(p.values.saveFineRecord), .fallback = false, .form = Form::Choice, .text = "是否保存语音消噪或超采样后的录音文件: 保存", .otherText = "是否保存语音消噪或超采样后的录音文件: 不保存"},
        {.key = "asrSilenceSkip", .field = FIELD(p.values.asrSilenceSkip), .fallback = true, .form = Form::Choice, .text = "调用讯飞识别处理时自动过滤掉用户语音前面的静音，节省调用次数",
         .otherText = "静音数据也传给识别处理，会增加识别接口的数据调用量，仅用于测试对比", .rule = GateForSilenceSkip},
        {.key = "saveSplitFineRecord", .field = FIELD(p.values.saveSplitFineRecord), .fallback = false, .form = Form::Choice, .text = "自动过滤静音数据后分段保存用户语音录音文件", .otherText = "不分段保存用户语音录音文件"},
        {.key = "xfyunAppId", .field = FIELD(p.values.xfyunAppId), .fallback = QString(), .form = Form::TextOrElse, .text = "讯飞识别引擎所使用AppId:",
         .otherText = "使用内部测试AppId，注意，若更改此AppId后需要更新相应资源文件"},
        {.key = "xfyunEOSTimeoutMs", .field = FIELD(p.values.xfyunEOSTimeoutMs), .fallback = 800, .form = Form::Value, .text = "讯飞识别引擎尾部静音超时毫秒数:"},
        {.key = "aliyunKeyID", .field = FIELD(p.values.aliyunKeyID), .fallback = QString(), .form = Form::TextOrElse, .text = "阿里识别引擎所使用AccessKeyID:",
         .otherText = "使用内部测试阿里云AccessKeyID，注意可能会超过并发限制而不能使用"},
        {.key = "aliyunKeySecret", .field = FIELD(p.values.aliyunKeySecret), .fallback = QString(), .form = Form::WhenEmpty, .text = "阿里识别引擎还需要配置和AccessKeyID相应的AccessKeySecret",
         .when = IfAliyunKey, .secret = true},
        {.key = kXfyunDefaultAppId, .field = FIELD(p.values.xfyunDefaultAppId), .fallback = QString(), .secret = true},
        {.key = kAliyunDefaultKeyID, .field = FIELD(p.values.aliyunDefaultKeyID), .fallback = QString(), .secret = true},
        {.key = kAliyunDefaultKeySecret, .field = FIELD(p.values.aliyunDefaultKeySecret), .fallback = QString(), .secret = true},
        {.key = kAliyun20KeyID, .field = FIELD(p.values.aliyun20KeyID), .fallback = QString(), .secret = true},
        {.key = kAliyun20KeySecret, .field = FIELD(p.values.aliyun20KeySecret), .fallback = QString(), .secret = true},
        {.key = "ali20", .field = FIELD(Startup().ali20), .form = Form::Choice, .text = "使用阿里识别引擎2.0版", .otherText = "使用阿里识别引擎1.0版"},
        {.key = "aliyunAutoSession", .field = FIELD(p.values.aliyunAutoSession), .fallback = false, .form = Form::OnOff, .text = "阿里云识别自动重启会话模式: "},
        {.key = "aliWaitFinish", .field = FIELD(p.values.aliWaitFinish), .fallback = false, .form = Form::OnOff, .text = "阿里云识别等待断句结束: ", .rule = WaitFinishNeedsAutoSession},
        {.key = "aliMinWaitMs", .field = FIELD(p.values.aliMinWaitMs), .fallback = 800, .form = Form::Value, .text = "阿里云识别结果等待最短毫秒数: ", .rule = MinimumWait},
        {.key = "fastHangoffBaseOnDAR", .field = FIELD(p.values.fastHangoffBaseOnDAR), .fallback = false, .form = Form::Choice,
         .text = "已开启本地拨号后语音识别到空号、占线、挂断、关机后主动快速挂断", .otherText = "已关闭本地拨号后语音后主动快速挂断", .when = IfPresent},
        {.key = "record16k", .field = FIELD(p.values.record16k)},
        {.key = "useICE", .field = FIELD(p.values.useICE), .fallback = false, .form = Form::OnOff, .text = "启用ICE打洞: "},
        {.key = "useTurn", .field = FIELD(p.values.useTurn), .fallback = false, .form = Form::OnOff, .text = "启用Turn中转: "},
        {.key = "no_VAD", .field = FIELD(p.values.no_VAD), .fallback = true, .form = Form::OnWhenFalse, .text = "启用静音端点检测: ", .always = true},
        {.key = "quality", .field = FIELD(p.values.quality), .fallback = 8, .form = Form::Value, .text = "音频编码质量: ", .always = true},
        {.key = "jb_init", .field = FIELD(p.values.jb_init), .fallback = 120, .form = Form::Value, .text = "网络防抖参数jb_init: ", .always = true},
        {.key = "jb_max", .field = FIELD(p.values.jb_max), .fallback = 360, .form = Form::Value, .text = "网络防抖参数jb_max: ", .always = true},
        {.key = "jb_max_pre", .field = FIELD(p.values.jb_max_pre), .fallback = 240, .form = Form::Value, .text = "网络防抖参数jb_max_pre: ", .always = true},
        {.key = "jb_min_pre", .field = FIELD(p.values.jb_min_pre), .fallback = 60, .form = Form::Value, .text = "网络防抖参数jb_min_pre: ", .always = true},
        {.key = "idleToneDelay", .field = FIELD(p.call.settings.idleToneDelay), .fallback = 0, .form = Form::Delay, .text = "已启用正常挂断提示音，提示音延时 %1 毫秒", .otherText = "已关闭正常挂断提示音"},
        {.key = "failToneDelay", .field = FIELD(p.call.settings.failToneDelay), .fallback = 0, .form = Form::Delay, .text = "已启用呼叫异常断线提示音，提示音延时 %1 毫秒", .otherText = "已关闭呼叫异常断线提示音"},
        {.key = "hangupNoDelay", .field = FIELD(p.call.settings.hangupWithoutDelay), .form = Form::Choice, .text = "主叫主动挂断时不延时播放断线提示音", .otherText = "主叫主动挂断时也播放断线提示音"},
        {.key = "playDigits", .field = FIELD(p.call.settings.playDigits), .fallback = false, .form = Form::OnOff, .text = "启用拨号提示音:"},
        {.key = "ignoreIncomingCall", .field = FIELD(p.values.ignoreIncomingCall), .fallback = false, .form = Form::WhenTrue, .text = "已配置忽略所有来电！", .always = true},
        {.key = "sipAsDevice", .field = FIELD(p.values.sipAsDevice), .fallback = false, .rule = SoftphoneAsDevice},
        {.key = "localSipMode", .field = FIELD(p.values.localSipMode), .fallback = true},
        {.key = "robotIndex", .field = FIELD(p.values.robotIndex), .rule = RobotIndex},
        {.key = "roundRobin", .field = FIELD(p.values.roundRobin), .fallback = false},
        {.key = "sipNullAudio", .field = FIELD(p.values.sipNullAudio), .rule = NullAudioInAiMode},
        {.key = "sipDefaultPassword", .field = FIELD(p.values.sipDefaultPassword), .fallback = QString(), .secret = true},
        {.key = "sipGatewayAddress", .field = FIELD(p.values.sipGatewayAddress), .fallback = QString()},
        {.key = "sipTokenSalt1", .field = FIELD(p.values.sipTokenSalt1), .fallback = QString(), .secret = true},
        {.key = "sipTokenSalt2", .field = FIELD(p.values.sipTokenSalt2), .fallback = QString(), .secret = true},
        {.key = "sipNoRtpTimeout", .field = FIELD(p.values.sipNoRtpTimeout), .fallback = ConfigValues::kStandardNoRtpTimeout, .rule = NoRtpTimeout},
        {.key = "sipTransport", .field = FIELD(p.values.sipTransport), .fallback = QString()},
        {.key = "sipSrtp", .field = FIELD(p.values.sipSrtp), .fallback = QString("off")},
        {.key = "sipStunServer", .field = FIELD(p.values.sipStunServer), .fallback = QString()},
        {.key = "sipCaFile", .field = FIELD(p.values.sipCaFile), .fallback = QString()},
        {.key = "sipFromPort", .field = FIELD(p.values.sipFromPort), .fallback = true},
        {.key = "cloudMiHuaBase", .field = FIELD(p.values.cloudMiHuaBase), .fallback = QString()},
        {.key = "cloudCallbackBase", .field = FIELD(p.values.cloudCallbackBase), .fallback = QString()},
        {.key = "cloudStatusBase", .field = FIELD(p.values.cloudStatusBase), .fallback = QString()},
        {.key = "cloudStatusAuthorization", .field = FIELD(p.values.cloudStatusAuthorization), .fallback = QString(), .secret = true},
        {.key = "cloudCaFile", .field = FIELD(p.values.cloudCaFile), .fallback = QString()},
        {.key = "cloudAccountsFile", .field = FIELD(p.values.cloudAccountsFile), .fallback = QString()},
        {.key = "cloudDesktopClient", .field = FIELD(p.values.cloudDesktopClient), .fallback = QString()},
        {.key = "cloudDesktopProcess", .field = FIELD(p.values.cloudDesktopProcess), .fallback = QString()},
    };
    return keys;
}

const std::vector<ConfigKey> &SoftphoneKeys()
{
    // Rows marked always are reported on a silent apply as well. apiConfigKey is both always
    // reported and secret, which works because its form prints the text without the value;
    // changing it to Form::Value would put the secret in the message. softPhonePassword has no
    // form and so gives no message. An absent softPhoneSipUrl keeps the address in force, while
    // the user name and password are emptied.
    static const std::vector<ConfigKey> keys{
        {.key = "apiConfigKey", .field = FIELD(p.values.cloudApiConfig), .fallback = QString(), .form = Form::WhenNotEmpty, .text = "sip模式改用API方式，配置字符串", .always = true, .secret = true},
        {.key = "softPhoneSipUrl", .field = FIELD(p.values.softPhoneSipUrl), .form = Form::Value, .text = "sip客户端连接的设备或服务器ip地址:", .always = true},
        {.key = "softPhoneUserName", .field = FIELD(p.values.softPhoneUserName), .fallback = QString(), .form = Form::Value, .text = "sip客户端连接的sip服务器帐户:", .always = true},
        {.key = "softPhonePassword", .field = FIELD(p.values.softPhonePassword), .fallback = QString(), .secret = true},
        {.key = "localDataInAppPath", .field = FIELD(Startup().localDataInAppPath)},
        {.key = "rtpPort", .field = FIELD(p.values.rtpPort), .fallback = 0},
    };
    return keys;
}

// Builds the wording only: the always and secret flags and the when condition are not looked at
// here, so the caller has to decide beforehand whether the key is to be reported.
QStringList ConfigKeyMessages(const ConfigKey &key, const ConfigValue &value)
{
    // std::get throws std::bad_variant_access when the variant holds another type. The lambdas
    // delay that access until a form asks for it, so a row's form has to suit its field: OnOff or
    // Choice on an int field would throw when reported.
    const auto flag = [&] { return std::get<bool>(value); };
    const auto text = [&] { return std::get<QString>(value); };
    QString shown;
    switch (key.form) {
    case Form::None:
        return {};
    case Form::Value:
        shown = key.text + ValueText(value);
        break;
    case Form::TwoDecimals:
        // Rounds in the message only, so 0.1 is shown as 0.10 and 0.125 still acts with its full
        // precision.
        shown = key.text + QString::number(std::get<double>(value), 'f', 2);
        break;
    case Form::OnOff:
        shown = key.text + OnOff(flag());
        break;
    case Form::OnWhenFalse:
        // For a key that switches something off while its text speaks of it being on: no_VAD set
        // to true reports the detection as "关闭", and false as "开启".
        shown = key.text + OnOff(!flag());
        break;
    case Form::Choice:
        shown = flag() ? key.text : key.otherText;
        break;
    case Form::WhenTrue:
        if (!flag())
            return {};
        shown = key.text;
        break;
    case Form::Delay: {
        const int ms = std::get<int>(value);
        // With 500 the %1 in the text becomes 500; 0 and negative values count as switched off and
        // give the other text. The text therefore needs its %1 to show the delay.
        shown = ms >= 1 ? QString(key.text).arg(ms) : QString(key.otherText);
        break;
    }
    case Form::TextOrElse:
        // An empty value gets a message of its own, so the report does not end in a bare label.
        shown = text().isEmpty() ? key.otherText : key.text + text();
        break;
    case Form::WhenEmpty:
        // A value that is there gives an empty list, not an empty message. The value itself is
        // never part of the text, which lets a secret key use this form.
        if (!text().isEmpty())
            return {};
        shown = key.text;
        break;
    case Form::WhenNotEmpty:
        if (text().isEmpty())
            return {};
        shown = key.text;
        break;
    }
    // A text with a line break becomes several messages, as with removeNoise, whose text for false
    // gives two. A text without one gives a list with a single entry.
    return shown.split(u'\n');
}

const QStringList &SecretKeys()
{
    static const QStringList keys = [] {
        QStringList secret;
        for (const auto *table : {&ServiceKeys(), &CallKeys(), &SubsystemKeys(), &SoftphoneKeys()})
            for (const ConfigKey &row : *table)
                if (row.secret)
                    secret << QLatin1String(row.key);
        return secret;
    }();
    return keys;
}

bool IsSecretKey(const QString &key)
{
    return SecretKeys().contains(key, Qt::CaseInsensitive);
}

std::vector<std::pair<QString, QString>> SettingsForLog(const JsonObject &settings)
{
    std::vector<std::pair<QString, QString>> lines;
    // Goes through the settings and not the key tables, so keys without a row are listed too, with
    // their values as they stand. A new key with a private value therefore needs a row with the
    // secret flag. A value that has no text form is listed as empty.
    for (const auto &[key, value] : settings.Items())
        lines.emplace_back(key, IsSecretKey(key) ? QString(kMasked) : value.Text().value_or(QString()));
    return lines;
}

void ReadEngineDefaultKeys(const JsonObject &settings, ConfigValues &values)
{
    // Pairs each key with a pointer to the member it fills. The key constants are the ones the
    // rows of SubsystemKeys use, so a renamed key stays the same for the test mode and for a full
    // apply.
    const std::pair<const char *, QString ConfigValues::*> keys[] = {
        {kXfyunDefaultAppId, &ConfigValues::xfyunDefaultAppId},
        {kAliyunDefaultKeyID, &ConfigValues::aliyunDefaultKeyID},
        {kAliyunDefaultKeySecret, &ConfigValues::aliyunDefaultKeySecret},
        {kAliyun20KeyID, &ConfigValues::aliyun20KeyID},
        {kAliyun20KeySecret, &ConfigValues::aliyun20KeySecret},
    };
    // Writes all five members on each call, so a value left from an earlier table is cleared when
    // its key is absent from this one.
    for (const auto &[key, field] : keys)
        values.*field = ReadSetting<QString>(settings, key).value_or(QString());
}
