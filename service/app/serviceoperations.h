// serviceoperations.h - the client's requests, carried out by the subsystems that
// FServer owns; each request gets only the parts it uses.
#pragma once
#include "operations.h"

#include <functional>

class CallControl;
class CallMedia;
class ClipPickup;
class ConfigApplier;
class DeferredQueue;
class DeviceDetection;
class SoftphoneLine;
struct ConfigValues;

class ServiceOperations : public LinkOperations {
public:
    // What the requests act on: parts built before the operations
    // (serverparts.h), and commands of the server itself.
    struct Parts {
        CallControl &call;
        DeferredQueue &deferred;
        DeviceDetection &detection;
        SoftphoneLine &softphone;
        ConfigApplier &config;
        ConfigValues &values;
        CallMedia &media;
        ClipPickup &clip;
        std::function<void(bool shown)> showWindow;
        std::function<void()> releaseAll;
        std::function<void()> closeByProgram;
    };
    explicit ServiceOperations(Parts parts) : p(std::move(parts)) {}

    OpError CheckDevice(qint16 option, bool exclusive) override;
    OpError SetMicVolumn(int volumn) override;
    OpError SetSpkVolumn(int volumn) override;
    int GetSpkVolumn() override;
    int GetMicVolumn() override;
    OpError SendDTMF(const QString &dtmf) override;
    OpError SetPlayLevel(int volumn) override;
    int DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password) override;
    OpError DoSipLogout(int accId) override;
    OpError MergeConfig(const JsonObject &config) override;
    OpError ApplyConfig(bool prompt, bool skipSipBlock) override;
    OpError DeleteRedialFile() override;
    bool SequencePlaying() override;
    OpError DoStopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop) override;
    OpError DoStopPlaySequence() override;
    OpError QueueDeferred(const QString &key, const QString &command, int delayMs) override;
    OpError SetAsrMinWait(int ms) override;
    OpError DoHangup(bool keepNumbers, bool soft) override;
    OpError DoOffhook() override;
    OpError LoadClipBoard() override;
    QString CurrentStateNotification() override;
    OpError UnloadClipBoard(bool force) override;
    OpError HideWindow() override;
    OpError ShowWindow() override;
    OpError ReleaseAll() override;
    void CloseMainForm() override;
    bool IsSecretSetting(const QString &key) override;

private:
    Parts p;
};
