#include "callcontrol.h"
#include "codepage.h"
#include "config.h"
#include "configfile.h"
#include "detection.h"
#include "log.h"
#include "startup.h"
#include "fakeline.h"
#include "stateprobe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace {

enum Kind { Param, Ctrl };

// The box's parameters and controls as a map; sets and reads can be made to fail.
class FakeDevice : public ConfigDevice {
public:
    std::map<std::pair<Kind, int>, int> box;
    bool setFails = false;
    bool readFails = false;
    bool reversePolarity = false;
    bool open = true;

    bool Available() override { return open; }
    bool SetParam(int code, int value) override { return Set(Param, code, value); }
    bool SetDevCtrl(int code, int value) override { return Set(Ctrl, code, value); }
    std::optional<int> GetParam(int code) override { return Get(Param, code); }
    std::optional<int> GetDevCtrl(int code) override { return Get(Ctrl, code); }
    bool ReversePolaritySupported() override { return reversePolarity; }

    // The value set, nullopt when the service never set it.
    std::optional<int> Value(Kind kind, int code) const
    {
        const auto it = box.find({kind, code});
        return it == box.end() ? std::nullopt : std::optional<int>(it->second);
    }

private:
    bool Set(Kind kind, int code, int value)
    {
        if (setFails)
            return false;
        box[{kind, code}] = value;
        return true;
    }
    std::optional<int> Get(Kind kind, int code) const
    {
        if (readFails)
            return std::nullopt;
        return Value(kind, code).value_or(0);
    }
};

class ApplyConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        Startup() = StartupSettings{};
        softphone.hook = false;
        softphone.softphone = true;
        settings.SetIgnoreCase(true);
        SetOutputBox([this](const QString &line) {
            static const QRegularExpression prefix(R"(^\d\d:\d\d:\d\d:\d\d\d )");
            messages << QString(line).remove(prefix).chopped(2);
        });
    }

    void TearDown() override
    {
        SetOutputBox({});
        Startup() = StartupSettings{};
    }

    QString ConfigPath() const { return dir.filePath("config.ini"); }

    void WriteConfig(const QByteArray &bytes)
    {
        QFile file(ConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    void Apply(bool prompt = false, bool skipSipBlock = false)
    {
        messages.clear();
        applier.ApplyConfig(prompt, skipSipBlock);
    }

    QTemporaryDir dir;
    JsonObject settings;
    FakeDevice device;
    ServerView view;
    CallControl call{view};
    FakeLine softphone; // a line under softphone control, made active where a test needs one
    DeviceDetection detection{call};
    ConfigValues values;
    QString recordsFolder = "initial/";
    ConfigApplier applier{{settings, device, call, detection, values, recordsFolder, dir.filePath("config.ini")}};
    QStringList messages;
};

// True when every expected message appears in messages, in this order.
testing::AssertionResult InOrder(const QStringList &messages, const QStringList &expected)
{
    qsizetype at = 0;
    for (const QString &text : expected) {
        at = messages.indexOf(text, at);
        if (at < 0)
            return testing::AssertionFailure() << "missing or out of order: " << text.toStdString() << "\nmessages:\n"
                                               << messages.join('\n').toStdString();
        ++at;
    }
    return testing::AssertionSuccess();
}

// ---- the box's parameters and controls ----

struct DeviceCase {
    const char *name;
    const char *file;      // nullptr: no config.ini
    const char *setConfig; // a setConfig object merged before the apply, or nullptr
    Kind kind;
    int code;
    std::optional<int> expected; // nullopt: never set
};

// Parametrised cases print as their names.
template <typename Case>
void PrintCase(const Case &c, std::ostream *os)
{
    *os << c.name;
}
void PrintTo(const DeviceCase &c, std::ostream *os) { PrintCase(c, os); }

class DeviceKeyTest : public ApplyConfigTest, public testing::WithParamInterface<DeviceCase> {};

TEST_P(DeviceKeyTest, SetsTheBox)
{
    const DeviceCase &c = GetParam();
    if (c.file)
        WriteConfig(c.file);
    if (c.setConfig)
        MergeConfig(ParseJson(QString::fromUtf8(c.setConfig))->Object(), settings);
    Apply();
    EXPECT_EQ(device.Value(c.kind, c.code), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DeviceKeyTest,
    testing::Values(DeviceCase{"NegativeTakesTheDefault", "busyCount=-1\r\n", nullptr, Param, 1, 8},
                    DeviceCase{"CommentedKeyTakesTheDefault", "#dialSpeed=100\r\n", nullptr, Param, 7, 150},
                    DeviceCase{"ValueEndsAtSecondEquals", "spkAM=5=6\r\n", nullptr, Param, 51, 5},
                    DeviceCase{"FileOverridesSetConfig", "busyCount=6\r\n", R"({"busyCount": 4})", Param, 1, 6},
                    DeviceCase{"SetConfigWithoutFile", nullptr, R"({"BUSYCOUNT": 4})", Param, 1, 4},
                    DeviceCase{"UnreadableTakesTheDefault", "busyCount=abc\r\n", nullptr, Param, 1, 8},
                    DeviceCase{"ZeroIsAValue", "ringbackCount=0\r\n", nullptr, Param, 12, 0},
                    DeviceCase{"NoDefaultLeavesTheBox", "", nullptr, Param, 31, std::nullopt},
                    DeviceCase{"ControlDefault", "", nullptr, Ctrl, 8, 1},
                    DeviceCase{"ControlOff", "ctrlEcho=0\r\n", nullptr, Ctrl, 8, 0},
                    DeviceCase{"ControlOn", "ctrlRecvFSK=1\r\n", nullptr, Ctrl, 9, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApplyConfigTest, RingThreshold15IgnoresRingsUntilRestart)
{
    WriteConfig("ringThreshold=14\r\n");
    Apply();
    EXPECT_EQ(device.Value(Param, 80), 14);
    EXPECT_FALSE(StateOf(call).ringsIgnored);

    WriteConfig("ringThreshold=15\r\n");
    Apply();
    EXPECT_EQ(device.Value(Param, 80), 15);
    EXPECT_TRUE(StateOf(call).ringsIgnored);

    WriteConfig("ringThreshold=20\r\n");
    Apply();
    EXPECT_EQ(device.Value(Param, 80), 20);
    EXPECT_TRUE(StateOf(call).ringsIgnored);
}

struct ReadBackCase {
    const char *name;
    const char *file;
    bool setFails;
    bool readFails;
    const char *shown;   // an expected message
    const char *skipped; // a message that must not appear, or nullptr
};

void PrintTo(const ReadBackCase &c, std::ostream *os) { PrintCase(c, os); }

class ReadBackTest : public ApplyConfigTest, public testing::WithParamInterface<ReadBackCase> {};

TEST_P(ReadBackTest, ReportsWhatTheBoxKept)
{
    const ReadBackCase &c = GetParam();
    WriteConfig(c.file);
    device.box[{Param, 31}] = 70; // the box's own value of a key without default
    device.setFails = c.setFails;
    device.readFails = c.readFails;
    Apply();
    EXPECT_TRUE(messages.contains(QString::fromUtf8(c.shown))) << messages.join('\n').toStdString();
    if (c.skipped) {
        EXPECT_TRUE(messages.filter(QString::fromUtf8(c.skipped)).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadBackTest,
    testing::Values(ReadBackCase{"Param", "busyCount=6\r\n", false, false, "检测忙音个数:6", nullptr},
                    ReadBackCase{"BoxOwnValue", "", false, false, "内置语音识别相似度阀值:70", nullptr},
                    ReadBackCase{"FailedReadShowsZero", "busyCount=6\r\n", false, true, "检测忙音个数:0", nullptr},
                    ReadBackCase{"FailedSetSkipsTheKey", "busyCount=6\r\n", true, false, "内置语音识别相似度阀值:70", "检测忙音个数:"},
                    ReadBackCase{"ControlOn", "ctrlRecvDTMF=1\r\n", false, false, "接收DTMF 已启用", nullptr},
                    ReadBackCase{"ControlMinusOneReadsDisabled", "ctrlRecvDTMF=-1\r\nctrlEcho=0\r\n", false, false, "硬件回音抵消 已禁用", nullptr},
                    ReadBackCase{"DialToneForce", "dialtonResultMethod=2\r\n", false, false, "检测拨号音失败处理方式: 继续强制拨号", "dialtonResultMethod"},
                    ReadBackCase{"DialToneRedial", "dialtonResultMethod=3\r\n", false, false, "检测拨号音失败处理方式: 检测线路状态后再自动重拨", nullptr},
                    ReadBackCase{"DialToneOther", "dialtonResultMethod=7\r\n", false, false, "检测拨号音失败后动作配置出错", nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApplyConfigTest, WithoutAnOpenBoxNothingOfTheBoxIsShown)
{
    device.open = false;
    WriteConfig("busyCount=6\r\nctrlRecvDTMF=1\r\ndialtonResultMethod=2\r\n");
    Apply();
    EXPECT_TRUE(device.box.empty());
    const QString shown = messages.join('\n');
    EXPECT_TRUE(messages.filter(QRegularExpression(":0$")).isEmpty()) << shown.toStdString();
    for (const char *text : {"已禁用", "已启用", "检测拨号音失败", "检测忙音个数"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(text))) << text << "\n" << shown.toStdString();
    EXPECT_TRUE(messages.contains("设备反极检测支持:不支持"));
}

class ReversePolarityTest : public ApplyConfigTest, public testing::WithParamInterface<bool> {};

TEST_P(ReversePolarityTest, ShownAfterTheControls)
{
    device.reversePolarity = GetParam();
    WriteConfig("");
    Apply();
    const QString shown = QString("设备反极检测支持:") + (GetParam() ? "支持" : "不支持");
    const qsizetype at = messages.indexOf(shown);
    ASSERT_GT(at, 0) << messages.join('\n').toStdString();
    EXPECT_EQ(messages[at - 1], "关门狗状态 已禁用");
}

INSTANTIATE_TEST_SUITE_P(Capability, ReversePolarityTest, testing::Bool());

// ---- reports ----

TEST_F(ApplyConfigTest, ReportsInTheAppliedOrder)
{
    WriteConfig("busyCount=6\r\nspeechTimeout=20\r\nplayOnLoudspeaker=True\r\ncloseMicAfterDial=1\r\n"
                "enableDAR=False\r\nasrTimeoutEnable=True\r\nallASRTimeoutMs=9000\r\nremoveNoise=False\r\n"
                "lowPowerValue=0.125\r\nxfyunAppId=0a1b2c3d\r\naliyunKeyID=LTAIxxxxxxxxxxxx\r\n"
                "idleToneDelay=300\r\nno_VAD=False\r\nignoreIncomingCall=True\r\n");
    Apply(false); // an existing config.ini asks for reports
    EXPECT_TRUE(InOrder(messages, {
        "文件播放音量:100",
        "线路对话静音超时秒数:20",
        "录音文件保存路径:initial/",
        "以media state为1作为接通标记:关闭",
        "总是强制在minWait设置的最小等待之后再返回识别结果:关闭",
        "内置语音识别相似度阀值:0",
        "检测忙音个数:6",
        "检测回铃音个数:2",
        "检测拨号音失败后动作配置出错",
        "DTMF拨号时间长度毫秒数:150",
        "拍插簧后延迟间隔毫秒数0",
        "硬件回音抵消 已启用",
        "关门狗状态 已禁用",
        "设备反极检测支持:不支持",
        "拨号前关闭麦克风 已关闭",
        "拨号后关闭麦克风 已开启",
        "线路声音已转到盒子喇叭上播放，开启无耳机监听模式",
        "用户词典文件路径:",
        "已关闭本地拨号后语音识别",
        "延后拨号后录音识别",
        "语音识别结果等待超时检测开启",
        "语音识别最大断句超时毫秒数:9000",
        "语音识别最近断句超时毫秒数:0",
        "是否启用语音流消噪: 关闭",
        "注意，消噪功能关闭好，自动过滤静音数据段等各种功能将失效，仅用于测试对比",
        "消噪低音量阈值:0.13",
        "消噪中音量阈值:0.30",
        "讯飞识别引擎所使用AppId:0a1b2c3d",
        "阿里识别引擎所使用AccessKeyID:LTAIxxxxxxxxxxxx",
        "阿里识别引擎还需要配置和AccessKeyID相应的AccessKeySecret",
        "使用阿里识别引擎1.0版",
        "阿里云识别自动重启会话模式: 关闭",
        "阿里云识别等待断句结束: 关闭",
        "阿里云识别结果等待最短毫秒数: 800",
        "启用ICE打洞: 关闭",
        "启用静音端点检测: 开启",
        "音频编码质量: 8",
        "网络防抖参数jb_min_pre: 60",
        "已启用正常挂断提示音，提示音延时 300 毫秒",
        "已关闭呼叫异常断线提示音",
        "主叫主动挂断时不延时播放断线提示音",
        "启用拨号提示音:关闭",
        "已配置忽略所有来电！",
        "麦克和线路已连接",
    }));
    // Keys reported only when present stay silent without their key.
    EXPECT_FALSE(messages.contains("已关闭本地拨号后语音后主动快速挂断"));
    EXPECT_EQ(call.settings.speechTimeout, 20);
    EXPECT_TRUE(call.settings.closeMicAfterDial);
    EXPECT_EQ(call.settings.idleToneDelay, 300);
}

TEST_F(ApplyConfigTest, WithoutPromptOnlyTheAlwaysMessagesAndNoSecrets)
{
    call.SetActiveLine(&softphone);
    const QString log = dir.filePath("service.log");
    OpenLogFile(log);
    MergeConfig(ParseJson(R"({"ignoreIncomingCall": true, "softPhoneSipUrl": "192.168.1.10:5060",
                              "softPhoneUserName": "8001", "softPhonePassword": "pw-Secret-1",
                              "apiConfigKey": "accountSid:ab12-Secret-2,appId:cd", "aliyunKeySecret": "ak-Secret-3",
                              "localSipMode": false, "busyCount": 6})")
                    ->Object(),
                settings);
    int reconnects = 0;
    applier.ReconnectPJSip = [&] { ++reconnects; };

    Apply(false, false);
    OpenLogFile({});

    EXPECT_EQ(messages, QStringList({
                            "以media state为1作为接通标记:关闭",
                            "总是强制在minWait设置的最小等待之后再返回识别结果:关闭",
                            "启用静音端点检测: 关闭",
                            "音频编码质量: 8",
                            "网络防抖参数jb_init: 120",
                            "网络防抖参数jb_max: 360",
                            "网络防抖参数jb_max_pre: 240",
                            "网络防抖参数jb_min_pre: 60",
                            "已配置忽略所有来电！",
                            "sip模式改用API方式，配置字符串",
                            "sip客户端连接的设备或服务器ip地址:192.168.1.10:5060",
                            "sip客户端连接的sip服务器帐户:8001",
                            "sip客户端使用sip服务器帐户模式",
                            "麦克和线路已连接",
                        }));
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(device.Value(Param, 1), 6);
    EXPECT_EQ(values.softPhonePassword, "pw-Secret-1");
    EXPECT_EQ(values.cloudApiConfig, "accountSid:ab12-Secret-2,appId:cd");
    EXPECT_TRUE(QFile::exists(ConfigPath())) << "a missing config.ini is created empty";
    EXPECT_EQ(QFileInfo(ConfigPath()).size(), 0);

    FlushLog();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = FromAnsi(file.readAll());
    EXPECT_TRUE(written.contains("sip客户端连接的sip服务器帐户:8001"));
    EXPECT_FALSE(written.contains("Secret"));

    for (const auto &[key, value] : SettingsForLog(settings))
        EXPECT_FALSE(value.contains("Secret")) << key.toStdString();
}

// ---- effects ----

struct FolderCase {
    const char *name;
    const char *recordSavePath; // relative to the test folder; nullptr: no key
    const char *savePath;       // relative to the test folder; nullptr: none
    const char *expected;       // relative to the test folder; nullptr: unchanged
};

void PrintTo(const FolderCase &c, std::ostream *os) { PrintCase(c, os); }

class RecordsFolderTest : public ApplyConfigTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(RecordsFolderTest, MovesUnderTheSaveBase)
{
    const FolderCase &c = GetParam();
    const QString base = dir.path() + "/";
    if (c.recordSavePath)
        WriteConfig(("recordSavePath=" + base + c.recordSavePath + "\r\n").toUtf8());
    else
        WriteConfig("");
    if (c.savePath)
        Startup().savePath = base + c.savePath;
    Apply();
    const QString expected = c.expected ? base + c.expected : "initial/";
    EXPECT_EQ(recordsFolder, expected);
    EXPECT_TRUE(messages.contains("录音文件保存路径:" + expected));
    if (c.expected) {
        EXPECT_TRUE(QDir(expected).exists());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bases, RecordsFolderTest,
    testing::Values(FolderCase{"KeyWithoutSlash", "rec", nullptr, "rec/records/"},
                    FolderCase{"KeyWithSlash", "rec/", "other/", "rec/records/"},
                    FolderCase{"SavePathWhenNoKey", nullptr, "sp/", "sp/records/"},
                    FolderCase{"NeitherKeepsTheFolder", nullptr, nullptr, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ApplyConfigTest, LoudspeakerKeepsItsLastValueWhileMicKeysReset)
{
    WriteConfig("playOnLoudspeaker=True\r\ncloseMicBeforeDial=True\r\n");
    Apply();
    EXPECT_TRUE(call.settings.playOnLoudspeaker);
    EXPECT_TRUE(call.settings.closeMicBeforeDial);

    // Removed from the file: the table keeps both values.
    WriteConfig("");
    Apply();
    EXPECT_TRUE(call.settings.playOnLoudspeaker);
    EXPECT_TRUE(call.settings.closeMicBeforeDial);

    // Unreadable values count as absent: the loudspeaker keeps, the microphone resets.
    MergeConfig(ParseJson(R"({"playOnLoudspeaker": "maybe", "closeMicBeforeDial": "maybe"})")->Object(), settings);
    Apply();
    EXPECT_TRUE(call.settings.playOnLoudspeaker);
    EXPECT_FALSE(call.settings.closeMicBeforeDial);
}

TEST_F(ApplyConfigTest, SoftphoneAsDevice)
{
    WriteConfig("sipAsDevice=False\r\n");
    Apply();
    EXPECT_TRUE(Startup().verboseLog);
    EXPECT_TRUE(Startup().sipLog);
    EXPECT_FALSE(detection.sipAsDevice);
    EXPECT_TRUE(view.captionSuffix.isEmpty());

    WriteConfig("sipAsDevice=True\r\nsoftPhoneUserName=8002\r\nlocalSipMode=False\r\n");
    call.SetActiveLine(&softphone);
    Apply();
    Apply();
    EXPECT_TRUE(detection.sipAsDevice);
    EXPECT_EQ(view.deviceOption, SoftphoneOption);
    EXPECT_EQ(view.captionSuffix, " 版本:" + QString::number(DIALHOST_REVISION) + " sip模式, 帐户:8002");
}

TEST_F(ApplyConfigTest, LocalSipModeEmptiesTheAccountAndTakesTheRobotIndex)
{
    call.SetActiveLine(&softphone);
    Startup().instanceIndex = 3;
    WriteConfig("robotIndex=7\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\n");
    Apply();
    EXPECT_EQ(Startup().instanceIndex, 3) << "robotIndex needs the localSipMode key";
    EXPECT_TRUE(messages.contains("sip客户端使用内网语音设备直连模式"));
    EXPECT_TRUE(values.softPhoneUserName.isEmpty());
    EXPECT_TRUE(values.softPhonePassword.isEmpty());

    WriteConfig("localSipMode=True\r\nrobotIndex=7\r\n");
    int reconnects = 0;
    applier.ReconnectPJSip = [&] { ++reconnects; };
    Apply(false, true);
    EXPECT_EQ(Startup().instanceIndex, 7);
    EXPECT_EQ(reconnects, 0) << "the softphone block is skipped";
    EXPECT_FALSE(messages.contains("sip客户端使用内网语音设备直连模式"));
}

TEST_F(ApplyConfigTest, RecognitionRules)
{
    WriteConfig("asrEngineType=-2\r\nremoveNoise=False\r\nasrSilenceSkip=False\r\naliWaitFinish=True\r\n"
                "aliMinWaitMs=0\r\nali20=1\r\nhangupNoDelay=False\r\nrecord16k=True\r\n");
    Apply(false);
    EXPECT_EQ(values.asrEngineType, 0);
    EXPECT_TRUE(values.removeNoise) << "a present asrSilenceSkip needs the noise gate";
    EXPECT_FALSE(values.asrSilenceSkip);
    EXPECT_FALSE(values.aliWaitFinish) << "no auto session: reported and forced off";
    EXPECT_EQ(values.aliMinWaitMs, 800);
    EXPECT_TRUE(Startup().ali20);
    EXPECT_FALSE(call.settings.hangupWithoutDelay);
    EXPECT_TRUE(values.record16k);
    EXPECT_TRUE(values.localProfile.removeNoise);
    EXPECT_EQ(values.localProfile.eosTimeoutMs, 200);

    WriteConfig("aliyunAutoSession=True\r\naliWaitFinish=True\r\n");
    settings.Clear();
    Apply();
    EXPECT_TRUE(values.aliWaitFinish);
}

struct OutputLinesCase {
    const char *name;
    const char *file;
    int expected;
};

void PrintTo(const OutputLinesCase &c, std::ostream *os) { PrintCase(c, os); }

class OutputLinesTest : public ApplyConfigTest, public testing::WithParamInterface<OutputLinesCase> {};

// The output box's limit reaches the window through the view, which says it changed.
TEST_P(OutputLinesTest, SetsTheViewsLimit)
{
    WriteConfig(GetParam().file);
    int changes = 0;
    QObject::connect(&view, &ServerView::changed, [&] { ++changes; });
    Apply();
    EXPECT_EQ(view.outputLines, GetParam().expected);
    EXPECT_GE(changes, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OutputLinesTest,
    testing::Values(OutputLinesCase{"Absent", "", ServerView::kDefaultOutputLines},
                    OutputLinesCase{"Set", "outputLines=500\r\n", 500},
                    OutputLinesCase{"ZeroTakesTheDefault", "outputLines=0\r\n", ServerView::kDefaultOutputLines},
                    OutputLinesCase{"NegativeTakesTheDefault", "outputLines=-3\r\n", ServerView::kDefaultOutputLines},
                    OutputLinesCase{"UnreadableTakesTheDefault", "outputLines=many\r\n", ServerView::kDefaultOutputLines}),
    [](const auto &info) { return std::string(info.param.name); });

// Every default must have its key's type, or it would never be set.
TEST(ConfigKeyTableTest, DefaultsHaveTheirKeysType)
{
    for (const auto *table : {&ServiceKeys(), &CallKeys(), &SubsystemKeys(), &SoftphoneKeys()})
        for (const ConfigKey &key : *table)
            std::visit(
                [&](auto field) {
                    using T = std::remove_reference_t<decltype(field(std::declval<const ConfigPorts &>()))>;
                    EXPECT_TRUE(std::holds_alternative<KeepValue>(key.fallback) || std::holds_alternative<T>(key.fallback))
                        << key.key;
                },
                key.field);
    EXPECT_TRUE(IsSecretKey("SOFTPHONEPASSWORD"));
    EXPECT_TRUE(IsSecretKey("apiConfigKey"));
    for (const char *key : {"xfyunDefaultAppId", "aliyunDefaultKeyID", "aliyunDefaultKeySecret", "aliyun20KeyID", "aliyun20KeySecret"})
        EXPECT_TRUE(IsSecretKey(key)) << key;
    EXPECT_FALSE(IsSecretKey("softPhoneUserName"));
}

} // namespace
