// callcontrolstate.h - call control's one state of the calls and what goes with it
// (the lines are the devices, line.h; what they report is callcontrolevents.h).
#pragma once
#include <QString>
#include <cstdint>

enum CallState : int32_t {
    Initializing = 0,
    NoRington = 1,
    Ready = 2,
    WaitOffHook = 3,
    Offhook = 4,
    Calling = 5,
    Ring = 6,
    Initialized = 7,
    Conversation = 8,
};

// The name written into the state-change log line.
QString CallStateName(int state);

// The active line back-end.
enum LineBackend : int16_t { NoBackend = 0, VoiceBoxBackend = 1, SoftphoneBackend = 4 };

// The members the call operations share. Everything runs on one
// thread and may re-enter through waits: re-read what you depend on after one.
struct CallControlState {
    CallState mState = Initializing;
    CallState previousState = Initializing;
    bool mInConversation = false;
    QString outgoingNumber;
    QString incomingNumber;
    bool callAnswered = false;
    bool micIn = false;
    bool callFailed = false;
    bool hangupRequested = false;
    bool registerFailed = false;
    bool sipReconnectPending = false; // the next call restarts the softphone first

    uint32_t lastCallToTime = 0;
    bool callToSeen = false; // lastCallToTime holds a reading
    uint32_t lastSipHangupTime = 0;
    bool doCallBusy = false;
    uint32_t hangupStartTime = 0; // 0: no hang-up runs

    QString ownNumber; // reported as "from"
    LineBackend backend = NoBackend;
    int lineBrokenCount = 0;
    int spkLevel = 11; // the softphone's levels, used instead of the box's with the softphone
    int micLevel = 4;
    bool ringsIgnored = false; // ringThreshold 15, until restart
};
