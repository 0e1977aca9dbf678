// sipagent.h - the SIP component as the softphone sees it: its functions, one
// virtual each, so that the wrapper runs on the real library or on a recording
// stand-in in tests. Texts go to the component in the code page, file paths in
// the file system's encoding.
//
// LibSipAgent binds libsipagent.so by name from the program folder at first use.
// When the library or one of its functions is missing, the call cannot be made:
// Callable() is false and the functions answer kNotCallable.
#pragma once
#include <QString>
#include <cstdint>

struct SipInitOptions {
    bool useSoundDevice = true;
    bool resetMicBoost = true;
    bool forwardLog = true;
    bool clock16k = false;
    bool useIce = false;
    bool useTurn = false;
    bool noVad = true;
    int jbInit = 120, jbMax = 360, jbMaxPre = 240, jbMinPre = 60;
    int quality = 8;
    // The component's settings by name (options.h of the component), set
    // before each start.
    QString noRtpTimeout = "30";
    QString srtp, stunServer, caFile, fromPort = "on";
};

class SipAgent {
public:
    static constexpr int kNotCallable = -1;

    virtual ~SipAgent() = default;

    // The component can be called; else LoadError() says why and ErrorNumber()
    // gives the number of the failure (53: no library, 453: a function missing).
    virtual bool Callable() = 0;
    virtual QString LoadError() = 0;
    virtual int ErrorNumber() = 0;

    virtual int Init(intptr_t window, int port, const SipInitOptions &options) = 0;
    // A setting of the next Init by name; 0, or the component's refusal.
    virtual int SetOption(const QString &name, const QString &value) = 0;
    virtual int Shutdown() = 0;
    virtual int Register(const QString &server, const QString &user, const QString &password, int &accountId) = 0;
    virtual int Logout(int accountId) = 0;
    virtual int MakeCall(int accountId, const QString &uri) = 0;
    virtual int HangUp(int accountId, int callId, int code) = 0;
    virtual int Answer(int accountId, int callId, int code) = 0;
    virtual int SendDtmf(const QString &digits) = 0;
    virtual int StartRecord(const QString &path) = 0;
    virtual int StopRecord() = 0;
    virtual int StartAllRecord(const QString &path) = 0;
    virtual int StopAllRecord() = 0;
    virtual int StartPlay(const QString &path) = 0;
    virtual int StopPlay() = 0;
    virtual int PausePlay() = 0;
    virtual int ResumePlay() = 0;
    virtual int ConnectMic(bool on) = 0;
    virtual int ConnectSpk(bool on) = 0;
    virtual int SetMicLevel(int level) = 0;
    virtual int SetSpkLevel(int level) = 0;
    virtual int SetPlayLevel(int percent) = 0;
    virtual int SetRecordLevel(int percent) = 0;
    virtual int GetAdjustLevel(int &mic, int &spk) = 0;
    virtual int GetSignalLevel(int &mic, int &spk) = 0;
    virtual int PlayBusy() = 0;
    virtual int StopBusy() = 0;
    virtual int PlayFail() = 0;
    virtual int StopFail() = 0;
    virtual int PlayDigits(const QString &digits) = 0;
    virtual int StopDigits() = 0;
};

// The library in the program folder.
class LibSipAgent : public SipAgent {
public:
    bool Callable() override;
    QString LoadError() override;
    int ErrorNumber() override;

    int Init(intptr_t window, int port, const SipInitOptions &options) override;
    int SetOption(const QString &name, const QString &value) override;
    int Shutdown() override;
    int Register(const QString &server, const QString &user, const QString &password, int &accountId) override;
    int Logout(int accountId) override;
    int MakeCall(int accountId, const QString &uri) override;
    int HangUp(int accountId, int callId, int code) override;
    int Answer(int accountId, int callId, int code) override;
    int SendDtmf(const QString &digits) override;
    int StartRecord(const QString &path) override;
    int StopRecord() override;
    int StartAllRecord(const QString &path) override;
    int StopAllRecord() override;
    int StartPlay(const QString &path) override;
    int StopPlay() override;
    int PausePlay() override;
    int ResumePlay() override;
    int ConnectMic(bool on) override;
    int ConnectSpk(bool on) override;
    int SetMicLevel(int level) override;
    int SetSpkLevel(int level) override;
    int SetPlayLevel(int percent) override;
    int SetRecordLevel(int percent) override;
    int GetAdjustLevel(int &mic, int &spk) override;
    int GetSignalLevel(int &mic, int &spk) override;
    int PlayBusy() override;
    int StopBusy() override;
    int PlayFail() override;
    int StopFail() override;
    int PlayDigits(const QString &digits) override;
    int StopDigits() override;
};
