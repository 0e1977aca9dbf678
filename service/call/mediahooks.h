// mediahooks.h - where recording and playback plug into the call operations.
// Until they do, every step is a no-op.
#pragma once
#include <QtGlobal>

class MediaHooks {
public:
    virtual ~MediaHooks() = default;
    virtual void DoStopPlay() {}
    virtual void DoCallRecord() {}
    virtual void DoStopCallRecord(bool speechTimeout) { Q_UNUSED(speechTimeout); }
    virtual void DoStopCallAllRecord() {}
    virtual void DoStopDialRecord() {}
    // Robot-call mode: the conversation's own folder and its settings log.
    virtual void PrepareConversation() {}
    // Unix seconds at which the running call recording started.
    virtual qint64 RecordingStartSeconds() const { return 0; }
};
