// The recognition test tool run headless over a folder: dialhost --asrtest=true
// FOLDER under the offscreen platform prints the results of every recording.
// The recordings are made here with espeak-ng (Mandarin) and sox: a PCM file with
// the voice box's header and an Ogg file, each with its transcript.
#include "codepage.h"
#include "service.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool RunProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class AsrTool : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"espeak-ng", "sox", "ffmpeg"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh --test)";
        }
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("calls")));
    }

    // Speaks the line, with silence around it, into calls/NAME.wav at 8 kHz.
    void Speak(const QString &name, const QString &line, const QString &silence = "1.5")
    {
        const QString spoken = dir.filePath(name + "-voice.wav");
        ASSERT_TRUE(RunProgram("espeak-ng", {"-v", "cmn", "-w", spoken, line}));
        ASSERT_TRUE(RunProgram("sox", {spoken, "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer", dir.filePath(name + ".wav"),
                                "pad", "1", silence}));
    }
    void Transcript(const QString &name, const QString &text)
    {
        QFile f(dir.filePath("calls/" + name + ".txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    // Runs the test tool from a program folder of its own (the program, the
    // engines and, when written, config.ini) over calls/ or the target given.
    QString RunTool(const QStringList &extra, const QString &target = {}, const QString &engineFailures = {})
    {
        service.SetEnvironment("DIALHOST_ASR_FAIL", engineFailures);
        service.SetTimeScale(0.2); // the waits between blocks
        QProcess &tool = service.Start(QStringList{"--asrtest=true", target.isEmpty() ? dir.filePath("calls") : target} + extra);
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // A WAV file of the given form from a second of a tone, into calls/NAME.wav.
    void Tone(const QString &name, int rate, int channels)
    {
        ASSERT_TRUE(RunProgram("sox", {"-n", "-r", QString::number(rate), "-c", QString::number(channels), "-b", "16",
                                       dir.filePath("calls/" + name + ".wav"), "synth", "1", "sine", "440"}));
    }
    void Write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath("calls/" + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    ServiceProcess service{{"libmsc.so", "libxfhelper.so", "libalihelper.so", "libalihelper20.so"}};
    QTemporaryDir dir;
};

} // namespace

TEST_F(AsrTool, PrintsTheTranscribedUtterancesOfEveryRecording)
{
    // A recording as the voice box writes it: raw PCM after an 80-byte header.
    Speak("first", "您好，请问是张先生吗");
    QFile wav(dir.filePath("first.wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    QFile pcm(dir.filePath("calls/first.pcm"));
    ASSERT_TRUE(pcm.open(QIODevice::WriteOnly));
    pcm.write(QByteArray(80, '\0') + wav.readAll().mid(44));
    pcm.close();
    Transcript("first", "您好请问是张先生吗\n");
    // An Ogg recording, converted on the way.
    Speak("second", "好的，谢谢");
    ASSERT_TRUE(RunProgram("sox", {dir.filePath("second.wav"), dir.filePath("calls/second.ogg")}));
    Transcript("second", "好的谢谢\n");

    const QString out = RunTool({"--asrengine=0"});
    const QString calls = dir.filePath("calls/");
    EXPECT_EQ(out, "开始识别:" + calls + "first.pcm\n讯飞识别结果:您好请问是张先生吗\n结束识别:" + calls + "first.pcm\n"
                   "开始识别:" + calls + "second.pcm\n讯飞识别结果:好的谢谢\n结束识别:" + calls + "second.pcm\n");
    // Outputs beside the tested file: a session folder with its log and fine file.
    const QStringList sessions = QDir(calls).entryList({"first-*"}, QDir::Dirs);
    ASSERT_EQ(sessions.size(), 1);
    const QDir session(calls + sessions[0]);
    EXPECT_TRUE(session.exists("first-asr.log"));
    EXPECT_TRUE(session.exists("first-fine.pcm"));
}

TEST_F(AsrTool, EngineErrorsEndTheRunWithoutResults)
{
    Speak("first", "您好");
    ASSERT_TRUE(QFile::rename(dir.filePath("first.wav"), dir.filePath("calls/first.wav")));
    // The cloud recogniser without keys cannot log in: no session starts.
    const QString out = RunTool({"--asrengine=1"});
    EXPECT_EQ(out, "开始识别:" + dir.filePath("calls/first.wav") + "\n结束识别:" + dir.filePath("calls/first.wav") + "\n");
}

// The engines' default keys come from config.ini, also in the test mode; the
// configured ones are not applied there. The secret never reaches the log.
TEST_F(AsrTool, TheEnginesDefaultKeysComeFromConfigIni)
{
    Speak("first", "您好");
    ASSERT_TRUE(QFile::rename(dir.filePath("first.wav"), dir.filePath("calls/first.wav")));
    service.WriteFile("config.ini", "xfyunDefaultAppId=5f3c2a1b\r\naliyunDefaultKeyID=LTAIdefault00001\r\n"
                                    "aliyunDefaultKeySecret=Tq8secretvalue\r\naliyunKeyID=LTAIconfigured01\r\n");
    const QString out = RunTool({"--asrengine=1"});
    EXPECT_EQ(out, "开始识别:" + dir.filePath("calls/first.wav") + "\n结束识别:" + dir.filePath("calls/first.wav") + "\n");
    const QString log = service.Log();
    EXPECT_TRUE(log.contains("初始化讯飞语音引擎成功, appid=5f3c2a1b")) << log.toStdString();
    EXPECT_TRUE(log.contains("初始化阿里语音引擎1.0成功, appkey:LTAIdefault00001")) << log.toStdString();
    EXPECT_FALSE(log.contains("Tq8secretvalue"));
    // With the keys the cloud recogniser took the speech.
    const QStringList sessions = QDir(dir.filePath("calls")).entryList({"first-*"}, QDir::Dirs);
    ASSERT_EQ(sessions.size(), 1);
    QFile sessionLog(dir.filePath("calls/" + sessions[0] + "/first-asr.log"));
    ASSERT_TRUE(sessionLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(FromAnsi(sessionLog.readAll()).contains("启动阿里1.0语音会话成功"));
}

// Without an engine option the tool starts on the local choice, the announcement
// grammar, which classifies an announcement.
TEST_F(AsrTool, WithoutAnEngineOptionTheLocalGrammarClassifies)
{
    Speak("busy", "您拨打的电话正在通话中");
    ASSERT_TRUE(QFile::rename(dir.filePath("busy.wav"), dir.filePath("calls/busy.wav")));
    const QString wav = dir.filePath("calls/busy.wav");
    const QString out = RunTool({});
    EXPECT_EQ(out, "开始识别:" + wav + "\n本地识别结果:da:busy\n结束识别:" + wav + "\n") << out.toStdString();
}

// Each file that cannot be run is named on a line of its own, and the others run:
// no audio after the header, a WAV header cut short, a WAV of another form, one
// cut short in its audio (run with what it has), an Ogg file ffmpeg cannot read.
// ffmpeg's banner is not printed.
TEST_F(AsrTool, EachFileThatCannotBeRunIsNamedOnALineOfItsOwn)
{
    Tone("a-cd", 44100, 2);
    Tone("b-mono16k", 16000, 1);
    Tone("c-cut", 8000, 1);
    QFile cut(dir.filePath("calls/c-cut.wav"));
    ASSERT_TRUE(cut.resize(44 + 8000)); // half a second of the second it declares
    Tone("d-header", 8000, 1);
    QFile header(dir.filePath("calls/d-header.wav"));
    ASSERT_TRUE(header.resize(30));
    Write("e-empty.pcm", QByteArray(80, '\0'));
    Write("f-nothing.pcm", {});
    Write("g-broken.ogg", "OggS" + QByteArray(200, 'x'));
    service.CollectErrorOutput();
    const QString calls = dir.filePath("calls/");
    const QString out = RunTool({"--asrengine=0"});
    EXPECT_EQ(out, "录音格式不是8000 Hz 16位单声道(44100 Hz, 2 声道, 16 位)，未识别:" + calls + "a-cd.wav\n"
                   "录音格式不是8000 Hz 16位单声道(16000 Hz, 1 声道, 16 位)，未识别:" + calls + "b-mono16k.wav\n"
                   "录音文件不完整，只识别已有的部分:" + calls + "c-cut.wav\n"
                   "开始识别:" + calls + "c-cut.wav\n结束识别:" + calls + "c-cut.wav\n"
                   "录音文件头不完整，未识别:" + calls + "d-header.wav\n"
                   "录音文件没有音频，未识别:" + calls + "e-empty.pcm\n"
                   "录音文件没有音频，未识别:" + calls + "f-nothing.pcm\n"
                   "ffmpeg无法读取Ogg文件:" + calls + "g-broken.ogg\n")
        << out.toStdString();
    EXPECT_FALSE(service.ErrorOutput().contains("ffmpeg version")) << service.ErrorOutput().toStdString();
    // A file named on the command line that is not there.
    const QString missing = RunTool({}, dir.filePath("calls/none.wav"));
    EXPECT_EQ(missing, "录音文件不存在:" + calls + "none.wav\n");
}

// An engine that refuses every block with 10212, after a fresh login too: the
// block is tried once more after the login is renewed, then the file ends with
// an error line and the run goes on to its end.
TEST_F(AsrTool, ALicenceErrorThatOutlivesTheRenewedLoginEndsTheFile)
{
    Speak("first", "您好");
    ASSERT_TRUE(QFile::rename(dir.filePath("first.wav"), dir.filePath("calls/first.wav")));
    const QString wav = dir.filePath("calls/first.wav");
    const QString out = RunTool({"--asrengine=0"}, {}, "QISRAudioWrite=10212");
    EXPECT_EQ(out, "开始识别:" + wav + "\n结束识别:" + wav + "\n");
    const QStringList sessions = QDir(dir.filePath("calls")).entryList({"first-*"}, QDir::Dirs);
    ASSERT_EQ(sessions.size(), 1);
    QFile sessionLog(dir.filePath("calls/" + sessions[0] + "/first-asr.log"));
    ASSERT_TRUE(sessionLog.open(QIODevice::ReadOnly));
    const QStringList lines = FromAnsi(sessionLog.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(";-9;讯飞重新登录后语音流仍写入失败，错误代码:10212")) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.filter("初始化讯飞语音引擎成功").size(), 1) << "the login renewed once:\n" << lines.join("\n").toStdString();
    EXPECT_LT(lines.size(), 20) << lines.join("\n").toStdString();
}
