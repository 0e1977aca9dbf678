// Recording and playback on the softphone line end to end: the service on the
// SIP component against sipp (signalling) and an RTP peer of the test's own
// (the far end's voice and ears). The WAV files the calls leave are checked with
// sox; the notifications byte for byte and in their order.
#include "../sipagent/soundserver.h"
#include "audiocheck.h"
#include "e2efixture.h"
#include "recordcheck.h"
#include "tmpfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <wavfile.h>

#include <algorithm>
#include <optional>

using namespace softphone::test;

namespace {

constexpr char kOwnNumber[] = "00000000000"; // the line's number when none is set

// The far end speaks a 440 Hz tone this long, from a second into the recording.
constexpr int kFarToneHz = 440;
constexpr int kFarToneMs = 1500;

class SoftphoneMedia : public SoftphoneE2e {
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    QString RecordsFolder() const { return service.DataHome() + "Calvex/Records/"; }
    QString Tone(const QString &name, double seconds, int hertz)
    {
        const QString path = work.filePath(name);
        EXPECT_TRUE(WriteTone(path, seconds, hertz));
        return path;
    }
    QJsonObject Body(int at) { return client.Received()[at].value("body").toObject(); }
    QString Route(int at) { return client.Received()[at].value("route").toString(); }
    // The routes received from index `from` on that are among those named, in order.
    QStringList RoutesFrom(int from, const QStringList &named)
    {
        QStringList routes;
        for (int i = from; i < client.Received().size(); ++i)
            if (named.contains(Route(i)))
                routes << Route(i);
        return routes;
    }
    QStringList PlayRoutesFrom(int from) { return RoutesFrom(from, {"onStartPlay", "onPlayed"}); }
    static QString Url64(const QString &path) { return QString::fromLatin1(("file://" + path).toUtf8().toBase64()); }
    // A notification time in seconds (it carries them with "000" appended).
    static QString Seconds(const QJsonObject &body, const char *key)
    {
        return QString::number(qint64(body.value(key).toDouble()) / 1000);
    }
    static QString Whole(const QJsonObject &body, const char *key)
    {
        return QString::number(qint64(body.value(key).toDouble()));
    }

    // An account registered at a sipp server running the scenario; Ready.
    void RegisteredLine(const std::string &scenario, const std::vector<std::string> &sippArgs)
    {
        const int server = freeUdpPort();
        std::vector<std::string> args{"-key", "rtp_port", std::to_string(rtp.port())};
        args.insert(args.end(), sippArgs.begin(), sippArgs.end());
        sipp.emplace(scenario, server, args);
        Configure(server);
        Start();
        ASSERT_TRUE(WaitDeviceReady().value("success").toBool()) << sipp->log();
        ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString();
    }

    // The call's recording from its onStartRecord on: the far end speaks after a
    // second; then the agent sends a digit, on which the far end ends the call
    // (server_hangup_on_digit.xml, uac_hangup_on_digit.xml). Checks the file,
    // its contents and the three notifications, byte for byte, in their order.
    // `asked` started before the request that led to the call: the recording
    // lies within it, and it holds at least the stretch from the test's sight
    // of onStartRecord to the digit that ends the call.
    void ExpectRecordedCall(int from, const QString &to, const QString &cid, const QString &direction,
                            const QElapsedTimer &asked)
    {
        const int started = WaitForRoute("onStartRecord", from);
        ASSERT_GE(started, 0) << service.Log().toStdString();
        QElapsedTimer call;
        call.start();
        const QString file = NotifiedPath(client.Received()[started]);
        EXPECT_EQ(QFileInfo(file).path() + "/", RecordsFolder());
        EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d" + direction + to + "\\.wav$")
                        .match(QFileInfo(file).fileName())
                        .hasMatch())
            << file.toStdString();
        const QJsonObject start = Body(started);
        const QString head = QString(R"("body":{"from":"%1", "to":"%2", "cid":"%3","url64":"%4",)")
                                 .arg(kOwnNumber, to, cid, Url64(file));
        EXPECT_EQ(Text(started), (R"({"type":4,"route":"onStartRecord", "code":200, )" + head +
                                                    R"("startTime":)" + Seconds(start, "startTime") + "000}}").toStdString());

        // The far end speaks.
        client.Drain(1000);
        ASSERT_TRUE(rtp.waitForFirstPacket(5s));
        const double toneFrom = call.elapsed() / 1000.0;
        rtp.sendTone(kFarToneHz, std::chrono::milliseconds(kFarToneMs));
        const double atLeast = call.elapsed() / 1000.0;
        client.Request("sendDTMF", {{"dtmf", "1"}});

        const int finished = WaitForRoute("onConversationFinish", started, 30000);
        ASSERT_GE(finished, 0) << service.Log().toStdString();
        const int recorded = WaitForRoute("onRecorded", started);
        ASSERT_GE(recorded, 0);
        const double atMost = asked.elapsed() / 1000.0;
        // One start, then the conversation's end and the file's end, for the same file.
        EXPECT_EQ(RoutesFrom(from, {"onStartRecord", "onRecorded", "onConversationFinish"}),
                  (QStringList{"onStartRecord", "onConversationFinish", "onRecorded"}));
        const QJsonObject finish = Body(finished), done = Body(recorded);
        const QString times = R"("startTime":)" + Seconds(start, "startTime") + R"(000,"endTime":)" +
                              Seconds(done, "endTime") + R"(000,"duration":)" + Whole(done, "duration") + "}}";
        EXPECT_EQ(Text(finished), (R"({"type":4,"route":"onConversationFinish", "code":200, )" + head +
                                                     R"("ssurl64":"ZmlsZTovLw==",)" + times).toStdString());
        EXPECT_EQ(Text(recorded), (R"({"type":4,"route":"onRecorded", "code":200, )" + head + times).toStdString());
        EXPECT_EQ(Seconds(finish, "endTime"), Seconds(done, "endTime"));
        // Whole seconds of the service's clock, read at the start and at the end.
        EXPECT_GT(done.value("duration").toDouble(), atLeast - 1);
        EXPECT_LT(done.value("duration").toDouble(), atMost + 1);

        // A complete 16-bit mono PCM file as long as the call, silent until the far end spoke, then its tone.
        const WavFormat format = ReadWavFormat(file);
        EXPECT_EQ(format.rate, 8000);
        EXPECT_EQ(format.channels, 1);
        EXPECT_EQ(format.bits, 16);
        EXPECT_EQ(format.encoding, "Signed Integer PCM");
        ExpectLasts(format, {atLeast, atMost}, file);
        EXPECT_LT(MeasureStretch(file, 0.2, toneFrom - 0.4).rms, 0.001);
        const Loudness spoken = MeasureStretch(file, toneFrom + 0.3, kFarToneMs / 1000.0 - 0.6);
        EXPECT_GT(spoken.rms, 0.05);
        EXPECT_NEAR(spoken.hertz, kFarToneHz, 10);
        EXPECT_GE(client.WaitForState(2, recorded), 0);
    }

    // The softphone on a sound card: a PulseAudio server of the test's own with a
    // null sink and its monitor, as a desktop without a headset has it. False
    // where it cannot start (sound->why() tells).
    bool UseSoundCard()
    {
        sound.emplace(SoundServer::Setup::NullSinkAndMonitor);
        if (!sound->running())
            return false;
        sound->useInThisProcess();
        nullAudio = false;
        return true;
    }
    void TearDown() override
    {
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_COOKIE");
    }
    // Calls 10086 and waits until its recording starts: the onStartRecord's index, or -1.
    int CallAndRecord(const QString &cid)
    {
        const int from = client.Received().size();
        placed.start();
        client.Request("makeCall", {{"cid", cid}, {"to", "10086"}});
        return WaitForRoute("onStartRecord", from);
    }
    // How long a call's recording may be, on the test's clock: at least from the
    // test's sight of onStartRecord (`call`) to its hang-up request, at most from
    // the request that placed the call to its sight of onRecorded.
    struct Lasting {
        double atLeast = -1;
        double atMost = -1;
    };
    // Hangs up the call whose recording started at `started` and waits until the
    // line is Ready: the recording's bounds, atLeast -1 when it did not end. The
    // card was kept all along.
    Lasting HangUpOnTheCard(int started, const QElapsedTimer &call)
    {
        const double atLeast = call.elapsed() / 1000.0;
        client.Request("hangUp", {});
        const int recorded = WaitForRoute("onRecorded", started, 30000);
        const double atMost = placed.elapsed() / 1000.0;
        if (recorded < 0 || client.WaitForState(2, recorded) < 0 || !service.WaitForLog("停止文件录音, 录音时长:"))
            return {};
        EXPECT_FALSE(service.Log().contains("Sound device lost"));
        return {atLeast, atMost};
    }
    // A recording keeps the whole of the time it was open: within 0.1 s of the
    // call's bounds.
    static void ExpectLasts(const WavFormat &format, const Lasting &call, const QString &file)
    {
        EXPECT_GT(format.seconds, call.atLeast - 0.1) << file.toStdString() << ": the call lasted at least " << call.atLeast << " s";
        EXPECT_LT(format.seconds, call.atMost + 0.1) << file.toStdString() << ": the call lasted at most " << call.atMost << " s";
    }

    QElapsedTimer placed; // since CallAndRecord asked for the call
    QTemporaryDir work;
    RtpPeer rtp;
    std::optional<Sipp> sipp;
    std::optional<SoundServer> sound;
};

TEST_F(SoftphoneMedia, OutgoingCallIsRecordedWithTheFarEndsVoice)
{
    RegisteredLine(Scenario("server_hangup_on_digit.xml"), {"-m", "3"});
    const int from = client.Received().size();
    QElapsedTimer asked;
    asked.start();
    client.Request("makeCall", {{"cid", "c-1"}, {"to", "10086"}});
    ExpectRecordedCall(from, "10086", "c-1", "-1-", asked);
}

TEST_F(SoftphoneMedia, IncomingCallIsRecordedWithTheFarEndsVoice)
{
    int sipPort = 0;
    GatewayLine(sipPort);
    ASSERT_GT(sipPort, 0);

    const int from = client.Received().size();
    Sipp caller(Scenario("uac_hangup_on_digit.xml"), 0,
                {"127.0.0.1:" + std::to_string(sipPort), "-s", "8001", "-key", "rtp_port", std::to_string(rtp.port())});
    ASSERT_GE(client.WaitForState(6, from), 0) << service.Log().toStdString();
    QElapsedTimer asked;
    asked.start();
    client.Request("offHook", {});
    ExpectRecordedCall(from, "13900000000", "", "-0-", asked);
    EXPECT_EQ(caller.wait(std::chrono::seconds(10)), 0) << caller.log();
}

TEST_F(SoftphoneMedia, PlaybackIntoTheCall)
{
    // The fade-out of a stopped playback is timed below, in the service's waits
    // at this pace: long enough to tell from a stop at once under load.
    constexpr double kFadeScale = 0.25;
    service.SetTimeScale(kFadeScale);
    RegisteredLine(Scenario("server_hold.xml", {}), {"-m", "3"});
    const QString a = Tone("a.wav", 0.5, 880), b = Tone("b.wav", 0.5, 660), c = Tone("c.wav", 1, 1000);
    const QString longer = Tone("long.wav", 20, 500);
    int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c-2"}, {"to", "10086"}});
    const int started = WaitForRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    const QString recording = NotifiedPath(client.Received()[started]);
    ASSERT_TRUE(rtp.waitForFirstPacket(5s));

    // Pause while nothing plays: no message, no change.
    client.Request("pause");
    // A file the component cannot play is no started playback: no onStartPlay, no onPlayed.
    from = client.Received().size();
    const QString notWav = work.filePath("notes.wav");
    {
        QFile text(notWav);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a sound file");
    }
    client.Request("play", {{"file", notWav}});
    ASSERT_TRUE(service.WaitForLog("播放文件失败: " + notWav));

    // A sequence: onStartPlay for its first file, one onPlayed naming its last; the far end hears both.
    const size_t heardFrom = rtp.receivedAudio().size();
    client.Request("play", {{"file", a + "," + b}});
    const int startPlay = WaitForRoute("onStartPlay", from);
    ASSERT_GE(startPlay, 0) << service.Log().toStdString();
    const int played = WaitForRoute("onPlayed", startPlay, 10000);
    ASSERT_GE(played, 0) << service.Log().toStdString();
    EXPECT_EQ(Text(startPlay), (R"({"type":4,"route":"onStartPlay", "code":200, "body":{"url64":")" +
                                                  Url64(a) + R"(","startTime":)" +
                                                  Seconds(Body(startPlay), "startTime") + "000}}").toStdString());
    const QJsonObject end = Body(played);
    EXPECT_EQ(Text(played), (R"({"type":4,"route":"onPlayed", "code":200, "body":{"url64":")" +
                                               Url64(b) + R"(","startTime":)" + Seconds(end, "startTime") +
                                               R"(000,"endTime":)" + Seconds(end, "endTime") + R"(000,"duration":)" +
                                               Whole(end, "duration") + "}}").toStdString());
    client.Drain(300);
    EXPECT_EQ(PlayRoutesFrom(from), (QStringList{"onStartPlay", "onPlayed"}));
    {
        const std::vector<int16_t> all = rtp.receivedAudio();
        const std::vector<int16_t> heard(all.begin() + long(std::min(heardFrom, all.size())), all.end());
        EXPECT_GT(toneStrength(heard, 8000, 880), 0.15);
        EXPECT_GT(toneStrength(heard, 8000, 660), 0.15);
    }
    EXPECT_FALSE(service.Log().contains("已暂停播放录音"));

    // The same file again, in other letters, while it plays: nothing happens; it plays to its end.
    from = client.Received().size();
    client.Request("play", {{"file", c}});
    const int playingC = WaitForRoute("onStartPlay", from);
    ASSERT_GE(playingC, 0);
    QElapsedTimer sinceStart;
    sinceStart.start();
    client.Request("play", {{"file", c.toUpper()}});
    const int playedC = WaitForRoute("onPlayed", playingC, 10000);
    ASSERT_GE(playedC, 0);
    EXPECT_GE(sinceStart.elapsed(), 750) << "the file was cut short";
    EXPECT_EQ(NotifiedPath(client.Received()[playedC]), c);
    EXPECT_EQ(PlayRoutesFrom(from), (QStringList{"onStartPlay", "onPlayed"}));

    // Pause and resume on the softphone only change the flag: the far end goes on hearing the file.
    // stopPlay with noDelay stops at once; without it the file fades out for about 1.2 s
    // (its steps are the service's waits).
    for (const bool noDelay : {true, false}) {
        from = client.Received().size();
        client.Request("play", {{"file", longer}});
        const int playing = WaitForRoute("onStartPlay", from);
        ASSERT_GE(playing, 0);
        if (noDelay) {
            client.Request("pause");
            ASSERT_TRUE(service.WaitForLog("已暂停播放录音"));
            const size_t pausedAt = rtp.receivedAudio().size();
            client.Drain(500);
            const std::vector<int16_t> all = rtp.receivedAudio();
            EXPECT_GT(toneStrength({all.begin() + long(std::min(pausedAt, all.size())), all.end()}, 8000, 500), 0.5);
            client.Request("resume");
            ASSERT_TRUE(service.WaitForLog("已恢复播放录音"));
        }

        QElapsedTimer stopping;
        stopping.start();
        client.Request("stopPlay", noDelay ? QJsonObject{{"noDelay", true}} : QJsonObject{});
        const int stopped = WaitForRoute("onPlayed", playing, 5000);
        ASSERT_GE(stopped, 0);
        if (noDelay)
            EXPECT_LT(stopping.elapsed(), 1000 * kFadeScale);
        else
            EXPECT_GE(stopping.elapsed(), 1150 * kFadeScale);
        EXPECT_EQ(NotifiedPath(client.Received()[stopped]), longer);
    }

    // The client hangs up: the recording holds what was played into the call.
    from = client.Received().size();
    client.Request("hangUp");
    const int recorded = WaitForRoute("onRecorded", from, 20000);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_EQ(NotifiedPath(client.Received()[recorded]), recording);
    EXPECT_GT(MeasureStretch(recording).rms, 0.05);
    EXPECT_GE(client.WaitForState(2, recorded), 0);
}

// A second client's play while the first client's stopped file fades out: the
// fade and its onPlayed belong to the stopped file, the new file starts after
// it and plays to its end with one onPlayed of its own, and the same file can
// be played again. Both clients hear every report.
TEST_F(SoftphoneMedia, PlayFromASecondClientDuringAFadeStartsAfterIt)
{
    service.SetTimeScale(0.5); // the fade takes 600 ms
    RegisteredLine(Scenario("server_hold.xml"), {"-m", "3"});
    LinkClient second;
    ASSERT_TRUE(second.Connect(linkPort));
    const QString longer = Tone("long.wav", 20, 500), b = Tone("b.wav", 1, 1000);
    int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c-3"}, {"to", "10086"}});
    ASSERT_GE(WaitForRoute("onStartRecord", from), 0) << service.Log().toStdString();
    ASSERT_TRUE(rtp.waitForFirstPacket(5s));

    from = client.Received().size();
    const int secondFrom = second.Received().size();
    client.Request("play", {{"file", longer}});
    ASSERT_GE(WaitForRoute("onStartPlay", from), 0);
    client.Request("stopPlay", {});
    ASSERT_TRUE(service.WaitForLog(R"("r":"stopPlay")"));
    second.Request("play", {{"file", b}});
    const int playedB = client.WaitFor(
        [&](const QJsonObject &m) { return m.value("route").toString() == "onPlayed" && NotifiedPath(m) == b; },
        from, 15000);
    ASSERT_GE(playedB, 0) << service.Log().toStdString();
    EXPECT_TRUE(service.Log().contains(R"("r":"play")")) << "the second client's play arrived";
    QStringList reports;
    for (int i = from; i <= playedB; ++i)
        if (Route(i).endsWith("Play") || Route(i) == "onPlayed")
            reports << Route(i) + " " + QFileInfo(NotifiedPath(client.Received()[i])).fileName();
    EXPECT_EQ(reports, (QStringList{"onStartPlay long.wav", "onPlayed long.wav", "onStartPlay b.wav", "onPlayed b.wav"}));
    second.Drain(200);
    int secondPlayed = 0;
    for (int i = secondFrom; i < second.Received().size(); ++i)
        secondPlayed += second.Received()[i].value("route").toString() == "onPlayed";
    EXPECT_EQ(secondPlayed, 2) << "the second client hears both reports";

    // The service knows b has ended: b again starts.
    from = client.Received().size();
    second.Request("play", {{"file", b}});
    const int again = WaitForRoute("onStartPlay", from);
    ASSERT_GE(again, 0) << service.Log().toStdString();
    EXPECT_EQ(NotifiedPath(client.Received()[again]), b);
    ASSERT_GE(WaitForRoute("onPlayed", again, 15000), 0);
    EXPECT_GT(toneStrength(rtp.receivedAudio(), 8000, 1000), 0.05) << "the far end heard b";
    client.Request("hangUp", {});
}

// The softphone on a sound card (a PulseAudio server of the test's own with
// a null sink and its monitor, as a desktop without a headset has it): the
// card is kept, and the recording holds the far end for the whole call.
TEST_F(SoftphoneMedia, OnASoundCardTheFarEndIsRecordedForTheWholeCall)
{
    if (!UseSoundCard())
        GTEST_SKIP() << sound->why();
    RegisteredLine(Scenario("server_hold.xml"), {"-m", "3"});
    const int started = CallAndRecord("c-4");
    ASSERT_GE(started, 0) << service.Log().toStdString();
    QElapsedTimer call;
    call.start();
    const QString file = NotifiedPath(client.Received()[started]);
    ASSERT_TRUE(rtp.waitForFirstPacket(5s));
    const double toneFrom = call.elapsed() / 1000.0;
    rtp.sendTone(kFarToneHz, 3500ms);
    const Lasting lasting = HangUpOnTheCard(started, call);
    ASSERT_GT(lasting.atLeast, 0) << service.Log().toStdString();
    const WavFormat format = ReadWavFormat(file);
    ExpectLasts(format, lasting, file);
    // The far end all along, to its last second. (The monitor hears what the
    // speaker plays, so the microphone's side carries the far end again: the
    // both-party file is loud, its pitch is not checked.)
    for (const double at : {toneFrom + 0.3, toneFrom + 2.7})
        EXPECT_GT(MeasureStretch(file, at, 0.5).rms, 0.05) << at << " of " << format.seconds;
    EXPECT_LT(MeasureStretch(file, 0, std::max(0.1, toneFrom - 0.3)).rms, 0.01) << "silent before the far end spoke";
}

// The far end as a carrier's line has it: sipp itself streams A-law audio
// (RMS about 1900 on the wire) into a call on a sound card (the null sink and
// its monitor). The call lasts over 4 s, so that a card given up after a
// short pause of its capture, or a far-end recording that stops early, shows. Every
// recording the call makes holds the far end from its start to its end: the
// one conversation recording of an agent's call; the far end's file and the
// both-party file of a robot call that keeps recording.
enum class CallMode { Agent, Robot };

struct CardCallCase {
    const char *name;
    CallMode mode;
};

void PrintTo(const CardCallCase &c, std::ostream *os) { *os << c.name; }

class SoftphoneCardCall : public SoftphoneMedia, public testing::WithParamInterface<CardCallCase> {};

TEST_P(SoftphoneCardCall, SippsALawVoiceIsRecordedForTheWholeCall)
{
    if (!UseSoundCard())
        GTEST_SKIP() << sound->why();
    if (GetParam().mode == CallMode::Robot)
        startArgs = {"--ai=true", "--ac=true"};
    // A second of a 300-3000 Hz sweep, over and over: a sound whose echo
    // through the monitor cannot cancel it out in the both-party mix.
    const QString far = work.filePath("far.al");
    RunTool("sox", {"-n", "-r", "8000", "-c", "1", "-e", "a-law", "-t", "al", far, "synth", "1", "sine", "300-3000",
                    "vol", "0.082"});
    ASSERT_EQ(QFileInfo(far).size(), 8000);
    RegisteredLine(Scenario("server_pcma_stream.xml", {{"FAR_AUDIO", far.toStdString()}}), {"-m", "3"});

    const int started = CallAndRecord("c-5");
    ASSERT_GE(started, 0) << service.Log().toStdString();
    QElapsedTimer call;
    call.start();
    const QString file = NotifiedPath(client.Received()[started]);
    ASSERT_TRUE(service.WaitForLog("pjsip全会话录音文件名:"));
    const QString both = QRegularExpression("pjsip全会话录音文件名:([^\r\n]+)").match(service.Log()).captured(1);
    // The call goes on until its recording holds 4 s (its header is kept up to date).
    ASSERT_TRUE(WaitUntil(
        [&] {
            wavfile::Extent extent;
            return wavfile::extent(file.toStdString(), extent) == wavfile::Error::None && extent.claimedMs() >= 4000;
        },
        30000))
        << service.Log().toStdString();
    const Lasting lasting = HangUpOnTheCard(started, call);
    ASSERT_GT(lasting.atLeast, 0) << service.Log().toStdString();

    QStringList files{file};
    if (both != file)
        files << both;
    EXPECT_EQ(files.size(), GetParam().mode == CallMode::Robot ? 2 : 1) << both.toStdString();
    for (const QString &recording : files) {
        const WavFormat format = ReadWavFormat(recording);
        ExpectLasts(format, lasting, recording);
        // Loud in every half second, up to the hang-up (sipp stops speaking
        // when the BYE reaches it).
        for (double at = 0.3; at + 0.5 <= format.seconds - 0.3; at += 0.5)
            EXPECT_GT(MeasureStretch(recording, at, 0.5).rms, 0.03) << at << " s into " << recording.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Softphone, SoftphoneCardCall,
                         testing::Values(CardCallCase{"Agent", CallMode::Agent}, CardCallCase{"Robot", CallMode::Robot}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- recordings under real conditions of the file system ----

enum class Condition { FullDisk, FolderInKorean, NameTaken };

struct ConditionCase {
    const char *name;
    Condition condition;
};

void PrintTo(const ConditionCase &c, std::ostream *os) { *os << c.name; }

// The call's one recording is reported as what its file holds, or the agent is
// told why not (without a display: one log line).
class SoftphoneRecordingWhen : public SoftphoneMedia, public testing::WithParamInterface<ConditionCase> {
protected:
    std::optional<TmpfsMount> disk;
};

TEST_P(SoftphoneRecordingWhen, ReportIsWhatTheFileHoldsAndTheAgentIsTold)
{
    const Condition condition = GetParam().condition;
    QString home = service.DataHome();
    if (condition == Condition::FullDisk) {
        disk.emplace(48 * 1024); // about 3 s of the call's audio
        if (!disk->Mounted())
            GTEST_SKIP() << disk->Error().toStdString();
        home = disk->Path();
    } else if (condition == Condition::FolderInKorean) {
        home = work.filePath("녹음 파일") + "/";
    }
    QDir().mkpath(home);
    service.SetEnvironment("XDG_DATA_HOME", home);
    const QString records = home + "Calvex/Records/";
    RegisteredLine(Scenario("server_hold.xml"), {"-m", "3"});

    const QStringList taken = condition == Condition::NameTaken ? TakeRecordNames(records, "10086") : QStringList{};

    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c-9"}, {"to", "10086"}});
    const int started = WaitForRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    QElapsedTimer call;
    call.start();
    const QString file = NotifiedPath(client.Received()[started]);
    EXPECT_EQ(QFileInfo(file).path() + "/", records);
    ASSERT_TRUE(rtp.waitForFirstPacket(5s));
    const int holdMs = condition == Condition::FullDisk ? 6000 : 2500;
    rtp.sendTone(kFarToneHz, std::chrono::milliseconds(holdMs));
    client.Request("hangUp", {});
    const int recorded = WaitForRoute("onRecorded", started, 30000);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    const double seconds = call.elapsed() / 1000.0;
    EXPECT_EQ(NotifiedPath(client.Received()[recorded]), file);
    // The far end's voice is in it.
    const Loudness far = MeasureStretch(file, 0.5, 1.0);
    EXPECT_GT(far.rms, 0.05);
    EXPECT_NEAR(far.hertz, kFarToneHz, 10);
    ASSERT_GE(client.WaitForState(2, recorded), 0);
    ASSERT_TRUE(service.WaitForLog("停止文件录音, 录音时长:"));
    ExpectRecordingReported(file, Body(recorded), seconds, condition == Condition::FullDisk, service.Log());
    if (condition == Condition::NameTaken) {
        EXPECT_TRUE(file.endsWith("-1-10086-2.wav")) << file.toStdString();
        ExpectTakenNamesKept(taken);
    }
}

INSTANTIATE_TEST_SUITE_P(Softphone, SoftphoneRecordingWhen,
                         testing::Values(ConditionCase{"FullDisk", Condition::FullDisk},
                                         ConditionCase{"FolderInKorean", Condition::FolderInKorean},
                                         ConditionCase{"NameTaken", Condition::NameTaken}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
