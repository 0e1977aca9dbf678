/*
 * Wraps the SIP component for the softphone: commands go down to agent, and the component's events
 * come back through WinProc, which turns them into PjsipEvents calls. Init has to succeed before
 * recording, playback or the audio connections take effect, and Register has to store the server
 * before MakeCall can build a URI. currentCall links the two directions: events set and clear it,
 * while MakeCall and HangUp consult it. hangupRequested is raised by HangUp and lowered when a
 * call ends or a new one is about to be placed.
 */
#include "pjsip.h"

#include "callclock.h"
#include "eventsink.h"
#include "log.h"
#include "netprobe.h"
#include "sipdecode.h"
#include "sipserver.h"

#include "dialhost/sipeventcodes.h"

#include <QRandomGenerator>

namespace {

constexpr int kRetryWaitMs = 500;
constexpr int kHangupBeforeCallMs = 500;
constexpr int kSipOk = 200;
constexpr int kSipRequestTimeout = 408;
// A call that timed out, in the call-state text of components that report it so.
const char kCallTimeoutText[] = "Request Timeout";

double RandomFraction()
{
    return QRandomGenerator::global()->generateDouble();
}

// The number as the user part of a SIP URI: what the part may hold stays, anything
// else ("@", ":", ";", "<", blanks, "#") is percent-encoded, so that no number can
// change the server, the scheme or the parameters of the URI.
QString UriUserPart(const QString &number)
{
    // The percent sign is encoded too, so a number that already looks encoded is not decoded into
    // something else: "10#5@a" becomes "10%235%40a" and "%40" becomes "%2540". A leading "+" stays
    // as it is.
    return QString::fromLatin1(number.toUtf8().toPercentEncoding("!~*'()&=+$,?/"));
}

} // namespace

cPjsip::cPjsip(SipAgent &agent, PjsipEvents &events, CallClock &clock, NetProbe &net, HangupFlag hangupRequested)
    : agent(agent), events(events), clock(clock), net(net), hangupRequested(std::move(hangupRequested))
{
    TraceLine("cPjsip initialize");
}

cPjsip::~cPjsip()
{
    TraceLine("cPjsip Terminate");
    // The hang-up has to come before ShutDown, while the component can still end the call.
    if (currentCall >= 0)
        HangUp(accountId, currentCall);
    ShutDown();
}

void cPjsip::SetTokenSalts(const QString &first, const QString &second)
{
    firstSalt = first;
    secondSalt = second;
}

// Returns the port in use, -3 when there is no usable sound device, or 0 when every attempt
// failed. An initialPort of 0 picks a random port; any other value is used for the first attempt
// only.
int cPjsip::Init(int initialPort, const SipInitOptions &options)
{
    TraceLine("Start pjsip Init");
    TraceLine("pjsip hwnd hooked!");
    int port = initialPort != 0 ? initialPort : SipPortFrom(RandomFraction());
    LogMsg(QString("pjsip初始化，录音采集率:") + (options.clock16k ? "16000" : "8000"));
    const QString local = net.LocalAddress();
    QList<int> tried;
    for (int attempt = 0; attempt < kInitAttempts; ++attempt) {
        // An accepted connection means another program already listens on the port. Without a
        // local address there is nothing to probe, and a taken port then shows up only as a failed
        // agent.Init.
        if (!local.isEmpty() && net.PortOpen(local, port)) {
            LogMsg("本地端口被占用，尝试其他端口");
        } else if (!agent.Callable()) {
            TraceLine(agent.LoadError());
            LogMsg("初始化截入pjsip库异常！ErrNumber:" + QString::number(agent.ErrorNumber()));
        } else {
            ApplyOptions(options);
            const int result = agent.Init(reinterpret_cast<intptr_t>(HostSink()), port, options);
            if (result == 0) {
                initialized = true;
                return port;
            }
            // Another port cannot cure a missing or disabled sound device, so this result ends the
            // retries at once.
            if (result == kNoSoundDevice || result == kSoundDeviceDisabled) {
                LogMsg("初始化失败，没有找到声卡设备或声卡设备被禁用！");
                return -3;
            }
            LogMsg("本地端口初始化失败，尝试其他端口");
        }
        // Each failed attempt is torn down before the next one, and its port joins the tried list
        // from which the next choice is kept apart.
        agent.Shutdown();
        clock.Wait(kRetryWaitMs);
        tried << port;
        port = SipPortOtherThan(tried, RandomFraction());
    }
    return 0;
}

// A setting the component refuses keeps the component's default; the log says which.
void cPjsip::ApplyOptions(const SipInitOptions &options)
{
    // The pairs hold references into options, not copies, so the table must not outlive this call.
    const std::pair<const char *, const QString &> settings[] = {{"noRtpTimeout", options.noRtpTimeout},
                                                                 {"srtp", options.srtp},
                                                                 {"stunServer", options.stunServer},
                                                                 {"caFile", options.caFile},
                                                                 {"fromPort", options.fromPort}};
    for (const auto &[name, value] : settings)
        if (agent.SetOption(name, value) != 0)
            LogMsg(QString("sip设置无效，已忽略: ") + name + "=" + value);
}

// The password sent is derived from the salts, so SetTokenSalts has to run before registering.
// Returns the account id, or -1 on failure, which leaves the stored server and account untouched.
int cPjsip::RegisterWith(const QString &server, const QString &user, const QString &password, bool keep)
{
    int id = -1;
    if (agent.Register(server, user, SipPassword(user, password, firstSalt, secondSalt), id) != 0)
        return -1;
    // A test registration must not redirect later calls: MakeCall builds its URI from server, and
    // the destructor hangs up with accountId.
    if (keep) {
        this->server = server;
        accountId = id;
    }
    return id;
}

int cPjsip::Register(const QString &server, const QString &user, const QString &password)
{
    return RegisterWith(server, user, password, true);
}

int cPjsip::TestRegister(const QString &server, const QString &user, const QString &password)
{
    return RegisterWith(server, user, password, false);
}

void cPjsip::Logout(int id)
{
    agent.Logout(id);
}

// True means only that the component accepted the request. The call id arrives later with the
// Calling state, which sets currentCall.
bool cPjsip::MakeCall(int id, const QString &number)
{
    hangupRequested(false);
    if (currentCall >= 0) {
        HangUp(id, currentCall);
        clock.Wait(kHangupBeforeCallMs);
    }
    return agent.MakeCall(id, SipCallUri(UriUserPart(number), server)) == 0;
}

// The flag is raised before the component is told, so it already stands when the disconnect event
// arrives, and it is raised even when there is no call. currentCall stays set until that event
// clears it.
void cPjsip::HangUp(int id, int callId)
{
    hangupRequested(true);
    if (currentCall >= 0)
        agent.HangUp(id, callId, 0);
}

void cPjsip::Answer(int id, int callId, int code)
{
    agent.Answer(id, callId, code);
}

void cPjsip::SendDTMF(const QString &digits)
{
    agent.SendDtmf(digits);
}

void cPjsip::ConnectMic(bool on)
{
    if (Initialized())
        agent.ConnectMic(on);
}

void cPjsip::ConnectSpk(bool on)
{
    if (Initialized())
        agent.ConnectSpk(on);
}

int cPjsip::SetMicLevel(int step)
{
    const SipLevel used = SipMicLevel(step);
    agent.SetMicLevel(used.level);
    // Logs the step that SipMicLevel settled on, which need not be the one passed in.
    TraceLine("sip mic level set to:" + QString::number(used.step));
    return 0;
}

int cPjsip::SetSpkLevel(int step)
{
    const SipLevel used = SipSpkLevel(step);
    agent.SetSpkLevel(used.level);
    TraceLine("sip spk level set to:" + QString::number(used.step));
    return 0;
}

int cPjsip::SetPlayLevel(int percent)
{
    agent.SetPlayLevel(percent);
    return 0;
}

int cPjsip::SetRecordLevel(int percent)
{
    agent.SetRecordLevel(percent);
    return 0;
}

// Before initialisation the result is still 0 and mic and spk keep what the caller put in them, so
// callers should preset both.
int cPjsip::GetAdjustLevel(int &mic, int &spk)
{
    if (Initialized())
        agent.GetAdjustLevel(mic, spk);
    return 0;
}

int cPjsip::GetSignalLevel(int &mic, int &spk)
{
    if (Initialized())
        agent.GetSignalLevel(mic, spk);
    return 0;
}

int cPjsip::StartRecord(const QString &path)
{
    return Initialized() ? agent.StartRecord(path) : kNotStarted;
}

int cPjsip::StopRecord()
{
    if (Initialized())
        agent.StopRecord();
    return 0;
}

int cPjsip::StartAllRecord(const QString &path)
{
    return Initialized() ? agent.StartAllRecord(path) : kNotStarted;
}

int cPjsip::StopAllRecord()
{
    if (Initialized())
        agent.StopAllRecord();
    return 0;
}

int cPjsip::StartPlay(const QString &path)
{
    return Initialized() ? agent.StartPlay(path) : kNotStarted;
}

int cPjsip::StopPlay()
{
    if (Initialized())
        agent.StopPlay();
    return 0;
}

int cPjsip::PausePlay()
{
    if (Initialized())
        agent.PausePlay();
    return 0;
}

int cPjsip::ResumePlay()
{
    if (Initialized())
        agent.ResumePlay();
    return 0;
}

int cPjsip::PlayBusy()
{
    TraceLine("PlayBusy");
    return agent.PlayBusy();
}

int cPjsip::StopBusy()
{
    return agent.StopBusy();
}

int cPjsip::PlayFail()
{
    return agent.PlayFail();
}

int cPjsip::StopFail()
{
    return agent.StopFail();
}

int cPjsip::PlayDigits(const QString &digits)
{
    TraceLine("PlayDigits");
    return agent.PlayDigits(digits);
}

int cPjsip::StopDigits()
{
    return agent.StopDigits();
}

void cPjsip::ShutDown()
{
    if (!initialized)
        return;
    // Cleared before the component shuts down, so a nested or repeated call returns at the check
    // above.
    initialized = false;
    agent.Shutdown();
}

void cPjsip::WinProc(const SipEvent &event)
{
    const QString text = SipEventText(event);
    const int a = event.a;
    const int b = event.b;
    switch (event.type) {
    case sipev::EvInitialised:
        TraceLine("Initialized");
        currentCall = -1;
        break;
    case sipev::EvIncomingCall:
        TraceLine("incoming call", text);
        // Set before OnRing, because HangUp does nothing in the component while currentCall is
        // negative and the handler may want to reject the call.
        currentCall = a;
        events.OnRing(SipCallerNumber(text), a);
        break;
    case sipev::EvCallState:
        TraceLine("call state:", text);
        DecodeCallState(a, b, text);
        break;
    case sipev::EvMediaActive:
        TraceLine("media state:", QString::number(b));
        break;
    case sipev::EvDtmf:
        TraceLine("dtmf", QString::number(b));
        // The digit travels as the decimal text of its code: 53 is passed as "53", and
        // SoftphoneLine::OnDTMF turns it back into a number.
        events.OnDTMF(a, QString::number(b));
        break;
    case sipev::EvCallPlaced:
        TraceLine("Call Out", text);
        break;
    case sipev::EvFilePlayed:
        TraceLine("playend");
        events.OnFilePlayed(SipEventPath(event));
        break;
    case sipev::EvError:
        TraceLine("pjsip Error:", text);
        events.OnError(text);
        break;
    case sipev::EvLog:
        if (!text.isEmpty())
            TraceLine("pjsip sip msg:", text);
        break;
    case sipev::EvRegistration:
        TraceLine("register state:", QString::number(b), " status:", text);
        events.OnRegState(event.account, b, text);
        break;
    default:
        TraceLine("Unknown Message", text);
    }
}

// The call states by their text. Nothing of the wrapper is touched after an
// event is raised: its handler may replace the wrapper.
void cPjsip::DecodeCallState(int callId, int b, const QString &text)
{
    using sipev::CallState;
    const std::optional<CallState> state = sipev::CallStateOf(text.toStdString());
    if (state == CallState::Calling) {
        // The call exists from here on: a hang-up before any answer cancels it.
        currentCall = callId;
        // SoftphoneLine::OnDial takes the call id from CurrentCall(), not from this text, so
        // currentCall has to be set first.
        events.OnDial("call id is " + QString::number(callId));
        return;
    }
    if (state == CallState::Disconnected) {
        TraceLine("Disconnect Reason", QString::number(b));
        earlyReported = false;
        currentCall = -1;
        // A local copy, because the handler below may destroy this wrapper and the flag still has
        // to be lowered afterwards. Lowering it last leaves it readable while the handler runs.
        const HangupFlag requested = hangupRequested;
        // Code 200 is a normal end. Any other code is a failure and is passed on as the reason, so
        // 486 reaches OnFailConnected as 486.
        if (b == kSipOk)
            events.OnDisconnected("", callId);
        else
            events.OnFailConnected("", callId, b, "");
        requested(false);
        return;
    }
    if (state == CallState::Early) {
        currentCall = callId;
        // The early state can repeat within one call, for example on 180 followed by 183; only the
        // first is reported. Confirmed and Disconnected rearm the report for the next call.
        if (!earlyReported) {
            earlyReported = true;
            events.OnEarlyConnected("", callId);
        }
        return;
    }
    if (state == CallState::Confirmed) {
        earlyReported = false;
        currentCall = callId;
        events.OnConnected("", callId);
        return;
    }
    // Reached only when the text matched none of the four states above. The reason is a fixed 408,
    // as the timeout is recognised by its text and not by b.
    if (text == kCallTimeoutText)
        events.OnFailConnected("", callId, kSipRequestTimeout, "");
}
