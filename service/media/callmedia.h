// callmedia.h - recording of answered calls and playback of files into the
// call, on whatever line is active.
//
// Call control reaches this through MediaHooks; the client's play, pause,
// resume and stopPlay requests and the line's end-of-file reports come here too.
// The line does the recording and playing (line.h: StartRecord, StartPlay, ...);
// this keeps the names, the handles, the flags, the fades and the notifications.
//
// What a client can rely on: every onStartRecord is followed by one onRecorded
// (or onSpeechTimeout) for the same file, and the report says what the file
// holds: a recording that broke off (the disk filled, the folder went away) is
// reported with the length it kept. A recording the line refuses to start is
// reported by neither. A recording is never written over another: a taken name
// gets "-2" (and up) before ".wav". The agent is told once a call, with the
// reason, when a call goes unrecorded or its recording breaks off. The same
// holds for onStartPlay and onPlayed.
#pragma once
#include "callclock.h"
#include "line.h"
#include "mediahooks.h"
#include "recordcheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class CallControl;
class CountdownBox;
class Notifier;
struct ConfigValues;
struct CallParties;

class CallMedia : public MediaHooks {
public:
    struct Ports {
        CallControl &call;
        CallClock &clock;
        Notifier &notifier;
        const ConfigValues &values;    // filePlayVolumn, fileRecordVolumn
        const QString &recordsFolder;  // ends with "/"
        std::function<QString()> callId = [] { return QString(); }; // the client's call id (cid)
        CountdownBox *box = nullptr; // the agent's message box; nullptr: the log only
    };
    explicit CallMedia(Ports ports);

    // The local wall clock that names recordings and dates notifications.
    std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };
    // What a stopped recording's file holds.
    std::function<RecordedFile(const QString &)> inspectFile = InspectRecording;

    // MediaHooks.
    void DoCallRecord() override;
    void DoStopCallRecord(bool speechTimeout) override;
    void DoStopCallAllRecord() override;
    void DoStopDialRecord() override;
    void PrepareConversation() override;
    qint64 RecordingStartSeconds() const override { return recordStartTime; }
    bool Playing() const override { return playing; }
    bool Recording() const override { return recording; }
    void DoStopPlay() override { StopPlay({}, false, false, true); }
    void DoPlay(const QStringList &fields) override;
    void DoPausePlay() override;
    void DoResumePlay() override;

    // Playback. online: into the call (dropped outside a conversation); overlap:
    // leave the line's previous playback running; stopCurrent: stop a different
    // file that plays; silentStart: no onStartPlay. A comma-separated list plays
    // as a sequence.
    void Play(const QString &file, bool online, bool overlap, bool stopCurrent, bool silentStart);
    // noDelay / immediate: no fade (the voice box honours noDelay only);
    // forceSequenceStop: an empty file ends a running sequence.
    void StopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop);
    void PlaySequence(const QString &list);
    void StopPlaySequence();
    bool SequencePlaying() const { return sequenceMode; }
    // A line without hook reports the end of a played file: the next file of a
    // sequence, else the stop.
    void LinePlayedFile(const QString &file) override;
    // The line could not write the running recordings on.
    void LineRecordingFailed() override;

    // The names of this call.
    QString MakeRecordFileName();
    QString MakeQueryFileName();
    void MakeConversationFolder();

    // What was recorded and played last (for the window and tests).
    const QString &RecordFileName() const { return recordFileName; }
    const QString &AllRecordFileName() const { return allRecFileName; }
    const QString &ConversationFolder() const { return conversationFolder; }
    const QString &PlayFileName() const { return playFileName; }
    bool Paused() const { return paused; }

private:
    bool StartRecording(RecordKind kind, QString &path, int &handle);
    // What the stopped recording at path reports: its length in seconds, the
    // elapsed one unless it broke off; the agent is told when it did.
    qint64 RecordedSeconds(const QString &path, qint64 elapsedSeconds);
    void TellAgent(const QString &text);
    void PlayNextInSequence();
    void StartLinePlay(const QString &file, bool online, bool overlap);
    void FadeOut(int start, int steps, int numerator, int denominator);
    QString Stem();
    CallParties Parties() const;
    void Notify(const QString &text);
    qint32 Now() const;

    Ports p;

    bool playing = false;   // a file plays into the line
    bool recording = false; // the call recording runs
    QString recordFileName;
    QString allRecFileName;
    int recordHandle = 0;
    int allRecHandle = 0; // mAllRecFileHandle: 0 while no whole-conversation recording is open
    qint32 recordStartTime = 0, recordStopTime = 0;
    qint32 allRecordStartTime = 0, allRecordStopTime = 0;
    QString conversationFolder;
    bool agentTold = false; // this call's recording trouble has been shown

    bool paused = false;
    bool fading = false; // a stopped file fades out; what is asked meanwhile starts after it
    struct PlayRequest {
        QString file;
        bool online, overlap, stopCurrent, silentStart;
    };
    std::optional<PlayRequest> afterFade; // the last play asked during the fade
    bool advancingSequence = false; // the next file of a sequence starts, whatever its name
    QString playFileName;
    int playHandle = 0;
    qint32 playStartTime = 0, playStopTime = 0;
    bool sequenceMode = false;
    QStringList sequenceFiles;
    int sequenceIndex = 0;
};
