// The iFlytek adapter: online dictation (engine type 0) and offline grammar
// recognition of the announcements (engine type -2).
#include "announcements.h"
#include "codepage.h"
#include "folders.h"
#include "log.h"
#include "pumpwait.h"
#include "recognizer.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

// Final polling waits 100 ms between rounds, so 20 rounds give an online result roughly two
// seconds to complete.
constexpr int kOnlinePolls = 20;
// The offline engine's final polling has no count of its own; it is bounded here.
constexpr int kOfflinePollLimit = 100;


// The engine writes into fixed, zero-filled buffers, so the zero bytes are removed before the ANSI
// text is decoded and trimmed.
QString FromBuffer(const QByteArray &buffer)
{
    return FromAnsi(QByteArray(buffer).replace(char(0), QByteArray())).trimmed();
}

} // namespace

// sample_rate has to match the blocks being written: 16000 when they were oversampled, otherwise
// 8000. vad_eos takes the same timeout that XfFeed applies on the audio clock.
QString Recognizer::OnlineParameters(bool overSampled, int eosTimeoutMs)
{
    QString text = overSampled
                       ? "sub = iat, domain = iat, language = zh_cn, vad_enable = 0, vad_eos = %eos, accent = mandarin, "
                         "sample_rate = 16000, result_type = plain, asr_denoise = 1, result_encoding = gb2312"
                       : "sub = iat, domain = iat,  language = zh_cn, vad_enable = 0, vad_eos = %eos, accent = mandarin, "
                         "sample_rate = 8000, result_type = plain, asr_denoise = 1, result_encoding = gb2312";
    return text.replace("%eos", QString::number(eosTimeoutMs));
}

// Unlike the online set, the rate is fixed at 16000 and vad_eos at 300, whatever the session
// switches say.
QString Recognizer::OfflineParameters(const QString &grammarId, const QString &buildPath)
{
    return QString("sub = asr, domain = asr, asr_denoise = 1, vad_eos = %eos, engine_type = local, "
                   "asr_res_path = fo|res/asr/common.jet, sample_rate = 16000, grm_build_path = %build_path, "
                   "local_grammar = %s, result_type = plain, result_encoding = json")
        .replace("%eos", "300")
        .replace("%build_path", buildPath)
        .replace("%s", grammarId);
}

QString Recognizer::XfTag() const
{
    return session.engineType == kAsrGrammar ? "离线识别" : "";
}

// Returns 0 when already logged in or newly logged in, else the engine's code, or kEngineMissing
// when the library does not load. A code of -1 gets one retry after a logout and a 100 ms pause.
int Recognizer::XfLogin()
{
    if (xfLoggedIn_)
        return 0;
    const QString appId = config.xfyunAppId.trimmed().isEmpty() ? config.xfyunDefaultAppId : config.xfyunAppId;
    const QByteArray params = ToAnsi("appid = " + appId + ", work_dir = .");
    int code = kEngineMissing;
    if (xf_.Load()) {
        code = xf_.MSPLogin("", "", params.constData());
        if (code == -1) {
            XfEndSession();
            xf_.MSPLogout();
            PumpWait(100);
            code = xf_.MSPLogin("", "", params.constData());
        }
    }
    if (code != 0) {
        session.WriteAsrLog("初始化讯飞语音引擎错误。错误代码:" + QString::number(code), kLogError);
        return code;
    }
    session.WriteAsrLog("初始化讯飞语音引擎成功, appid=" + appId, kLogInfo);
    xfLoggedIn_ = true;
    return 0;
}

// The open session is ended before the logout. The flag is cleared only when the logout succeeds,
// so after a failure XfLogin still sees a logged-in engine.
void Recognizer::XfLogout()
{
    if (!xfLoggedIn_)
        return;
    XfEndSession();
    const int code = xf_.MSPLogout();
    if (code != 0) {
        session.WriteAsrLog("结束讯飞" + XfTag() + "语音引擎失败，错误代码:" + QString::number(code), kLogError);
        return;
    }
    session.WriteAsrLog("结束讯飞" + XfTag() + "语音引擎成功", kLogInfo);
    xfLoggedIn_ = false;
}

// A non-empty asrSessionId is the mark of an open session, so a second call does nothing. The id
// is cleared even if the engine reports an error, which lets the next block open a new session.
void Recognizer::XfEndSession()
{
    if (session.asrSessionId.isEmpty())
        return;
    const int code = xf_.QISRSessionEnd ? xf_.QISRSessionEnd(ToAnsi(session.asrSessionId).constData(), "") : kEngineMissing;
    // 10108 is logged as success because XfWriteFailed treats that code as a session already gone.
    if (code != 0 && code != 10108)
        session.WriteAsrLog("结束讯飞" + XfTag() + "语音识别会话失败，错误代码:" + QString::number(code), kLogError);
    else
        session.WriteAsrLog("结束讯飞" + XfTag() + "语音识别会话成功", kLogInfo);
    session.asrSessionId.clear();
    session.asring = false;
}

int Recognizer::XfWrite(const QByteArray &audio, int audioStatus, int &ep, int &rec)
{
    xfLastWrite_ = xf_.QISRAudioWrite(ToAnsi(session.asrSessionId).constData(), audio.isEmpty() ? nullptr : audio.constData(),
                                      unsigned(audio.size()), audioStatus, &ep, &rec);
    if (xfLastWrite_ != 0)
        XfWriteFailed(xfLastWrite_);
    else
        xfRenewedFor10212_ = false;
    return xfLastWrite_;
}

void Recognizer::XfWriteFailed(int code)
{
    session.WriteAsrLog("讯飞" + XfTag() + "语音流写入失败，错误代码:" + QString::number(code), kLogError);
    if (code == 10108)
        session.asrSessionId.clear();
}

// False means the engine reported an error. Success with an empty piece just means no text yet.
bool Recognizer::XfFetch(int &rec, QString &piece)
{
    QByteArray buffer(100, '\0');
    int error = 0;
    xf_.XFGetResult(ToAnsi(session.asrSessionId).constData(), &rec, 0, &error, buffer.data());
    if (error != 0) {
        session.WriteAsrLog("讯飞" + XfTag() + "识别结果获取失败，错误代码:" + QString::number(error), kLogError);
        return false;
    }
    piece = FromBuffer(buffer);
    return true;
}

int Recognizer::XfFeed(const AsrBlock &block, QString &text)
{
    // Logged out (the login failed): the block would be offered again for ever.
    if (!xfLoggedIn_)
        return -1;
    const bool offline = session.engineType == kAsrGrammar;
    const AsrSwitches &sw = session.switches;
    bool failed = false, endOfUtterance = block.bytes == 0;
    xfLastWrite_ = 0;
    int ep = 0, rec = 2;

    if (block.bytes > 0) {
        int audioStatus = 2;
        if (session.asrSessionId.isEmpty()) {
            if (sw.asrSilenceSkip && block.silent) {
                session.consumedBytes += block.bytes;
                return 0;
            }
            session.began = false;
            QByteArray id(50, '\0');
            int error = 0;
            const QString params = offline ? OfflineParameters(grammarId_, BuildPath()) : OnlineParameters(sw.overSample, sw.eosTimeoutMs);
            xf_.XFSessionBegin("", ToAnsi(params).constData(), &error, id.data());
            if (error != 0) {
                session.WriteAsrLog("启动讯飞" + XfTag() + "会话失败，错误代码:" + QString::number(error) + "\r\n", kLogError);
                failed = true;
            } else {
                session.asrSessionId = FromBuffer(id);
                session.WriteAsrLog("启动讯飞" + XfTag() + "会话成功, 会话id:" + session.asrSessionId, kLogInfo);
                session.silenceSince = 0;
            }
            if (!failed && sw.asrSilenceSkip && !block.silent) {
                session.asring = true;
                const int k = int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 3 + 1));
                const QByteArray zeros(block.data.size(), '\0');
                for (int i = 0; i < k + 2 && !failed; ++i) {
                    if (XfWrite(zeros, i == 0 ? 1 : 2, ep, rec) != 0)
                        failed = true;
                    else
                        PumpWait(10);
                }
            }
        }
        if (!failed) {
            if (session.asring) {
                if (block.silent) {
                    if (session.silenceSince == 0)
                        session.silenceSince = session.AudioMs();
                } else if (!offline) {
                    session.silenceSince = 0;
                }
            } else {
                session.asring = true;
                audioStatus = 1;
            }
            if (session.asrSessionId.isEmpty()) {
                failed = true;
            } else {
                const int written = XfWrite(block.data, audioStatus, ep, rec);
                session.consumedBytes += block.bytes;
                failed = written != 0;
            }
        }
        if (!failed) {
            const bool timedOut = !offline && session.silenceSince > 0 && session.AudioMs() - session.silenceSince > sw.eosTimeoutMs;
            if (timedOut) {
                endOfUtterance = true;
            } else {
                QString piece;
                if (rec == 0) {
                    if (!XfFetch(rec, piece)) {
                        failed = true;
                    } else if (!piece.isEmpty()) {
                        session.WriteAsrLog(piece, kLogPartial);
                        session.utteranceText += piece;
                    }
                }
                if (!failed && ep == 1 && !session.began) {
                    session.WriteAsrLog("BEGIN", kLogBegin);
                    session.began = true;
                }
                if (offline && (session.utteranceText.size() > 4 || ep == 3))
                    endOfUtterance = true;
            }
        }
    }

    bool finished = failed;
    if (!failed && endOfUtterance && !session.asrSessionId.isEmpty()) {
        finished = true;
        if (XfWrite({}, 4, ep, rec) != 0) {
            failed = true;
        } else {
            session.WriteAsrLog("END", kLogEnd);
            int polls = 0;
            bool complete = false;
            const int limit = offline ? kOfflinePollLimit : kOnlinePolls;
            while (polls < limit && !complete) {
                ++polls;
                ProcessPending();
                if (!offline && polls == 10)
                    xf_.QISRAudioWrite(ToAnsi(session.asrSessionId).constData(), nullptr, 0, 4, &ep, &rec);
                QString piece;
                if (!XfFetch(rec, piece)) {
                    session.utteranceText.clear();
                    break;
                }
                session.utteranceText += piece;
                complete = rec == 5;
                if (!complete)
                    PumpWait(100);
            }
            if (!complete && polls >= limit && session.utteranceText.contains("[{"))
                session.utteranceText.clear();
            text = offline ? ClassifyAnnouncement(session.utteranceText) : session.utteranceText;
            session.WriteAsrLog("FINISH_" + QString::number(polls) + "x100", kLogFinish);
        }
    }
    if (!finished)
        return 0;

    session.asring = false;
    XfEndSession();
    if (xfLastWrite_ == 10212) {
        // A block that cannot be written after a fresh login would be offered again for ever.
        if (xfRenewedFor10212_) {
            xfRenewedFor10212_ = false;
            session.WriteAsrLog("讯飞" + XfTag() + "重新登录后语音流仍写入失败，错误代码:10212", kLogError);
            return -1;
        }
        xfRenewedFor10212_ = true;
        XfLogout();
        XfLogin();
        return 0;
    }
    if (failed)
        return -1;
    session.WriteAsrLog(session.utteranceText, kLogText);
    session.utteranceText.clear();
    if (sw.asrSilenceSkip && sw.saveSplitFineRecord) {
        const QString segment = session.CloseSegment(text, "");
        if (!segment.isEmpty())
            session.WriteAsrLog("reco:" + segment, kLogSegment);
    }
    return 1;
}
