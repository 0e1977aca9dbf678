/*
 * Turns host calls, actions from the outside world and elapsed time into line events for one
 * channel. The phase decides which calls are accepted, and a table with one optional deadline per
 * timer holds what is still to come. Methods change the phase, emit events and set deadlines;
 * advance() hands each expired deadline to fire(), which emits the delayed event and may set the
 * next one. Nothing here reads a clock, so delayed events appear only when advance() is called. A
 * change of phase has to cancel the timers it makes obsolete, or an old deadline would report into
 * the next call.
 */
#include "linemodel.h"

#include "dialhost/voiceboxcodes.h"

#include <algorithm>
#include <cmath>

namespace vbox {
namespace {

constexpr Ms kDialToneMs = 300;     // dial tone is recognised this long after seizing
constexpr Ms kRingbackToneMs = 1000;
constexpr Ms kCallerIdMs = 1000;    // caller number after the first ring
constexpr Ms kRejectMs = 300;
constexpr Ms kDtmfGapMs = 100;      // between two received DTMF digits

constexpr std::string_view kDtmfDigits = "0123456789*#ABCDabcd";

} // namespace

const char *PhaseName(Phase phase)
{
    switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Ringing: return "ringing";
    case Phase::Dialling: return "dialling";
    case Phase::Ringback: return "ringback";
    case Phase::Connected: return "connected";
    case Phase::BusyTone: return "busytone";
    }
    return "?";
}

LineModel::LineModel(const LineSetup &setup, bool micPlugged, Emit emit)
    : setup_(setup), emit_(std::move(emit)), mic_(micPlugged)
{
}

Ms LineModel::paced(Ms ms) const
{
    // Zero stays zero, while any other time keeps at least 1 ms: 300 ms at scale 0.5 becomes 150,
    // and at scale 0.001 it rounds to 0 and is raised to 1.
    if (ms == 0 || setup_.timeScale == 1.0)
        return ms;
    return std::max<Ms>(1, Ms(std::llround(double(ms) * setup_.timeScale)));
}

void LineModel::emit(int code, int result, std::string data)
{
    emit_(LineEvent{code, result, std::move(data)});
}

int LineModel::setControl(int code, int value, Ms now)
{
    // The microphone state belongs to plugMic(), so the host can read this control but not set it.
    if (code == CtrlMicPlugged)
        return 0;
    controls_[code] = value;
    if (code != CtrlHook)
        return 1;
    bool off = value != 0;
    bool changed = off != hookOff_;
    hookOff_ = off;
    if (changed)
        emit(EvSoftHook, off ? 1 : 0);
    // A ringing call is answered even without a change of hook, but dial tone needs a real change,
    // so repeating the value 1 on an idle line does not restart its timer. Clearing the hook frees
    // the line only if the handset is down as well, since either one holds the call.
    if (off && phase_ == Phase::Ringing)
        answer(now);
    else if (off && changed && phase_ == Phase::Idle)
        schedule(DialTone, now + paced(kDialToneMs));
    else if (!off && !handsetUp_)
        releaseLine();
    return 1;
}

int LineModel::control(int code) const
{
    if (code == CtrlMicPlugged)
        return mic_ ? 1 : 0;
    auto it = controls_.find(code);
    return it == controls_.end() ? 0 : it->second;
}

void LineModel::setParam(int code, int value)
{
    params_[code] = value;
}

int LineModel::param(int code) const
{
    // A value the host has set wins, even when it is 0; then comes the default table, and a code
    // found in neither reads as 0.
    if (auto it = params_.find(code); it != params_.end())
        return it->second;
    for (const ParamDefault &d : kParamDefaults)
        if (d.code == code)
            return d.value;
    return 0;
}

int LineModel::general(int code, int value, std::string_view text, Ms now)
{
    switch (code) {
    case GenDial: {
        if (phase_ != Phase::Idle || text.empty())
            return 0;
        dialled_ = std::string(text);
        if (!hookOff_)
            setControl(CtrlHook, 1, now);  // the box takes the line to dial
        // Taking the line has just set the dial tone timer. A dial that fails for want of a tone
        // leaves the phase idle, and fire() would then still report dial tone.
        cancel(DialTone);
        if (!setup_.dialTone && param(ParamNoToneAction) != DialForced) {
            emit(EvDialling, DialNoTone, dialled_);
            return 1;
        }
        emit(EvDialling, setup_.dialTone ? DialWithTone : DialForced, dialled_);
        phase_ = Phase::Dialling;
        // Negative parameters count as 0, so the unsigned time cannot wrap. With 100 and 50 ms and
        // seven digits, dialling lasts 150 * 7 = 1050 ms at scale 1.
        Ms perDigit = Ms(std::max(0, param(ParamDialSpeed)) + std::max(0, param(ParamDialSilence)));
        schedule(DialDone, now + paced(perDigit * dialled_.size()));
        return 1;
    }
    case GenStopDial:
        if (phase_ == Phase::Dialling) {
            cancel(DialDone);
            phase_ = Phase::Idle;
        }
        return 1;
    case GenReject:
        if (phase_ != Phase::Ringing)
            return 0;
        stopRinging();
        schedule(Reject, now + paced(kRejectMs));
        return 1;
    case GenDialEnded:
        return 1;
    case GenLineCheck:
        // With lineCheckMs at 0 no timer is set and the check stays pending until
        // answerLineCheck(). Otherwise the host's value can shorten the wait but not extend it:
        // with lineCheckMs 1000, a value of 400 waits 400 ms, while 5000 or 0 waits 1000, before
        // scaling.
        lineCheckPending_ = true;
        if (setup_.lineCheckMs > 0)
            schedule(LineCheck, now + paced(std::min<Ms>(value > 0 ? Ms(value) : Ms(setup_.lineCheckMs), Ms(setup_.lineCheckMs))));
        return 1;
    default:
        return 0;
    }
}

void LineModel::answer(Ms now)
{
    stopRinging();
    connect(now);
}

void LineModel::releaseLine()
{
    // An incoming call keeps ringing when the hook or the handset goes down, since it has not been
    // answered yet.
    if (phase_ != Phase::Ringing)
        endCall();
}

void LineModel::connect(Ms at)
{
    phase_ = Phase::Connected;
    talkingSince_ = at;
    cancel(FarAnswer);
    cancel(NoAnswer);
    cancel(Ringback);
}

void LineModel::startBusyTone(Ms at)
{
    phase_ = Phase::BusyTone;
    talkingSince_.reset();
    cancel(FarAnswer);
    cancel(NoAnswer);
    cancel(Ringback);
    cancel(Dtmf);
    dtmfQueue_.clear();
    // A count below 1 is taken as 1. Three tones of 700 ms give 2100 ms before the hang-up is
    // reported, though the phase is busy tone from the start.
    schedule(BusyDetect, at + paced(Ms(std::max(1, param(ParamBusyCount))) * Ms(setup_.busyToneMs)));
}

void LineModel::endCall()
{
    phase_ = Phase::Idle;
    talkingSince_.reset();
    dtmfQueue_.clear();
    // Ring and CallerId are left to stopRinging(), and a pending rejection or line check outlives
    // the call, so those four timers are not in this list.
    for (Timer t : {DialTone, DialDone, Ringback, FarAnswer, NoAnswer, BusyDetect, Dtmf})
        cancel(t);
}

void LineModel::stopRinging()
{
    phase_ = Phase::Idle;
    cancel(Ring);
    cancel(CallerId);
}

int LineModel::lineState() const
{
    if (handsetUp_ || phase_ != Phase::Idle)
        return LineInUse;
    return setup_.dialTone ? LineIdle : LineIdleNoTone;
}

std::string LineModel::lift(Ms now)
{
    if (handsetUp_)
        return "the handset is already lifted";
    handsetUp_ = true;
    emit(EvHandsetLifted);
    if (phase_ == Phase::Ringing)
        answer(now);
    else if (phase_ == Phase::Idle)
        schedule(DialTone, now + paced(kDialToneMs));
    return {};
}

std::string LineModel::hangUp()
{
    if (!handsetUp_)
        return "the handset is already down";
    handsetUp_ = false;
    emit(EvHandsetDown);
    if (!hookOff_)
        releaseLine();
    return {};
}

std::string LineModel::ring(std::string_view number, Ms now)
{
    if (phase_ != Phase::Idle || handsetUp_)
        return "the line is busy";
    phase_ = Phase::Ringing;
    caller_ = std::string(number);
    bool callerFirst = control(CtrlDtmfCallerId) != 0;
    if (callerFirst && !caller_.empty())
        emit(EvCallerId, 0, caller_);
    emit(EvRing);
    if (!callerFirst && !caller_.empty())
        schedule(CallerId, now + paced(kCallerIdMs));
    schedule(Ring, now + paced(Ms(setup_.ringIntervalMs)));
    return {};
}

std::string LineModel::answerLineCheck()
{
    if (!lineCheckPending_)
        return "no line-state check is pending";
    cancel(LineCheck);
    lineCheckPending_ = false;
    emit(EvLineState, lineState());
    return {};
}

std::string LineModel::stopRing()
{
    if (phase_ != Phase::Ringing)
        return "no incoming call is ringing";
    stopRinging();
    emit(EvRingStopped);
    return {};
}

std::string LineModel::farAnswer(Ms now)
{
    if (phase_ != Phase::Ringback)
        return "no dialled call waits for an answer";
    connect(now);
    emit(EvFarAnswered);
    return {};
}

std::string LineModel::farBusy(Ms now)
{
    if (phase_ != Phase::Ringback)
        return "no dialled call waits for an answer";
    startBusyTone(now);
    return {};
}

std::string LineModel::farHangUp(Ms now)
{
    if (phase_ != Phase::Connected)
        return "no call is connected";
    startBusyTone(now);
    return {};
}

std::string LineModel::dtmf(std::string_view digits, Ms now)
{
    if (digits.empty())
        return "no digits";
    // All digits are checked before any is queued, so a bad one, such as the x in 12x, means
    // nothing is sent.
    for (char c : digits)
        if (kDtmfDigits.find(c) == std::string_view::npos)
            return std::string("bad DTMF digit '") + c + "'";
    if (phase_ != Phase::Connected)
        return "no call is connected";
    // An empty queue means no Dtmf timer is running, so the first digit is sent from here and
    // fire() paces the rest: 12# at 5000 gives 1 at 5000, 2 at 5100 and # at 5200 at scale 1. If
    // digits are still queued, the new ones just join the end.
    bool idle = dtmfQueue_.empty();
    dtmfQueue_ += digits;
    if (idle)
        fire(Dtmf, now);
    return {};
}

std::string LineModel::plugMic(bool in)
{
    if (mic_ == in)
        return in ? "the microphone is already plugged in" : "the microphone is already out";
    mic_ = in;
    emit(in ? EvMicIn : EvMicOut);
    return {};
}

std::string LineModel::lineBroken()
{
    emit(EvLineBroken);
    if (phase_ == Phase::Ringing)
        stopRinging();
    else
        endCall();
    return {};
}

std::string LineModel::speech(bool voice)
{
    if (phase_ != Phase::Connected)
        return "no call is connected";
    emit(voice ? EvVoice : EvSilence);
    return {};
}

void LineModel::usbLost()
{
    emit(EvUsbLost);
    timers_ = {};
    phase_ = Phase::Idle;
    talkingSince_.reset();
    dtmfQueue_.clear();
}

void LineModel::advance(Ms now)
{
    for (;;) {
        // An empty slot sorts after every set one, so an empty result means that no timer runs.
        auto due = std::min_element(timers_.begin(), timers_.end(), [](const auto &a, const auto &b) {
            return a && (!b || *a < *b);
        });
        if (!*due || **due > now)
            return;
        // The slot is cleared before fire(), which may set the same timer again. Passing the due
        // time rather than now keeps a late call on schedule: with a ring due at 4000 and an
        // interval of 4000 ms, advance(9000) rings for 4000 and 8000 and leaves 12000 set.
        Ms at = **due;
        due->reset();
        fire(Timer(due - timers_.begin()), at);
    }
}

std::optional<Ms> LineModel::nextDeadline() const
{
    std::optional<Ms> next;
    for (const auto &t : timers_)
        if (t && (!next || *t < *next))
            next = t;
    return next;
}

void LineModel::fire(Timer timer, Ms at)
{
    switch (timer) {
    case DialTone:
        // An incoming ring may have arrived since the timer was set, and then no dial tone is
        // reported.
        if (phase_ == Phase::Idle && (handsetUp_ || hookOff_))
            emit(EvDialTone);
        break;
    case DialDone:
        emit(EvDialDone, 0, dialled_);
        phase_ = Phase::Ringback;
        switch (setup_.farEnd) {
        case FarEnd::Busy:
            // startBusyTone() has just cancelled Ringback; going on to the schedule below would
            // report ringback on a busy call.
            startBusyTone(at);
            return;
        case FarEnd::Answer:
            schedule(FarAnswer, at + paced(Ms(setup_.answerMs)));
            break;
        case FarEnd::NoAnswer:
            schedule(NoAnswer, at + paced(Ms(setup_.noAnswerMs)));
            break;
        }
        schedule(Ringback, at + paced(Ms(std::max(1, param(ParamRingbackCount))) * kRingbackToneMs));
        break;
    case Ringback:
        emit(EvRingback, param(ParamRingbackCount));
        break;
    case FarAnswer:
        farAnswer(at);
        break;
    case NoAnswer:
        startBusyTone(at);
        break;
    case BusyDetect:
        emit(EvFarHungUp, std::max(1, param(ParamBusyCount)));
        break;
    case Ring:
        emit(EvRing);
        schedule(Ring, at + paced(Ms(setup_.ringIntervalMs)));
        break;
    case CallerId:
        emit(EvCallerId, 0, caller_);
        break;
    case Reject:
        emit(EvRejected);
        break;
    case LineCheck:
        lineCheckPending_ = false;
        emit(EvLineState, lineState());
        break;
    case Dtmf:
        if (dtmfQueue_.empty())
            break;
        emit(EvDtmf, 0, dtmfQueue_.substr(0, 1));
        dtmfQueue_.erase(0, 1);
        if (!dtmfQueue_.empty())
            schedule(Dtmf, at + paced(kDtmfGapMs));
        break;
    case TimerCount:
        break;
    }
}

} // namespace vbox
