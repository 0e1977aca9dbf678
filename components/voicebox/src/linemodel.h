// linemodel.h - one channel of the box and the telephone line behind it.
//
// A plain state machine with no I/O: the host's calls (hook, dialling, line
// check, rejection), the world's actions (handset, incoming rings, the far end,
// DTMF, microphone, line cut) and the passing of time all go in as method calls
// with the current time in milliseconds; events come out through the Emit
// callback, in the order a real box reports them.
//
// Hook: lifting the handset, or setting the box's hook (control 2) off, answers
// a ringing call; setting control 2 to 1 does so even when it already is 1,
// since the host's hang-up flows leave the box's hook off after a call. The
// box's hook going off, or the handset going up, on an idle line brings dial
// tone (event 19 after 300 ms). Control 2 set to 0 while the handset is down,
// or the handset put down while control 2 is 0, ends any call. Every change of
// control 2 is reported as event 100. An idle line rings whatever control 2 is;
// a lifted handset or a call makes it busy.
//
// Outgoing: dial (general 1) closes the box's hook if needed (event 100, 1),
// reports 106 and, after (parameter 7 + parameter 8) ms per digit, 6. Then the
// far end rings back (event 21 after parameter 12 tones of one second) and, as
// set up, answers (16) after answerMs, or gives busy tone at once, or none and
// busy tone after noAnswerMs. Busy tone is reported as 17 after parameter 1
// tones of busyToneMs (700 ms); the far end hanging up after the answer gives the same.
//
// Incoming: ring gives 3 at once and every ringIntervalMs; the caller number
// (4) comes 1000 ms after the first ring, or before it when control 28 (DTMF
// caller number) is on.
//
// Every one of these timings, fixed or set up, lasts timeScale times as long
// (1 unless virtualbox.ini says otherwise); played files and recordings keep
// the pace of the clock.
#pragma once
#include "boxconfig.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vbox {

using Ms = uint64_t;

struct LineEvent {
    int code = 0;
    int result = 0;
    std::string data;  // bytes in the host's code page
};

enum class Phase { Idle, Ringing, Dialling, Ringback, Connected, BusyTone };
const char *PhaseName(Phase phase);

class LineModel {
public:
    using Emit = std::function<void(const LineEvent &)>;
    LineModel(const LineSetup &setup, bool micPlugged, Emit emit);

    // The host's side; results as the QNV_ functions return them.
    int setControl(int code, int value, Ms now);
    int control(int code) const;
    void setParam(int code, int value);
    int param(int code) const;
    int general(int code, int value, std::string_view text, Ms now);

    // The world's side: an empty result is success, otherwise the reason.
    std::string lift(Ms now);
    std::string hangUp();
    std::string ring(std::string_view number, Ms now);
    std::string stopRing();
    std::string answerLineCheck(); // the pending line-state check is answered now
    std::string farAnswer(Ms now);
    std::string farBusy(Ms now);
    std::string farHangUp(Ms now);
    std::string dtmf(std::string_view digits, Ms now);
    std::string plugMic(bool in);
    std::string lineBroken();
    std::string speech(bool voice);
    void usbLost();

    void advance(Ms now);
    std::optional<Ms> nextDeadline() const;

    Phase phase() const { return phase_; }
    bool handsetUp() const { return handsetUp_; }
    bool hookOff() const { return hookOff_; }
    bool micPlugged() const { return mic_; }
    const std::string &dialled() const { return dialled_; }
    const std::string &caller() const { return caller_; }
    const std::map<int, int> &controlsSet() const { return controls_; }
    const std::map<int, int> &paramsSet() const { return params_; }
    // When the far end started talking in the connected call, if one is.
    std::optional<Ms> talkingSince() const { return talkingSince_; }

private:
    enum Timer { DialTone, DialDone, Ringback, FarAnswer, NoAnswer, BusyDetect,
                 Ring, CallerId, Reject, LineCheck, Dtmf, TimerCount };

    void answer(Ms now);
    void releaseLine();
    void connect(Ms at);
    void startBusyTone(Ms at);
    void endCall();
    void stopRinging();
    int lineState() const;
    void fire(Timer timer, Ms at);
    // A timing of the line at the pace set up (timeScale); at least 1 ms when ms is not 0.
    Ms paced(Ms ms) const;
    void emit(int code, int result = 0, std::string data = {});
    void schedule(Timer timer, Ms at) { timers_[timer] = at; }
    void cancel(Timer timer) { timers_[timer].reset(); }

    LineSetup setup_;
    Emit emit_;
    Phase phase_ = Phase::Idle;
    bool handsetUp_ = false;
    bool hookOff_ = false;
    bool mic_;
    std::string dialled_;
    std::string caller_;
    std::string dtmfQueue_;
    std::optional<Ms> talkingSince_;
    std::map<int, int> controls_;
    std::map<int, int> params_;
    std::array<std::optional<Ms>, TimerCount> timers_{};
    bool lineCheckPending_ = false;
};

} // namespace vbox
