// The second cloud recogniser's adapter, versions 1.0 and 2.0. Its results go to
// the receiver window named at login; none is named, so AliFeed never returns text.
#include "codepage.h"
#include "folders.h"
#include "log.h"
#include "pumpwait.h"
#include "recognizer.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

// Spells a switch as the lower-case word that the login text in AliLogin carries.
QString Bool(bool value) { return value ? "true" : "false"; }

} // namespace

// Follows config.ali20 at the moment of the call, so log lines change their version as soon as the
// flag flips.
QString Recognizer::AliVersion() const
{
    return config.ali20 ? "2.0" : "1.0";
}

// Returns 0 when logged in, else the engine's error code. The version decides both the key pair
// and the library. With 1.0, a blank key ID swaps in the default ID together with its secret, so
// the two stay a pair.
int Recognizer::AliLogin()
{
    if (aliLoggedIn_)
        return 0;
    QString id = config.aliyunKeyID, secret = config.aliyunKeySecret;
    if (config.ali20) {
        id = config.ali20KeyID;
        secret = config.ali20KeySecret;
    } else if (id.trimmed().isEmpty()) {
        id = config.aliDefaultKeyID;
        secret = config.aliDefaultKeySecret;
    }
    // The fields are joined by "|" in a fixed order. With no waiting for the finish, a minimum
    // wait of 800, an empty save base and 8 kHz recording the text is
    // "false|800|0|logs/log-recognizer.log|false".
    const QString init = Bool(config.aliWaitFinish) + "|" + QString::number(session.switches.aliMinWaitMs) + "|0|"
                         + config.saveBase + "logs/log-recognizer.log|" + Bool(session.switches.record16k);
    // Starting from kEngineMissing sends a library that did not load down the same error path as a
    // refused login.
    int code = kEngineMissing;
    // Loads again when the version has changed or the last load failed, which leaves AliyunLogin
    // null.
    if (aliLoaded20_ != config.ali20 || !ali_.AliyunLogin) {
        ali_.Load(config.ali20);
        aliLoaded20_ = config.ali20;
    }
    if (ali_.AliyunLogin)
        code = ali_.AliyunLogin(ToAnsi(id).constData(), ToAnsi(secret).constData(), ToAnsi(init).constData());
    // Code 3 from the login counts as success here.
    if (code == 3)
        code = 0;
    if (code != 0) {
        session.WriteAsrLog("初始化阿里语音引擎" + AliVersion() + "错误，错误代码:" + QString::number(code), kLogError);
        return code;
    }
    session.WriteAsrLog("初始化阿里语音引擎" + AliVersion() + "成功, appkey:" + id, kLogInfo);
    aliLoggedIn_ = true;
    return 0;
}

// The session has to end first, because AliEndSession does nothing once aliLoggedIn_ is false. The
// flag is cleared even when the engine reports an error, so a later AliLogin really logs in again.
void Recognizer::AliLogout()
{
    if (!aliLoggedIn_)
        return;
    AliEndSession();
    const int code = ali_.AliyunLogout();
    if (code == 0)
        session.WriteAsrLog("结束阿里语音引擎" + AliVersion() + "成功", kLogInfo);
    else
        session.WriteAsrLog("结束阿里语音引擎" + AliVersion() + "失败，错误代码:" + QString::number(code), kLogError);
    aliLoggedIn_ = false;
}

// A call less than 200 ms after the previous end returns early and leaves the session id as it is.
// aliLastEndMs_ starts at -1000, so the first call passes: with the clock at 1 the difference is
// 1001.
void Recognizer::AliEndSession()
{
    if (!aliLoggedIn_ || session.asrSessionId.isEmpty() || AsrClockMs() - aliLastEndMs_ < 200)
        return;
    aliLastEndMs_ = AsrClockMs();
    const QString id = session.asrSessionId;
    const int code = ali_.ASRSessionEnd(ToAnsi(id).constData(), "");
    session.WriteAsrLog("END, 会话id:" + id, kLogEnd);
    if (code == 0)
        session.WriteAsrLog("结束阿里语音识别" + AliVersion() + "会话成功", kLogInfo);
    else
        session.WriteAsrLog("结束阿里语音识别" + AliVersion() + "会话失败，错误代码:" + QString::number(code), kLogError);
    session.asrSessionId.clear();
}

// Sends one piece of audio, with a null pointer and size 0 when it is empty. AliFeed passes status
// 1 for the first piece of an utterance, 2 for the following ones and 4, without audio, to finish.
// The engine needs places for ep and rec, but their values are not used.
int Recognizer::AliWrite(const QByteArray &audio, int audioStatus)
{
    int ep = 0, rec = 0;
    QByteArray why(512, '\0');
    const int code = ali_.ASRAudioWrite(ToAnsi(session.asrSessionId).constData(), audio.isEmpty() ? nullptr : audio.constData(),
                                        unsigned(audio.size()), audioStatus, &ep, &rec, why.data());
    if (code != 0)
        session.WriteAsrLog("阿里" + AliVersion() + "语音流写入失败，错误号:" + QString::number(code) + ", 错误:"
                                + FromAnsi(why.replace(char(0), QByteArray())).trimmed(),
                            kLogError);
    return code;
}

// Returns 0 to go on and -1 to end the caller's loop. Each block that is passed over or written
// must be added to consumedBytes, because ReadAsrBlock reads from that position and would
// otherwise deliver the same block again.
int Recognizer::AliFeed(const AsrBlock &block)
{
    const AsrSwitches &sw = session.switches;
    if (block.bytes == 0) {
        if (session.asrSessionId.isEmpty())
            return 0;
        if (config.aliyunAutoSession)
            AliWrite({}, 4);
        session.WriteAsrLog("END", kLogEnd);
        return -1;
    }
    int audioStatus = 2;
    if (session.asrSessionId.isEmpty()) {
        // With silence skipping on, a session opens only at the first audible block.
        if (sw.asrSilenceSkip && block.silent) {
            session.consumedBytes += block.bytes;
            return 0;
        }
        session.began = false;
        const QString configFile = config.ali20 ? "config-speechRecognizer.txt" : sw.record16k ? "config-asr-16k.txt" : "config-asr.txt";
        QString configText = QString::number(sw.aliMinWaitMs) + "|" + ProgramFolder() + configFile;
        QByteArray id(20, '\0');
        int error = 0;
        if (!aliLoggedIn_ || !ali_.ASRSessionBegin) {
            error = kEngineMissing;
        } else {
            ali_.ASRSessionBegin(ToAnsi(configText).constData(), &error, id.data());
            // AliLogout must come before the flag changes, since its messages take the version
            // from config. AliLogin then finds aliLoaded20_ different and loads the 2.0 library.
            if (error != 0 && !config.ali20) {
                // Version 1.0 could not start a session: version 2.0 from now on.
                AliLogout();
                config.ali20 = true;
                AliLogin();
                configText = ProgramFolder() + "config-speechRecognizer.txt";
                id.fill('\0');
                error = ali_.ASRSessionBegin ? 0 : kEngineMissing;
                if (ali_.ASRSessionBegin)
                    ali_.ASRSessionBegin(ToAnsi(configText).constData(), &error, id.data());
            }
        }
        if (error != 0) {
            session.WriteAsrLog("启动阿里" + AliVersion() + "会话失败，错误代码:" + QString::number(error) + "\r\n", kLogError);
            return -1;
        }
        session.asrSessionId = FromAnsi(id.replace(char(0), QByteArray())).trimmed();
        session.WriteAsrLog("启动阿里" + AliVersion() + "语音会话成功, minWait=" + QString::number(sw.aliMinWaitMs)
                                + " 会话id:" + session.asrSessionId,
                            kLogInfo);
        session.silenceSince = 0;
        if (sw.asrSilenceSkip && !block.silent) {
            session.asring = true;
            // Gives 1 to 3 blocks of zeros ahead of the speech: a random 0.1 becomes 1.2 and
            // rounds to 1, while 0.9 becomes 2.8 and rounds to 3. The first carries status 1, so
            // the real block follows with status 2.
            const int k = int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 2 + 1));
            const QByteArray zeros(block.data.size(), '\0');
            for (int i = 0; i < k; ++i) {
                if (AliWrite(zeros, i == 0 ? 1 : 2) != 0)
                    return -1;
                PumpWait(10);
                // Other code can run during the wait and end the session, so the id is checked
                // again.
                if (session.asrSessionId.isEmpty())
                    return -1;
            }
        }
    }
    // silenceSince holds the audio time at which the current silence began, and 0 while there is
    // speech.
    if (session.asring) {
        if (block.silent) {
            if (session.silenceSince == 0)
                session.silenceSince = session.AudioMs();
        } else {
            session.silenceSince = 0;
        }
    } else {
        session.asring = true;
        audioStatus = 1;
    }
    // Also catches an engine that reported no error but left the id blank.
    if (session.asrSessionId.isEmpty())
        return -1;
    const int written = AliWrite(block.data, audioStatus);
    // Counted before the result is checked, so a block whose write failed is not read again.
    session.consumedBytes += block.bytes;
    if (written != 0)
        return -1;
    // The silence must be strictly longer than the minimum wait: at a setting of 800, exactly 800
    // ms does not yet finish the utterance.
    if (session.silenceSince > 0 && session.AudioMs() - session.silenceSince > sw.aliMinWaitMs) {
        if (AliWrite({}, 4) == 0)
            session.asring = false; // the utterance is over; its result goes to the receiver window
    }
    if (!session.began) {
        session.WriteAsrLog("BEGIN", kLogBegin);
        session.began = true;
    }
    return 0;
}
