/*
 * Ties the engines to the session: it logs them in and out, hands each block to the adapter for
 * the current engine type and prepares the offline grammar. The grammar's folder, id and built
 * flag are static, so all recognizers in the process share one build.
 */
#include "recognizer.h"

#include "announcements.h"
#include "codepage.h"
#include "folders.h"
#include "log.h"

#include <QDir>
#include <QDirIterator>

QString Recognizer::buildPath_;
QString Recognizer::grammarId_;
bool Recognizer::phraseMapMade_ = false;

Recognizer::~Recognizer()
{
    session.CloseRecordHandle();
}

// Both logins are tried whatever the engine type, and a failure of one is shown without holding
// back the other.
void Recognizer::InitAsrEngines()
{
    if (int code = AliLogin())
        showMsg("阿里组件初始化失败！err:" + QString::number(code), true);
    if (int code = XfLogin())
        showMsg("讯飞组件初始化失败！err:" + QString::number(code), true);
}

void Recognizer::CloseAsrEngines()
{
    XfLogout();
    AliLogout();
}

// For the grammar engine the local profile replaces the general switches, so this must run after
// those are set and before the first block is read. Recordings not made at 16 kHz are oversampled.
void Recognizer::PrepareLocalGrammar()
{
    session.engineType = config.useSystemLocalASR ? kAsrLocalSystem : kAsrGrammar;
    if (session.engineType != kAsrGrammar)
        return;
    session.switches.removeNoise = config.localRemoveNoise;
    session.switches.asrSilenceSkip = config.localSilenceSkip;
    session.switches.eosTimeoutMs = config.localEosTimeoutMs;
    if (!session.switches.record16k)
        session.switches.overSample = true;
    session.grammarReady = BuildAnnouncementGrammar();
}

int Recognizer::FeedAsrEngine(const AsrBlock &block, QString &text)
{
    switch (session.engineType) {
    case kAsrOnline:
    case kAsrGrammar:
        return XfFeed(block, text);
    case kAsrCloud2:
        return AliFeed(block);
    default:
        // No engine: the block is passed over, so the run reaches the end of the file.
        session.consumedBytes += block.bytes;
        return 0;
    }
}

// The first call empties and recreates the folder; later calls only return the name. The result is
// relative to "msc/", for instance "res/asr/GrmBuilld_2" for instance 2, and the index keeps
// instances with different numbers apart.
QString Recognizer::BuildPath()
{
    if (buildPath_.isEmpty()) {
        buildPath_ = "res/asr/GrmBuilld_" + QString::number(config.instanceIndex);
        QDir folder(ProgramFolder() + "msc/" + buildPath_);
        folder.removeRecursively();
        folder.mkpath(".");
    }
    return buildPath_;
}

bool Recognizer::BuildAnnouncementGrammar()
{
    if (phraseMapMade_)
        return true;
    QDirIterator logs(ProgramFolder() + "msc", {"*.log"}, QDir::Files);
    while (logs.hasNext()) {
        const QString path = logs.next();
        TraceLine("Delete msc log file:" + path);
        QFile::remove(path);
    }
    const QString grammar = AnnouncementGrammar();
    // Set before the build, so a failed build is not tried again.
    phraseMapMade_ = true;
    const QString path = BuildPath();
    QByteArray id(32, ' ');
    int result = kEngineMissing;
    if (xf_.Load())
        result = xf_.BuildGrammer(ToAnsi(grammar).constData(), int(grammar.size() * 2), ToAnsi(path).constData(),
                                  int(path.size() * 2), id.data(), 0);
    if (result != 0)
        showMsg("讯飞离线语法构建失败，错误代码:" + QString::number(result), true);
    // A failed build leaves the id empty; otherwise the padding spaces and zero bytes around the
    // id are removed.
    grammarId_ = result == 0 ? FromAnsi(id.replace(char(0), QByteArray())).trimmed() : QString();
    if (result == 0)
        showMsg("讯飞离线语法构建成功！语法ID:" + grammarId_, true);
    else
        showMsg("讯飞离线语法构建失败", true);
    return result == 0;
}
