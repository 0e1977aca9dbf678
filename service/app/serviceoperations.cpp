#include "serviceoperations.h"

#include "fserver.h"
#include "configfile.h"
#include "configkeys.h"
#include "redialfile.h"
#include "serverwindow.h"

OpError ServiceOperations::CheckDevice(qint16 option, bool exclusive)
{
    if (exclusive && option == SoftphoneOption)
        server.detection.sipAsDevice = true;
    server.detection.OptionClick(option);
    return std::nullopt;
}

OpError ServiceOperations::SetMicVolumn(int volumn)
{
    server.call.SetMicVolumn(volumn);
    return std::nullopt;
}

OpError ServiceOperations::SetSpkVolumn(int volumn)
{
    server.call.SetSpkVolumn(volumn);
    return std::nullopt;
}

int ServiceOperations::GetSpkVolumn()
{
    return server.call.GetSpkVolumn();
}

int ServiceOperations::GetMicVolumn()
{
    return server.call.GetMicVolumn();
}

OpError ServiceOperations::SendDTMF(const QString &dtmf)
{
    server.call.SendDTMF(dtmf);
    return std::nullopt;
}

OpError ServiceOperations::SetPlayLevel(int volumn)
{
    server.softphone.SetPlayVolumn(volumn);
    return std::nullopt;
}

int ServiceOperations::DoSipLogin(const QString &sipUrl, const QString &userName, const QString &password)
{
    return server.softphone.DoSipLogin(sipUrl, userName, password);
}

OpError ServiceOperations::DoSipLogout(int accId)
{
    if (!server.softphone.DoSipLogout(accId))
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
    server.config.ApplyConfig(prompt, skipSipBlock);
    return std::nullopt;
}

OpError ServiceOperations::DeleteRedialFile()
{
    DeleteLastCallNumber();
    return std::nullopt;
}

bool ServiceOperations::SequencePlaying()
{
    return server.media.SequencePlaying();
}

OpError ServiceOperations::DoStopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop)
{
    server.media.StopPlay(file, noDelay, immediate, forceSequenceStop);
    return std::nullopt;
}

OpError ServiceOperations::DoStopPlaySequence()
{
    server.media.StopPlaySequence();
    return std::nullopt;
}

OpError ServiceOperations::QueueDeferred(const QString &key, const QString &command, int delayMs)
{
    server.call.deferred.QueueDeferred(key, command, delayMs);
    return std::nullopt;
}

// The service's calls run no recognition: the value is kept as the setting's until
// the next apply of the settings, and nothing waits on it.
OpError ServiceOperations::SetAsrMinWait(int ms)
{
    server.configValues.aliMinWaitMs = ms;
    return std::nullopt;
}

OpError ServiceOperations::DoHangup(bool keepNumbers, bool soft)
{
    server.call.DoHangup(keepNumbers, soft);
    return std::nullopt;
}

OpError ServiceOperations::DoOffhook()
{
    server.call.DoOffhook();
    return std::nullopt;
}

QString ServiceOperations::CurrentStateNotification()
{
    return server.call.CurrentStateNotification();
}

OpError ServiceOperations::LoadClipBoard()
{
    server.clip.LoadClipBoard();
    return std::nullopt;
}

OpError ServiceOperations::UnloadClipBoard(bool force)
{
    server.clip.UnloadClipBoard(force);
    return std::nullopt;
}

OpError ServiceOperations::HideWindow()
{
    server.Window().hide();
    return std::nullopt;
}

OpError ServiceOperations::ShowWindow()
{
    server.Window().show();
    return std::nullopt;
}

OpError ServiceOperations::ReleaseAll()
{
    server.ReleaseAll();
    return std::nullopt;
}

void ServiceOperations::CloseMainForm()
{
    server.CloseByProgram();
}

bool ServiceOperations::IsSecretSetting(const QString &key)
{
    return IsSecretKey(key);
}
