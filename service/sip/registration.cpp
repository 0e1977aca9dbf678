// The softphone's start, its account registration and the registration results.
#include "callclock.h"
#include "callcontrolevents.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "log.h"
#include "netprobe.h"
#include "redialfile.h"
#include "sipagentini.h"
#include "sipdecode.h"
#include "sipserver.h"
#include "softphoneline.h"
#include "startup.h"

#include <QRandomGenerator>

namespace {

constexpr int kCloudSelectorLength = 7;
constexpr int kGatewayPort = 80;
constexpr int kBoxSeconds = 20;
constexpr int kReadyAfterRegisteredMs = 200;
constexpr int kRegisterRetries = 1; // time-outs answered with a restart before the box
const char kRoundRobinUser[] = "8001";

// A gateway's own account: 4 characters starting with "10".
bool GatewayUser(const QString &user)
{
    return user.size() == 4 && user.startsWith("10");
}

} // namespace

SipInitOptions SoftphoneLine::InitOptions() const
{
    SipInitOptions o;
    o.useSoundDevice = values.sipUseSoundDevice && !values.sipNullAudio;
    o.resetMicBoost = values.sipResetMicBoost;
    o.forwardLog = Startup().sipLog;
    o.clock16k = values.record16k;
    o.useIce = values.useICE;
    o.useTurn = values.useTurn;
    o.noVad = values.no_VAD;
    o.jbInit = values.jb_init;
    o.jbMax = values.jb_max;
    o.jbMaxPre = values.jb_max_pre;
    o.jbMinPre = values.jb_min_pre;
    o.quality = values.quality;
    o.noRtpTimeout = QString::number(values.sipNoRtpTimeout);
    o.srtp = values.sipSrtp;
    o.stunServer = values.sipStunServer;
    o.caFile = values.sipCaFile;
    o.fromPort = values.sipFromPort ? "on" : "off";
    return o;
}

QString SoftphoneLine::IniPath() const
{
    // The instance index is part of the file name, so instances sharing a base folder each keep
    // their own port and address.
    return SipAgentIni::PathFor(Startup().baseFolder, Startup().instanceIndex);
}

// Gives the length of the configured password instead of its text, so that it stays out of the
// messages. The length can differ from that of the password sent, which InitDevicePjsip may
// replace.
QString SoftphoneLine::AccountText(const QString &server, const QString &user, int id) const
{
    return "服务器Ip:" + server + "，用户名:" + user + ", 帐户:{" + QString::number(id) + "}" +
           ", 密码长度:" + QString::number(values.softPhonePassword.size());
}

bool SoftphoneLine::InitPjsip()
{
    if (sipInitialised)
        return true;
    InUse use(*this);
    SipAgentIni ini = SipAgentIni::Load(IniPath());
    const int port = sipPort > 0 ? sipPort : values.rtpPort > 0 ? values.rtpPort : ini.Port();
    DropPhone();
    pjsip = std::make_unique<cPjsip>(agent, *this, clock, net,
                                     [&control = events](bool requested) { control.HangupRequested(requested); });
    pjsip->SetTokenSalts(values.sipTokenSalt1, values.sipTokenSalt2);
    const int used = pjsip->Init(port, InitOptions());
    if (used <= 0) {
        if (used == -3)
            events.NoMicrophone();
        showMsg("pjsip初始化失败!", true);
        events.DeviceStarted("4", false);
        return false;
    }
    sipPort = used;
    showMsg(Startup().sipLog ? "pjsip日志已开启" : "pjsip日志未开启", true);
    showMsg("pjsip初始化成功，本地SIP端口:" + QString::number(used), true);
    ini.Set("Port", QString::number(used));
    ini.Save(IniPath());
    sipInitialised = true;
    return true;
}

bool SoftphoneLine::InitDevicePjsip()
{
    TraceLine("InitDevicePjsip");
    events.TakeOver(*this);
    QString server = values.softPhoneSipUrl.trimmed();
    if (server.isEmpty())
        return false;
    if (server.section(':', 0, 0).size() == kCloudSelectorLength) {
        if (!accountSetLine) {
            TraceLine("InitCloudPhone: no cloud line in this build");
            return false;
        }
        return accountSetLine->Open(false);
    }
    if (!InitPjsip()) {
        TraceLine("Pjsip 初始化失败！");
        return false;
    }

    const StartupSettings &startup = Startup();
    QString user = values.softPhoneUserName;
    QString password = values.softPhonePassword;
    if (!startup.sipUserOverride.isEmpty()) {
        user = startup.sipUserOverride;
        password.clear();
        server = values.sipGatewayAddress;
    }
    if (user.isEmpty()) {
        if (startup.instanceIndex > 0)
            user = QString::number(startup.instanceIndex + 1000);
        if (values.localSipMode) {
            if (values.roundRobin) {
                user = kRoundRobinUser;
                password.clear();
            } else {
                password = user;
            }
        }
        showMsg(values.roundRobin ? "pjsip采用轮拨模式" : "pjsip采用坐席帐户模式", true);
    } else if (values.localSipMode && GatewayUser(user)) {
        password = user;
    }
    if (user.isEmpty() || !pjsip)
        return false;

    if (mainAccount >= 0) {
        pjsip->Logout(mainAccount);
        showMsg("pjsip帐户已登出,帐户:{" + QString::number(mainAccount) + "}", true);
        clock.Wait(200);
        if (!pjsip)
            return false;
    }
    events.RegistrationRefused(false);
    server = SipServerText(server, values.sipTransport);
    mainAccount = pjsip->Register(server, user, password.isEmpty() ? values.sipDefaultPassword : password);
    if (mainAccount < 0) {
        showMsg("pjsip注册失败，" + AccountText(server, user, mainAccount), true);
        events.DeviceStarted("4", false);
        return false;
    }
    const QString local = net.LocalAddress();
    SipAgentIni ini = SipAgentIni::Load(IniPath());
    if (local != ini.Value("Ip")) {
        ini.Set("Ip", local);
        ini.Save(IniPath());
    }
    if (events.State().registerFailed)
        return false;
    showMsg("pjsip已成功提交登录请求，" + AccountText(server, user, mainAccount), true);
    CheckGateway(server, user);

    if (!values.roundRobin || !values.softPhonePassword.isEmpty())
        return true;
    // Round-robin gateway without password: no registration answer comes.
    events.Registered(kReadyAfterRegisteredMs);
    showMsg("软电话控制已开启", true);
    return true;
}

void SoftphoneLine::CheckGateway(const QString &server, const QString &user)
{
    const QString host = SipServerHost(server);
    if (!net.PortOpen(host, kGatewayPort)) {
        gatewayHost.clear();
        return;
    }
    showMsg("设备服务器Http端口访问正常", true);
    if (GatewayUser(user)) {
        gatewayHost = host;
        gatewayChannel = user.toInt() % 100;
    } else {
        gatewayHost.clear();
    }
}

// The flag goes first, or InitPjsip would return at once without building a new phone. sipPort is
// kept and used for the new start.
void SoftphoneLine::ReconnectPJSip()
{
    sipInitialised = false;
    if (pjsip) {
        DropPhone();
        clock.Wait(100);
    }
    InitDevicePjsip();
}

int SoftphoneLine::DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password)
{
    if (!sipInitialised)
        InitPjsip();
    if (!sipInitialised || !pjsip)
        return 0;
    const int id = pjsip->TestRegister(SipServerText(sipUrl, values.sipTransport), userName, password);
    if (id < 0) {
        showMsg("pjsip测试登录请求失败，服务器Ip:" + sipUrl + "，用户名:" + userName, true);
        return 0;
    }
    showMsg("pjsip已成功提交测试登录请求，服务器Ip:" + sipUrl + "，用户名:" + userName + ", 帐户:{" +
                QString::number(id) + "}",
            true);
    sipTestAccounts[id] = userName + "@" + sipUrl;
    return id;
}

bool SoftphoneLine::DoSipLogout(int accId)
{
    // Only a test account: the main account's logout would leave the line
    // shown ready with no registration, and an unknown id is the component's
    // error, which would set the line ready in the middle of a call.
    if (!sipTestAccounts.count(accId)) {
        showMsg("pjsip帐户{" + QString::number(accId) + "}不是测试登录的帐户，未登出", true);
        return false;
    }
    if (pjsip)
        pjsip->Logout(accId);
    sipTestAccounts.erase(accId);
    return true;
}

void SoftphoneLine::OnRegState(int accountId, int code, const QString &)
{
    const bool testAccount = sipTestAccounts.count(accountId) > 0;
    const StartupSettings &startup = Startup();
    // A test account's failure is that account's alone (403 and 407 also
    // show the operator's box below).
    if (testAccount && code != 200 && code != 403 && code != 407) {
        showMsg("pjsip测试帐户{" + QString::number(accountId) + "}登录失败，代码:" + QString::number(code), true);
        events.TestLoginResult(accountId, false);
        return;
    }
    if (code == 403 || code == 407) {
        showMsg("pjsip帐户{" + QString::number(accountId) + "}登录失败，用户名或密码可能有误", true);
        if (!startup.aiMode)
            box.ShowMessage("sip帐户登录失败！\n\nsip服务器地址:" + values.softPhoneSipUrl + "\nsip登录用户名是:" +
                                values.softPhoneUserName + "\nsip服务器返回错误代码:  " + QString::number(code) +
                                "\n\n请确认sip帐户配置正确之后尝试再次连接！",
                            kBoxSeconds);
        if (testAccount) {
            events.TestLoginResult(accountId, false);
            return;
        }
        events.RegistrationRefused(true);
        events.AccountDown();
        return;
    }
    if (code == 200) {
        const CallState state = events.State().mState;
        if (state != Initialized && state != Initializing && state != Ready && state != NoRington)
            return;
        registerRetryCount = 0;
        showMsg(gatewayHost.isEmpty() ? QString("pjsip帐户已成功登录") : "pjsip帐户已成功登录, 设备ip:" + gatewayHost,
                true);
        if (testAccount) {
            events.TestLoginResult(accountId, true);
            return;
        }
        events.Registered(kReadyAfterRegisteredMs);
        showMsg("软电话控制已开启", true);
        if (!gatewayHost.isEmpty() && !startup.aiMode)
            RedialAfterRegistration();
        return;
    }
    if (code == 408) {
        // A registrar that stops answering a refresh takes a ready line down;
        // the component registers again until it answers (then 200 above).
        if (events.State().mState == Ready) {
            events.AccountDown();
            showMsg("sip服务器无应答，线路已断开，重试注册中", true);
            return;
        }
        if (events.State().mState != Initializing || startup.aiMode)
            return;
        if (registerRetryCount > kRegisterRetries) {
            registerRetryCount = 0;
            box.ShowMessage("服务器登录超时！\n\nsip服务器地址:" + values.softPhoneSipUrl + "\nsip登录用户名是:" +
                                values.softPhoneUserName +
                                "\n若是用sip方式连接网关猫盒请检查设备后台是否开启并配置了相应用户的坐席\n\n"
                                "请确认sip帐户配置正确之后尝试再次连接！",
                            kBoxSeconds);
            return;
        }
        ++registerRetryCount;
        sipPort = SipPortAfter(sipPort, QRandomGenerator::global()->generateDouble());
        showMsg("未收到sip服务器的注册确认回复，可能本地端口冲突换端口重试注册", true);
        ReconnectPJSip();
        return;
    }
    events.AccountDown();
    showMsg("其他sip注册登录异常, 代码:" + QString::number(code), true);
}

void SoftphoneLine::RedialAfterRegistration()
{
    const QString number = ReadLastCallNumber();
    if (number.isEmpty())
        return;
    showMsg("尝试重新连接呼叫到:" + number, true);
    DeleteLastCallNumber();
    events.Redial(number);
}
