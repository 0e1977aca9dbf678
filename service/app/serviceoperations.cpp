#include "serviceoperations.h"

#include "callcontrol.h"
#include "callmedia.h"
#include "clippickup.h"
#include "config.h"
#include "configvalues.h"
#include "deferred.h"
#include "detection.h"
#include "softphoneline.h"
#include "configfile.h"
#include "configkeys.h"
#include "redialfile.h"

OpError ServiceOperations::CheckDevice(qint16 option, bool exclusive)
{
    if (exclusive && option == SoftphoneOption)
        p.detection.sipAsDevice = true;
    p.detection.OptionClick(option);
    return std::nullopt;
}

OpError ServiceOperations::SetMicVolumn(int volumn)
{
    p.call.SetMicVolumn(volumn);
    return std::nullopt;
}

OpError ServiceOperations::SetSpkVolumn(int volumn)
{
    p.call.SetSpkVolumn(volumn);
    return std::nullopt;
}

int ServiceOperations::GetSpkVolumn()
{
    return p.call.GetSpkVolumn();
}

int ServiceOperations::GetMicVolumn()
{
    return p.call.GetMicVolumn();
}

OpError ServiceOperations::SendDTMF(const QString &dtmf)
{
    p.call.SendDTMF(dtmf);
    return std::nullopt;
}

OpError ServiceOperations::SetPlayLevel(int volumn)
{
    p.softphone.SetPlayVolumn(volumn);
    return std::nullopt;
}

int ServiceOperations::DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password)
{
    return p.softphone.DoSipLogin(sipUrl, userName, password);
}

OpError ServiceOperations::DoSipLogout(int accId)
{
    if (!p.softphone.DoSipLogout(accId))
        return "sipLogout: 帐户{" + QString::number(accId) + "}不是测试登录的帐户";
    return std::nullopt;
}

OpError ServiceOperations::MergeConfig(const JsonObject &config)
{
    if (!::MergeConfig(config))
        return QString(kTypeMismatch); // the other keys are taken
    return std::nullopt;
}

OpError ServiceOperations::ApplyConfig(bool prompt, bool skipSipBlock)
{
    p.config.ApplyConfig(prompt, skipSipBlock);
    return std::nullopt;
}

OpError ServiceOperations::DeleteRedialFile()
{
    DeleteLastCallNumber();
    return std::nullopt;
}

bool ServiceOperations::SequencePlaying()
{
    return p.media.SequencePlaying();
}

OpError ServiceOperations::DoStopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop)
{
    p.media.StopPlay(file, noDelay, immediate, forceSequenceStop);
    return std::nullopt;
}

OpError ServiceOperations::DoStopPlaySequence()
{
    p.media.StopPlaySequence();
    return std::nullopt;
}

OpError ServiceOperations::QueueDeferred(const QString &key, const QString &command, int delayMs)
{
    p.deferred.QueueDeferred(key, command, delayMs);
    return std::nullopt;
}

// The service's calls run no recognition: the value is kept as the setting's until
// the next apply of the settings, and nothing waits on it.
OpError ServiceOperations::SetAsrMinWait(int ms)
{
    p.values.aliMinWaitMs = ms;
    return std::nullopt;
}

OpError ServiceOperations::DoHangup(bool keepNumbers, bool soft)
{
    p.call.DoHangup(keepNumbers, soft);
    return std::nullopt;
}

OpError ServiceOperations::DoOffhook()
{
    p.call.DoOffhook();
    return std::nullopt;
}

QString ServiceOperations::CurrentStateNotification()
{
    return p.call.CurrentStateNotification();
}

OpError ServiceOperations::LoadClipBoard()
{
    p.clip.LoadClipBoard();
    return std::nullopt;
}

OpError ServiceOperations::UnloadClipBoard(bool force)
{
    p.clip.UnloadClipBoard(force);
    return std::nullopt;
}

OpError ServiceOperations::HideWindow()
{
    p.showWindow(false);
    return std::nullopt;
}

OpError ServiceOperations::ShowWindow()
{
    p.showWindow(true);
    return std::nullopt;
}

OpError ServiceOperations::ReleaseAll()
{
    p.releaseAll();
    return std::nullopt;
}

void ServiceOperations::CloseMainForm()
{
    p.closeByProgram();
}

bool ServiceOperations::IsSecretSetting(const QString &key)
{
    return IsSecretKey(key);
}
