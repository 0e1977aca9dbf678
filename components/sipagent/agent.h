/*
 * agent.h - the SIP user agent on liblinphone.
 *
 * One Agent per process, owned by the exported functions. Every method is
 * called from the host's thread and runs on the agent's worker thread; the
 * stack's callbacks arrive there too and become queued events, delivered to
 * the host after the method or the stack step that caused them.
 */
#ifndef SIPAGENT_AGENT_H
#define SIPAGENT_AGENT_H

#include "options.h"
#include "tones.h"

#include <dialhost/messagesink.h>

#include <memory>
#include <string>

namespace sipagent {

struct AgentOptions {
    const MessageSink *sink = nullptr;
    int localPort = 0;
    bool useSoundDevice = false;
    bool forwardLog = false;
    bool clock16k = false;
    bool useIce = false;
    int jbInit = 0;
    int jbMax = 0;
    int jbMinPre = 0;
    std::string bindAddress = "0.0.0.0";
    ExtraOptions extra;
};

class Agent {
public:
    virtual ~Agent() = default;

    virtual int registerAccount(const std::string &server, const std::string &user,
                                const std::string &password, int *accountId) = 0;
    virtual int logout(int accountId) = 0;
    virtual int makeCall(int accountId, const std::string &uri) = 0;
    virtual int hangUp(int callId, int code) = 0;
    virtual int answer(int callId, int code) = 0;
    virtual int sendDtmf(const std::string &digits) = 0;

    virtual int startRecord(const std::string &path, bool bothParties) = 0;
    virtual int stopRecord(bool bothParties) = 0;
    virtual int startPlay(const std::string &path) = 0;
    virtual int stopPlay() = 0;
    virtual int pausePlay(bool pause) = 0;
    virtual int setPlayLevel(int percent) = 0;
    virtual int setRecordLevel(int percent) = 0;
    virtual int signalLevels(int *mic, int *spk) = 0;
    // Microphone and speaker of a real sound card (amplitude gains, 0 mutes);
    // the null device has neither and ignores them.
    virtual void setDeviceGains(double mic, double spk) = 0;
    // Local tones on the sound card's speaker (none on the null device).
    virtual void setTone(ToneKind kind, bool on) = 0;
    virtual void playDigits(const std::string &digits) = 0;
    virtual void stopDigits() = 0;
};

// Starts the stack on its thread; *status is 0, 3 (no sound device) or another code.
std::unique_ptr<Agent> startAgent(const AgentOptions &options, int *status);

} // namespace sipagent

#endif
