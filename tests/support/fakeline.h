// fakeline.h - call control without a device or real time: a line that records
// what it is asked, a clock that only moves when waited on, and a notifier that
// keeps the notifications.
#pragma once
#include "callclock.h"
#include "line.h"
#include "callcontrolstate.h"
#include "notifier.h"

#include <QMap>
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
    void Reconnect() override { calls << "reconnect"; }
    void ShowCallFailure(int reason, const QString &message) override
    {
        calls << QString("failure box %1 %2").arg(reason).arg(message);
    }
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
        static const char *const names[] = {"normal", "loudspeaker", "device speaker"};
        calls << QString("route %1%2").arg(names[int(route)], idle ? " idle" : "");
    }
    // Recording and playback: each call written down ("record call PATH", "stop
    // record 3", "play FILE", "play level 3 60", ...); handles count up from 1.
    bool refuseRecord = false;
    bool refusePlay = false;
    QString writtenPath; // what RecordPath answers; empty: the path given at the start
    int nextHandle = 1;
    QMap<int, QString> recordings;
    LineResult StartRecord(RecordKind kind, const QString &path, int &handle) override
    {
        calls << QString("record %1 %2").arg(KindName(kind), path);
        handle = refuseRecord ? 0 : nextHandle++;
        if (handle)
            recordings[handle] = path;
        return refuseRecord ? LineResult::Failure(0) : LineResult::Success();
    }
    LineResult StopRecord(RecordKind kind, int handle) override
    {
        calls << QString("stop record %1 %2").arg(KindName(kind)).arg(handle);
        return LineResult::Success();
    }
    LineResult SetRecordLevel(int handle, int percent) override
    {
        calls << QString("record level %1 %2").arg(handle).arg(percent);
        return LineResult::Success();
    }
    QString RecordPath(RecordKind, int handle) override
    {
        return writtenPath.isEmpty() ? recordings.value(handle) : writtenPath;
    }
    LineResult StartPlay(const QString &file, bool toLine, int &handle) override
    {
        calls << QString("play %1%2").arg(file, toLine ? "" : " local");
        handle = refusePlay ? 0 : nextHandle++;
        return refusePlay ? LineResult::Failure(0) : LineResult::Success();
    }
    LineResult PausePlay(int handle) override { return Logged(QString("pause %1").arg(handle)); }
    LineResult ResumePlay(int handle) override { return Logged(QString("resume %1").arg(handle)); }
    LineResult StopPlay(int handle) override { return Logged(QString("stop play %1").arg(handle)); }
    LineResult SetPlayLevel(int handle, int percent) override
    {
        return Logged(QString("play level %1 %2").arg(handle).arg(percent));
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

private:
    static QString KindName(RecordKind kind)
    {
        static const char *const names[] = {"call", "conversation", "dial"};
        return names[int(kind)];
    }
    LineResult Logged(const QString &call)
    {
        calls << call;
        return LineResult::Success();
    }
};
