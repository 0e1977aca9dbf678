// The exported C functions: argument checks, code-page conversion (file paths
// are in the file system's encoding and pass as they are), and the
// local controls that need no SIP stack (microphone/speaker switches and
// levels, local tones); everything else goes to the Agent.

#include "sipagentapi.h"
#include "dialhost/versionmarker.h"

#include "agent.h"
#include "agentcodepage.h"
#include "dtmf.h"
#include "levels.h"
#include "status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

using namespace sipagent;

namespace {

// What the host has set, kept apart from the Agent so that the setters and PjsipGetAdjustLevel
// work without one. A successful PjsipInit puts everything back to these values.
struct LocalControls {
    bool micConnected = true;
    bool spkConnected = true;
    int micLevel = 0;
    int spkLevel = 0;
    int busyTones = 0;
    int failTones = 0;
};

std::mutex agentMutex;
std::unique_ptr<Agent> agent;
LocalControls controls;
ExtraOptions extraOptions; // for the next PjsipInit

// Nothing thrown inside the component reaches the host: memory that cannot be
// had (std::bad_alloc, from us or from the stack) and every other failure
// become a status, and the caller goes on.
template <typename F>
int guarded(F &&f) noexcept
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    } catch (...) {
        return Unknown;
    }
}

// f with the component's state locked, guarded.
template <typename F>
int locked(F &&f) noexcept
{
    return guarded([&] {
        std::lock_guard lock(agentMutex);
        return f();
    });
}

template <typename F>
int withAgent(F &&f) noexcept
{
    return locked([&]() -> int { return agent ? f(*agent) : int(InvalidOperation); });
}

std::string text(const char *s) { return s ? toUtf8(s) : std::string(); }
std::string filePath(const char *s) { return s ? std::string(s) : std::string(); }

std::string bindAddress()
{
    const char *env = std::getenv("SIPAGENT_BIND_ADDRESS");
    return env && *env ? env : "0.0.0.0";
}

// Levels apply while the device is connected; a disconnected one is silent.
void applyDeviceGains()
{
    if (!agent)
        return;
    // Muting leaves the stored level alone: after level 20, a disconnect gives gain 0.0 and a
    // reconnect gives gainFromLevel(20) again.
    agent->setDeviceGains(controls.micConnected ? gainFromLevel(controls.micLevel) : 0.0,
                          controls.spkConnected ? gainFromLevel(controls.spkLevel) : 0.0);
}

// A tone sounds while it has been started more often than stopped.
int countTone(int &count, int change, ToneKind kind)
{
    // Two starts and one stop leave 1, so the tone goes on. Stops beyond the starts are not saved
    // up: a stop at 0 stays at 0, and the next start gives 1 and sounds.
    count = std::max(0, count + change);
    if (agent)
        agent->setTone(kind, count > 0);
    return Ok;
}

} // namespace

extern "C" {

int PjsipInit(intptr_t window, int localPort, int useSoundDevice, int /*resetMicBoost*/, int forwardLog,
              int clock16k, int useIce, int /*useTurn*/, int /*noVad*/, int jbInit, int jbMax,
              int /*jbMaxPre*/, int jbMinPre, int /*quality*/)
{
    if (localPort < 0 || localPort > 65535)
        return InvalidArgument;
    return locked([&]() -> int {
        if (agent)
            return InvalidOperation;
        AgentOptions options;
        options.sink = reinterpret_cast<const MessageSink *>(window);
        options.localPort = localPort;
        options.useSoundDevice = useSoundDevice != 0;
        options.forwardLog = forwardLog != 0;
        options.clock16k = clock16k != 0;
        options.useIce = useIce != 0;
        options.jbInit = jbInit;
        options.jbMax = jbMax;
        options.jbMinPre = jbMinPre;
        options.bindAddress = bindAddress();
        options.extra = extraOptions;
        int status = Unknown;
        agent = startAgent(options, &status);
        if (status == Ok)
            controls = LocalControls{};
        return status;
    });
}

int PjsipSetOption(const char *name, const char *value)
{
    if (!name)
        return InvalidArgument;
    return locked([&] { return setExtraOption(extraOptions, name, text(value)) ? int(Ok) : int(InvalidArgument); });
}

int PjsipShutdown(void)
{
    return locked([&]() -> int {
        agent.reset();
        return Ok;
    });
}

int PjsipRegister(const char *server, const char *user, const char *password, int *accountId)
{
    return withAgent([&](Agent &a) { return a.registerAccount(text(server), text(user), text(password), accountId); });
}

int PjsipLogout(int accountId)
{
    return withAgent([&](Agent &a) { return a.logout(accountId); });
}

int PjsipMakeCall(int accountId, const char *uri)
{
    return withAgent([&](Agent &a) { return a.makeCall(accountId, text(uri)); });
}

int PjsipHangUp(int /*accountId*/, int callId, int code)
{
    // The call is picked by callId alone; the account number is not used.
    return withAgent([&](Agent &a) { return a.hangUp(callId, code); });
}

int PjsipAnswer(int /*accountId*/, int callId, int code)
{
    return withAgent([&](Agent &a) { return a.answer(callId, code); });
}

int PjsipSendDtmf(const char *digits)
{
    return withAgent([&](Agent &a) { return a.sendDtmf(text(digits)); });
}

int PjsipStartRecord(const char *wavPath)
{
    if (!wavPath || !*wavPath)
        return InvalidArgument;
    return withAgent([&](Agent &a) { return a.startRecord(filePath(wavPath), false); });
}

int PjsipStopRecord(void)
{
    return withAgent([](Agent &a) { return a.stopRecord(false); });
}

int PjsipStartAllRecord(const char *wavPath)
{
    if (!wavPath || !*wavPath)
        return InvalidArgument;
    return withAgent([&](Agent &a) { return a.startRecord(filePath(wavPath), true); });
}

int PjsipStopAllRecord(void)
{
    return withAgent([](Agent &a) { return a.stopRecord(true); });
}

int PjsipStartPlay(const char *wavPath)
{
    // The end of the file is reported with its path, which must fit the event.
    if (!wavPath || !*wavPath || std::strlen(wavPath) >= SIP_EVENT_TEXT_SIZE)
        return InvalidArgument;
    return withAgent([&](Agent &a) { return a.startPlay(filePath(wavPath)); });
}

int PjsipStopPlay(void)
{
    return withAgent([](Agent &a) { return a.stopPlay(); });
}

int PjsipPausePlay(void)
{
    return withAgent([](Agent &a) { return a.pausePlay(true); });
}

int PjsipResumePlay(void)
{
    return withAgent([](Agent &a) { return a.pausePlay(false); });
}

int PjsipSetPlayLevel(int percent)
{
    return withAgent([&](Agent &a) { return a.setPlayLevel(percent); });
}

int PjsipSetRecordLevel(int percent)
{
    return withAgent([&](Agent &a) { return a.setRecordLevel(percent); });
}

int PjsipGetSignalLevel(int *mic, int *spk)
{
    if (!mic || !spk)
        return InvalidArgument;
    return withAgent([&](Agent &a) { return a.signalLevels(mic, spk); });
}

// The local controls below act on the sound card. The null device has no
// microphone and no speaker: there they keep their state and report it back,
// and nothing of them reaches the call or a recording.

int PjsipConnectMic(int on)
{
    return locked([&]() -> int {
        controls.micConnected = on != 0;
        applyDeviceGains();
        return Ok;
    });
}

int PjsipConnectSpk(int on)
{
    return locked([&]() -> int {
        controls.spkConnected = on != 0;
        applyDeviceGains();
        return Ok;
    });
}

int PjsipSetMicLevel(int level)
{
    return locked([&]() -> int {
        controls.micLevel = level;
        applyDeviceGains();
        return Ok;
    });
}

int PjsipSetSpkLevel(int level)
{
    return locked([&]() -> int {
        controls.spkLevel = level;
        applyDeviceGains();
        return Ok;
    });
}

int PjsipGetAdjustLevel(int *mic, int *spk)
{
    if (!mic || !spk)
        return InvalidArgument;
    return locked([&]() -> int {
        *mic = controls.micLevel;
        *spk = controls.spkLevel;
        return Ok;
    });
}

int PjsipPlayBusy(void)
{
    return locked([] { return countTone(controls.busyTones, 1, ToneKind::Busy); });
}

int PjsipStopBusy(void)
{
    return locked([] { return countTone(controls.busyTones, -1, ToneKind::Busy); });
}

int PjsipPlayFail(void)
{
    return locked([] { return countTone(controls.failTones, 1, ToneKind::Fail); });
}

int PjsipStopFail(void)
{
    return locked([] { return countTone(controls.failTones, -1, ToneKind::Fail); });
}

int PjsipPlayDigits(const char *digits, int length)
{
    if (!digits || length <= 0)
        return InvalidArgument;
    return locked([&]() -> int {
        const std::string wanted(digits, strnlen(digits, size_t(length)));
        if (!allDtmfDigits(wanted))
            return InvalidArgument;
        if (agent)
            agent->playDigits(wanted);
        return Ok;
    });
}

int PjsipStopDigits(void)
{
    return locked([&]() -> int {
        if (agent)
            agent->stopDigits();
        return Ok;
    });
}

const char *SipAgentVersion(void) { return SIPAGENT_VERSION; }

// The version again as text in the file, where the host reads it without loading us.
DIALHOST_VERSION_MARKER(SIPAGENT_VERSION);

} // extern "C"
