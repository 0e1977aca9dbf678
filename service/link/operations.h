// operations.h - what the client's requests ask of the rest of the service.
//
// The dispatcher (dispatch.h) reads a request's parameters and calls one of these.
// Each subsystem that owns an operation overrides it; until one does, the default
// does nothing and the request takes the generic path (a code 200 reply). Adding
// an operation is one virtual here, one row in dispatch.cpp and its override.
// A failure is returned as its description and becomes a code 500 reply.
#pragma once
#include "json.h"

#include <QString>
#include <optional>

using OpError = std::optional<QString>; // nullopt: success

// The conversion errors of a request's values (the reply's description).
inline constexpr char kTypeMismatch[] = "Type mismatch"; // not of the type, or longer than allowed
inline constexpr char kOverflow[] = "Overflow";          // a number out of range

class LinkOperations {
public:
    virtual ~LinkOperations() = default;

    // Device detection: select the device option (0 all, 1..4 one kind) and run its
    // selection. exclusive: clear the other options first, and option 4 also makes
    // the softphone the only device.
    virtual OpError CheckDevice(qint16 option, bool exclusive);
    virtual OpError SetPlayLevel(int volumn); // softphone playback level, when a softphone exists
    virtual OpError SetMicVolumn(int volumn);
    virtual OpError SetSpkVolumn(int volumn);
    virtual int GetSpkVolumn();
    virtual int GetMicVolumn();
    virtual OpError MergeConfig(const JsonObject &config);
    virtual OpError ApplyConfig(bool prompt, bool skipSipBlock);
    virtual OpError SendDTMF(const QString &dtmf);
    virtual OpError DeleteRedialFile();
    // The deferred-command queue: runs command after delayMs, replacing what is
    // pending under key.
    virtual OpError QueueDeferred(const QString &key, const QString &command, int delayMs);
    virtual OpError SetAsrMinWait(int ms); // the speech recogniser's minimum result wait
    virtual bool SequencePlaying();
    virtual OpError DoStopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop);
    virtual OpError DoStopPlaySequence();
    virtual int DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password); // account, 0 on failure
    virtual OpError DoSipLogout(int accId);
    virtual OpError DoHangup(bool keepNumbers, bool soft);
    virtual OpError DoOffhook();
    virtual OpError UnloadClipBoard(bool force);
    virtual OpError LoadClipBoard();
    virtual OpError HideWindow();
    virtual OpError ShowWindow();
    // The notification of the line's current state as its last change sent it (for a
    // ringing line the caller-number one); empty when there is none.
    virtual QString CurrentStateNotification();
    // Releases devices, clipboard watching and the client link; the process stays.
    virtual OpError ReleaseAll();
    // The orderly exit: sets the exit flag, releases everything and ends the process.
    virtual void CloseMainForm();
    // Whether the settings table marks the key secret (case ignored): its value is
    // never logged, also inside a message.
    virtual bool IsSecretSetting(const QString &key) = 0;
};
