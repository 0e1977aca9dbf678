// The engine adapters over the stand-in engines of the program folder: a whole
// online dictation run with its log and segment files, the engines' error paths
// (asked for through DIALHOST_ASR_FAIL), the cloud recogniser's fall-back to 2.0,
// and the grammar build.
#include "codepage.h"
#include "feedloop.h"
#include "folders.h"
#include "log.h"
#include "pumpwait.h"
#include "recognizer.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// 16 bytes per millisecond are 8 samples of 16 bits, so Silence(1000) is 16000 zero bytes of 8 kHz
// audio.
QByteArray Silence(int ms) { return QByteArray(ms * 16, '\0'); }

QByteArray Speech(int ms)
{
    std::vector<int16_t> s(static_cast<size_t>(ms * 8));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(9000 * std::sin(double(i) * 0.35) * (0.6 + 0.4 * std::sin(double(i) * 0.003)));
    return BytesOf(s);
}

class Adapters : public testing::Test {
protected:
    // The failure variable belongs to the process, so it is cleared here and again in TearDown;
    // otherwise one test's failures would reach the next.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        qunsetenv("DIALHOST_ASR_FAIL");
        SetOutputBox([this](const QString &text) { messages += text; });
        r.config.aliyunKeyID = "LTAItestkey00001";
        r.config.aliyunKeySecret = "testsecret";
        r.config.ali20KeyID = "LTAItestkey00020";
        r.config.ali20KeySecret = "testsecret20";
    }
    // The recording and the engines are closed while the output box is still set, so messages sent
    // during closing have a receiver. The box must then be removed, because its function holds a
    // pointer to this fixture.
    void TearDown() override
    {
        r.session.CloseRecordHandle();
        r.CloseAsrEngines();
        SetOutputBox({});
        qunsetenv("DIALHOST_ASR_FAIL");
    }

    // A recording with the voice box's 80-byte header and its transcript.
    void Record(const QByteArray &audio, const QString &transcript)
    {
        QFile f(dir.filePath("call.pcm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(80, 'h') + audio);
        QFile t(dir.filePath("call.txt"));
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(transcript.toUtf8());
    }

    // The test window's loop: blocks until the end, results collected.
    QStringList Run(int engine)
    {
        // The engine type, switches and source file are in place before the engines start and the
        // recording opens. The handle is closed before returning, so a test reads the log and
        // segment files after the run has let go of them.
        r.session.engineType = engine;
        r.session.switches = {.removeNoise = true, .overSample = engine == kAsrOnline, .saveFineRecord = true,
                              .asrSilenceSkip = true, .saveSplitFineRecord = true, .eosTimeoutMs = 300};
        r.session.asrSourceFile = dir.filePath("call.pcm");
        r.InitAsrEngines();
        EXPECT_TRUE(r.session.OpenRecordHandle());
        const QStringList results = FeedUntilEnd(r, 50);
        r.session.CloseRecordHandle();
        return results;
    }

    // Drops only the first field: "12;3;END" becomes "3;END", and later semicolons in a message
    // are kept.
    QStringList LogLines()
    {
        QFile log(QDir(r.session.SessionFolder()).filePath("call-asr.log"));
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        QStringList lines;
        for (const QString &line : FromAnsi(log.readAll()).split("\r\n", Qt::SkipEmptyParts))
            lines << line.section(';', 1); // without the seconds
        return lines;
    }

    // Declared before the recognizer, so it is destroyed after it: the folder is still there for
    // as long as the recognizer exists.
    QTemporaryDir dir;
    Recognizer r;
    QStringList messages;
};

} // namespace

// The 2600 ms pauses are far longer than the 300 ms end-of-speech timeout that Run sets, so the
// two bursts finish as separate utterances. Each takes its own line of the transcript, and the
// results keep that order.
TEST_F(Adapters, OnlineDictationGivesOneResultPerUtterance)
{
    Record(Silence(1000) + Speech(1200) + Silence(2600) + Speech(800) + Silence(2600), "您好请问是张先生吗\n好的谢谢\n");
    EXPECT_EQ(Run(kAsrOnline), (QStringList{"您好请问是张先生吗", "好的谢谢"}));

    const QStringList log = LogLines();
    EXPECT_EQ(log.first(), "0;START");
    EXPECT_EQ(log.filter(QRegularExpression("^1;BEGIN$")).size(), 2);
    EXPECT_EQ(log.filter(QRegularExpression("^3;END$")).size(), 2);
    EXPECT_EQ(log.filter(QRegularExpression("^4;FINISH_[0-9]+x100$")).size(), 2);
    EXPECT_TRUE(log.contains("5;您好请问是张先生吗"));
    EXPECT_FALSE(log.filter(QRegularExpression("^2;")).isEmpty()); // partial results while speech flows
    EXPECT_TRUE(log.contains("-1;启动讯飞会话成功, 会话id:sid1"));
    const QStringList segments = log.filter(QRegularExpression("^6;reco:"));
    ASSERT_EQ(segments.size(), 2);
    // Turns the second segment's log line into its text file: mid(7) removes "6;reco:", chopped(4)
    // removes the dot and three-letter extension, and ".txt" takes its place. The assertion on two
    // segments above keeps the index valid.
    QFile text(segments[1].mid(7).chopped(4) + ".txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(FromAnsi(text.readAll()), "好的谢谢");
}

TEST_F(Adapters, SilenceThroughoutOpensNoSessionAndConsumesTheFile)
{
    Record(Silence(3000), "");
    EXPECT_TRUE(Run(kAsrOnline).isEmpty());
    // The count includes the header: 80 bytes plus 3000 ms at 16 bytes each, 48000.
    EXPECT_EQ(r.session.consumedBytes, 80 + 48000);
    EXPECT_TRUE(LogLines().filter("启动讯飞").isEmpty());
}

// Parameter strings are compared to the blank: the narrow form has two after "domain = iat," and
// the wide form has one.
TEST(OnlineParameters, SampleRateAndTheDoubledBlank)
{
    const QString narrow = Recognizer::OnlineParameters(false, 800);
    const QString wide = Recognizer::OnlineParameters(true, 800);
    EXPECT_TRUE(narrow.contains("domain = iat,  language = zh_cn, vad_enable = 0, vad_eos = 800,"));
    EXPECT_TRUE(narrow.contains("sample_rate = 8000,"));
    EXPECT_TRUE(wide.contains("domain = iat, language = zh_cn, vad_enable = 0, vad_eos = 800,"));
    EXPECT_TRUE(wide.contains("sample_rate = 16000,"));
    EXPECT_EQ(Recognizer::OfflineParameters("call3", "res/asr/GrmBuilld_0"),
              "sub = asr, domain = asr, asr_denoise = 1, vad_eos = 300, engine_type = local, asr_res_path = fo|res/asr/common.jet, "
              "sample_rate = 16000, grm_build_path = res/asr/GrmBuilld_0, local_grammar = call3, result_type = plain, "
              "result_encoding = json");
}

TEST_F(Adapters, AFailedLoginIsReportedAndTheRunEnds)
{
    // Set before Run, which starts the engines itself. Both logins fail, yet the result is a
    // single "<error>", since FeedUntilEnd stops at the first negative answer.
    qputenv("DIALHOST_ASR_FAIL", "MSPLogin=10407,AliyunLogin=40000005");
    Record(Speech(1000), "你好\n");
    EXPECT_EQ(Run(kAsrOnline), QStringList{"<error>"});
    EXPECT_FALSE(r.XfLoggedIn());
    const QString all = messages.join("");
    EXPECT_TRUE(all.contains("初始化讯飞语音引擎错误。错误代码:10407"));
    EXPECT_TRUE(all.contains("讯飞组件初始化失败！err:10407"));
    EXPECT_TRUE(all.contains("初始化阿里语音引擎1.0错误，错误代码:40000005"));
    EXPECT_TRUE(all.contains("阿里组件初始化失败！err:40000005"));
}

// Here the login succeeds and the failure comes with the audio. The session id must be empty
// afterwards, so that nothing goes on using the broken session.
TEST_F(Adapters, AnInvalidSessionEndsTheRunWithAnError)
{
    qputenv("DIALHOST_ASR_FAIL", "QISRAudioWrite=10108");
    Record(Silence(1000) + Speech(1000), "你好\n");
    EXPECT_EQ(Run(kAsrOnline), QStringList{"<error>"});
    EXPECT_TRUE(LogLines().contains("-9;讯飞语音流写入失败，错误代码:10108"));
    EXPECT_TRUE(r.session.asrSessionId.isEmpty());
}

TEST_F(Adapters, ALicenceErrorRenewsTheLogin)
{
    r.session.engineType = kAsrOnline;
    r.InitAsrEngines();
    ASSERT_TRUE(r.XfLoggedIn());
    qputenv("DIALHOST_ASR_FAIL", "QISRAudioWrite=10212");
    Record(Speech(400), "");
    r.session.asrSourceFile = dir.filePath("call.pcm");
    ASSERT_TRUE(r.session.OpenRecordHandle());
    AsrBlock block;
    r.session.ReadAsrBlock(true, block);
    QString text;
    messages.clear();
    EXPECT_EQ(r.XfFeed(block, text), 0);
    EXPECT_TRUE(r.XfLoggedIn());
    const QString all = messages.join("");
    EXPECT_TRUE(all.contains("结束讯飞语音引擎成功"));
    EXPECT_TRUE(all.contains("初始化讯飞语音引擎成功, appid="));
    // The same block refused after the fresh login ends the file.
    EXPECT_EQ(r.XfFeed(block, text), -1);
    EXPECT_EQ(LogLines().last(), "-9;讯飞重新登录后语音流仍写入失败，错误代码:10212");
}

// The failure names the version 1 session begin. The proof of the fall-back is the ali20 switch,
// which is on afterwards, and the messages of a 2.0 login and session start.
TEST_F(Adapters, AFailedVersion1SessionFallsBackTo2InTheSameCall)
{
    qputenv("DIALHOST_ASR_FAIL", "ASRSessionBegin@1=40000010");
    Record(Silence(600) + Speech(1000), "");
    r.session.engineType = kAsrCloud2;
    EXPECT_TRUE(Run(kAsrCloud2).isEmpty()); // results go to a receiver window, not back
    EXPECT_TRUE(r.config.ali20);
    const QString all = messages.join("");
    EXPECT_TRUE(all.contains("初始化阿里语音引擎2.0成功, appkey:LTAItestkey00020"));
    EXPECT_TRUE(all.contains("启动阿里2.0语音会话成功, minWait=800 会话id:"));
}

TEST_F(Adapters, TwoSessionEndsWithin200msEndTheSessionOnce)
{
    Record(Silence(600) + Speech(600), "");
    r.session.engineType = kAsrCloud2;
    r.InitAsrEngines();
    r.session.asrSourceFile = dir.filePath("call.pcm");
    ASSERT_TRUE(r.session.OpenRecordHandle());
    AsrBlock block;
    r.session.ReadAsrBlock(true, block);
    // The recording begins with 600 ms of silence, so its first block is marked as speech by hand
    // to make the feed open a session at once.
    block.silent = false;
    EXPECT_EQ(r.AliFeed(block), 0);
    const QString id = r.session.asrSessionId;
    ASSERT_FALSE(id.isEmpty());
    r.AliEndSession();
    // Ending the session may leave the id empty; putting it back gives the second call a session
    // to end, so the single END line shows that the repeat was dropped.
    r.session.asrSessionId = id; // asked again at once
    r.AliEndSession();
    r.session.CloseRecordHandle();
    EXPECT_EQ(LogLines().filter("3;END, 会话id:" + id).size(), 1);
}

TEST_F(Adapters, TheGrammarIsBuiltOncePerProcess)
{
    r.config.instanceIndex = int(getpid()); // a build folder of its own
    // Runs however the test ends, so a failed expectation leaves no build folder behind.
    const auto removeBuild = qScopeGuard([] { QDir(ProgramFolder() + "msc/res/asr/GrmBuilld_" + QString::number(getpid())).removeRecursively(); });
    EXPECT_TRUE(r.BuildAnnouncementGrammar());
    EXPECT_EQ(r.GrammarId(), "call3");
    EXPECT_TRUE(messages.join("").contains("讯飞离线语法构建成功！语法ID:call3"));
    qputenv("DIALHOST_ASR_FAIL", "QISRBuildGrammar=23300");
    EXPECT_TRUE(r.BuildAnnouncementGrammar()); // the engine is not asked again
}
