// mediahooks.h - where recording and playback plug into the call operations.
// Without an owner (tests of call control alone), the recording steps do
// nothing, and a playback request logs that playback is not available.
#pragma once
#include <QStringList>

class MediaHooks {
public:
    virtual ~MediaHooks() = default;
    virtual void DoStopPlay() {}
    // A line without hook reports that it has played file to its end.
    virtual void LinePlayedFile(const QString &file)
    {
        Q_UNUSED(file);
        DoStopPlay();
    }
    // The line could not write its running recordings on (the disk is full).
    virtual void LineRecordingFailed() {}
    virtual void DoCallRecord() {}
    virtual void DoStopCallRecord(bool speechTimeout) { Q_UNUSED(speechTimeout); }
    virtual void DoStopCallAllRecord() {}
    virtual void DoStopDialRecord() {}
    // Robot-call mode: the conversation's own folder and its settings log.
    virtual void PrepareConversation() {}
    // A file plays into the line; a call recording runs.
    virtual bool Playing() const { return false; }
    virtual bool Recording() const { return false; }
    // Unix seconds at which the running call recording started.
    virtual qint64 RecordingStartSeconds() const { return 0; }

    // The deferred playback commands; fields: the command's fields.
    virtual void DoPlay(const QStringList &fields) { NotAvailable(fields.value(0)); }
    virtual void DoPausePlay() { NotAvailable("DoPausePlay"); }
    virtual void DoResumePlay() { NotAvailable("DoResumePlay"); }

private:
    static void NotAvailable(const QString &command);
};
