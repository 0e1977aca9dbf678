// line.h - the telephone line as the call operations see it.
//
// Each kind of line (the voice box, the softphone, the cloud call-centre) is one
// implementation, in its own folder; call control owns which one is active and
// keeps the order of every call operation and its shared steps, and asks the line
// only for what it does differently. Every operation returns its result as a value:
// Ok, a line-specific failure code, or Unsupported for what this kind of line does
// not do. Lines report what happens on them through CallControlEvents (callcontrolevents.h).
//
// A line runs on the event loop's thread. Operations that wait (the voice box's
// hook sequences) wait through the call clock, so events and requests can run
// inside them.
#pragma once
#include "callcontrolstate.h"

#include <QString>

// The result of a line operation.
struct LineResult {
    enum Kind { Ok, Failed, Unsupported };
    Kind kind = Ok;
    int code = 0; // the line's own status code when Failed

    static LineResult Success() { return {}; }
    static LineResult Failure(int code) { return {Failed, code}; }
    static LineResult NotSupported() { return {Unsupported, 0}; }
    bool ok() const { return kind == Ok; }
};

// How line sound is routed on the line's device.
enum class AudioRoute {
    Normal,      // headset: the agent hears and speaks on the line
    Loudspeaker, // robot calls heard on the device's loudspeaker
    DeviceSpeaker, // a file played only on the device's loudspeaker, not to the line
};

// The call-end tones a line can play locally.
enum class Tone { Fail, Busy, Digits };

// Which recording: the far end's side of the call, the whole conversation (both
// sides), or the recording made while dialling.
enum class RecordKind { Call, Conversation, Dial };

// What call control knows when it asks the line to end a call.
struct HangupContext {
    CallState state = Initializing;
    bool inConversation = false;
    bool keepNumbers = false;
};

// The answer of a line to the first hang-up step: go on with the shared steps, or
// stop (the line refused: the call goes on).
enum class HangupFlow { Continue, Stop };

class Line {
public:
    virtual ~Line() = default;

    virtual LineBackend Backend() const = 0;
    // The name detection shows while it tries the line, and once it was found.
    virtual QString Trying() const = 0;
    virtual QString Found() const = 0;
    // The softphone's controls (its hang-up and dial spacing, the level store and
    // the softphone settings block) are in force while this line is active.
    virtual bool SoftphoneControl() const { return false; }
    // The line has a hook that the agent's handset or the service lifts (the voice
    // box): calls wait for the hook, and a soft hang-up reopens the device. Lines
    // without one answer and end calls by message.
    virtual bool HasHook() const { return false; }

    // Opens the line's device and reports it ready (the Initialized notification);
    // prompt: print the progress lines. False when there is no such device.
    virtual bool Open(bool prompt) = 0;
    virtual void Close() = 0;
    // The line's device object exists (the softphone between its start and its
    // release); operations that need it do nothing without it.
    virtual bool HasDevice() const { return true; }
    // Starts the line's device afresh (the softphone after a missing microphone).
    virtual void Reconnect() {}
    // The line's own boxes for a failed call (the cloud services' error tables).
    virtual void ShowCallFailure(int reason, const QString &message)
    {
        Q_UNUSED(reason);
        Q_UNUSED(message);
    }
    // A headset microphone is plugged in; reported to the client.
    virtual bool CheckMicIn() = 0;

    // Calls.
    virtual LineResult Dial(const QString &number) = 0;
    // Lines with a hook: lifts it (answering a ringing call, or seizing the line).
    virtual LineResult TakeOffHook() { return LineResult::NotSupported(); }
    // Lines without a hook: answers the ringing call.
    virtual LineResult Answer() { return LineResult::NotSupported(); }
    // The call went out (the dial notice): lines that follow the call by asking
    // their service start doing so.
    virtual void CallPlaced() {}
    // The conversation began.
    virtual void ConversationBegun() {}
    // The first hang-up step, while the numbers of the call are still known.
    virtual HangupFlow EndCall(const HangupContext &) { return HangupFlow::Continue; }
    // The last hang-up step: puts the line back for the next call.
    virtual LineResult ReleaseLine(const HangupContext &) { return LineResult::Success(); }
    virtual LineResult SendDtmf(const QString &digits) = 0;

    // Audio.
    virtual void ConnectMic(bool connect) = 0;
    // idle: the routing of a line without a call, which the loudspeaker routing
    // completes with the device's loudspeaker gain.
    virtual void RouteAudio(AudioRoute route, bool idle) = 0;
    // digits: the digits a Digits tone plays.
    virtual LineResult StartTone(Tone, const QString &digits = {})
    {
        Q_UNUSED(digits);
        return LineResult::NotSupported();
    }
    virtual LineResult StopTone(Tone) { return LineResult::NotSupported(); }
    // Sets the earphone to the level call-end tones play at.
    virtual void SetToneLevel() {}

    // Volumes of the agent's earphone and microphone.
    virtual int SpeakerVolume() = 0;
    virtual LineResult SetSpeakerVolume(int level) = 0;
    virtual int MicVolume() = 0;
    virtual LineResult SetMicVolume(int level) = 0;

    // Recording: a file of the given kind; the handle of a started recording.
    virtual LineResult StartRecord(RecordKind, const QString &path, int &handle)
    {
        Q_UNUSED(path);
        handle = 0;
        return LineResult::NotSupported();
    }
    virtual LineResult StopRecord(RecordKind, int handle)
    {
        Q_UNUSED(handle);
        return LineResult::NotSupported();
    }
    // The recording level of a running recording, in percent.
    virtual LineResult SetRecordLevel(int handle, int percent)
    {
        Q_UNUSED(handle);
        Q_UNUSED(percent);
        return LineResult::NotSupported();
    }
    // The file a running recording writes to.
    virtual QString RecordPath(RecordKind, int handle)
    {
        Q_UNUSED(handle);
        return {};
    }
    // The longest recording path, in bytes of the file system's encoding, the
    // line can take whole; 0 for no limit of its own.
    virtual int MaxRecordPathBytes() const { return 0; }

    // Lines whose provider records the call: the URL the client gets for the
    // recording (empty: the line records locally, through StartRecord).
    virtual QString RecordingUrl() { return {}; }
    // Asked when such a recording ends: its length in seconds as the provider
    // reports it; -1 to measure it locally, 0 when the provider made none (the
    // recording is then not reported).
    virtual int RecordedSeconds() { return -1; }

    // Playback into the line: a started file's handle; pause, resume, stop; the
    // level of a running playback (the fade steps).
    virtual LineResult StartPlay(const QString &file, bool toLine, int &handle)
    {
        Q_UNUSED(file);
        Q_UNUSED(toLine);
        handle = 0;
        return LineResult::NotSupported();
    }
    virtual LineResult PausePlay(int handle) { Q_UNUSED(handle); return LineResult::NotSupported(); }
    virtual LineResult ResumePlay(int handle) { Q_UNUSED(handle); return LineResult::NotSupported(); }
    virtual LineResult StopPlay(int handle) { Q_UNUSED(handle); return LineResult::NotSupported(); }
    virtual LineResult SetPlayLevel(int handle, int percent)
    {
        Q_UNUSED(handle);
        Q_UNUSED(percent);
        return LineResult::NotSupported();
    }
};
