// fakeline.h - call control without a device or real time: a line that records
// what it is asked, a clock that only moves when waited on, and a notifier that
// keeps the notifications.
#pragma once
#include "callclock.h"
#include "line.h"
#include "linestate.h"
#include "notifier.h"

#include <QStringList>
#include <functional>

class FakeClock : public CallClock {
public:
    uint32_t now = 1000;
    bool exiting = false;
    // Runs inside every wait and every processing of pending events, as events that
    // arrive meanwhile would.
    std::function<void()> duringWait = [] {};

    uint32_t Now() override { return now; }
    // What arrives during a wait runs a millisecond into it.
    void Wait(int ms) override
    {
        now += 1;
        duringWait();
        now += uint32_t(ms) - 1;
    }
    void ProcessPending() override { duringWait(); }
    bool Exiting() override { return exiting; }
};

class FakeNotifier : public Notifier {
public:
    QStringList sent;
    void Notify(const QString &text) override { sent << text; }
};

class FakeLine : public Line {
public:
    // What the line stands for: a hook line (the voice box) or a line under
    // softphone control.
    bool hook = true;
    bool softphone = false;
    bool opens = true;
    bool micPlugged = true;
    HangupFlow endCall = HangupFlow::Continue;
    int speaker = 5, mic = 6;
    QStringList calls;

    LineBackend Backend() const override { return hook ? VoiceBoxBackend : SoftphoneBackend; }
    QString Trying() const override { return "trying"; }
    QString Found() const override { return "found"; }
    bool SoftphoneControl() const override { return softphone; }
    bool HasHook() const override { return hook; }
    bool Open(bool prompt) override
    {
        calls << QString("open %1").arg(prompt);
        return opens;
    }
    void Close() override { calls << "close"; }
    bool CheckMicIn() override { return micPlugged; }
    LineResult Dial(const QString &number) override
    {
        calls << "dial " + number;
        return LineResult::Success();
    }
    LineResult TakeOffHook() override
    {
        calls << "offhook";
        return LineResult::Success();
    }
    HangupFlow EndCall(const HangupContext &c) override
    {
        calls << "end " + CallStateName(c.state);
        return endCall;
    }
    LineResult ReleaseLine(const HangupContext &c) override
    {
        calls << "release " + CallStateName(c.state);
        return LineResult::Success();
    }
    LineResult SendDtmf(const QString &digits) override
    {
        if (hook)
            return LineResult::NotSupported();
        calls << "dtmf " + digits;
        return LineResult::Success();
    }
    void ConnectMic(bool connect) override { calls << QString("mic %1").arg(connect); }
    void RouteAudio(AudioRoute route, bool idle) override
    {
        calls << QString("route %1%2").arg(route == AudioRoute::Normal ? "normal" : "loudspeaker", idle ? " idle" : "");
    }
    int SpeakerVolume() override { return speaker; }
    LineResult SetSpeakerVolume(int level) override
    {
        speaker = level;
        return LineResult::Success();
    }
    int MicVolume() override { return mic; }
    LineResult SetMicVolume(int level) override
    {
        mic = level;
        return LineResult::Success();
    }
};
