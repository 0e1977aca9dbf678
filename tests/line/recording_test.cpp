// Recording and playback on the virtual voice box through the link: the WAV
// files the calls leave (checked with sox), the notifications and their order,
// a played file heard in the recording.
#include "audiocheck.h"
#include "linefixture.h"
#include "recordcheck.h"
#include "tmpfs.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <optional>

namespace {

// Adds to the line fixture a folder for generated tones and helpers that take the file path from a
// notification and measure the file. The tests share one pattern: they note
// client.Received().size() before a request, wait for a route from that index on, and start the
// next wait at the index found, so that a message of an earlier step cannot satisfy a later one.
class Recording : public LineTest {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no tone is written when
    // the folder could not be made.
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    // Ends with a slash; that is why the tests add "/" to QFileInfo::path() before they compare.
    QString RecordsFolder() const { return service.DataHome() + "Calvex/Records/"; }

    // A tone made by sox: seconds long, 8 kHz 16-bit mono.
    QString Tone(const QString &name, double seconds, int hertz)
    {
        const QString path = work.filePath(name);
        WriteTone(path, seconds, hertz);
        return path;
    }
    static double Duration(const QString &wav) { return ReadWavFormat(wav).seconds; }
    static double Rms(const QString &wav) { return MeasureStretch(wav).rms; }
    static QString PathOf(const QJsonObject &message) { return NotifiedPath(message); }
    // Returns the index of the first matching message from `from` on, or -1 when none comes in
    // time. Callers assert that it is not negative before they use it.
    int WaitRoute(const QString &route, int from)
    {
        return client.WaitFor([&](const QJsonObject &m) { return m.value("route").toString() == route; }, from, 20000);
    }
    // Checks no bounds itself: a -1 from WaitRoute has to be stopped by an ASSERT first.
    QJsonObject At(int index) { return client.Received()[index]; }

    // As a member of the derived class it goes, and its folder with it, before the fixture's
    // client, box and service are destroyed.
    QTemporaryDir work;
};

TEST_F(Recording, OutgoingCallIsRecordedCompleteWithTheFarEndsVoice)
{
    ReadyLine();
    // The tone is far longer than the second the call is left running, so the voice does not run
    // out before the hang-up.
    ASSERT_EQ(box.Command("farfile " + Tone("far.wav", 10, 440)), "ok");
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}, {"cid", "c-7"}});
    const int started = WaitRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    QElapsedTimer call;
    // Started at the notification and not at makeCall, so that dialling and ringing do not count
    // towards the recorded time.
    call.start();
    const QJsonObject start = At(started).value("body").toObject();
    EXPECT_EQ(start.value("to").toString(), "10086");
    EXPECT_EQ(start.value("cid").toString(), "c-7");
    const QString file = PathOf(At(started));
    EXPECT_EQ(QFileInfo(file).path() + "/", RecordsFolder());
    // The digit before the number tells the direction: "-1-" for this outgoing call, "-0-" for the
    // incoming one in the next test.
    EXPECT_TRUE(QFileInfo(file).fileName().endsWith("-1-10086.wav")) << file.toStdString();

    client.Drain(1000);
    EXPECT_EQ(box.Command("farhangup"), "ok");
    const int recorded = WaitRoute("onRecorded", started);
    ASSERT_GE(recorded, 0);
    const double seconds = call.elapsed() / 1000.0;
    const QJsonObject done = At(recorded).value("body").toObject();
    EXPECT_EQ(PathOf(At(recorded)), file);
    EXPECT_EQ(done.value("startTime").toDouble(), start.value("startTime").toDouble());
    EXPECT_NEAR(done.value("duration").toDouble(), seconds, 1.0);

    // Complete and as long as the call (the box's events reach the service within
    // a few tens of milliseconds), with the far end's tone in it.
    const double length = Duration(file);
    // For a call of about 1 s, one percent would be only 0.01 s, so the 0.3 s floor decides; the
    // percentage takes over from 30 s on.
    EXPECT_NEAR(length, seconds, std::max(0.01 * seconds, 0.3));
    // A silent file of the right length would pass the check above; only the level shows that the
    // voice got in.
    EXPECT_GT(Rms(file), 0.1);
    // The counting below waits for Ready, so that a second report sent before the line is free
    // again is counted too.
    ASSERT_GE(client.WaitForState(Ready, recorded), 0);
    // One report of each, the start before the end.
    int starts = 0, ends = 0;
    for (int i = from; i < client.Received().size(); ++i) {
        starts += At(i).value("route").toString() == "onStartRecord";
        ends += At(i).value("route").toString() == "onRecorded";
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(Recording, IncomingNumberWithPathCharactersStaysInTheRecordsFolder)
{
    ReadyLine();
    const int from = client.Received().size();
    ASSERT_EQ(box.Command("ring 12/../34"), "ok");
    // offHook answers a ringing line, so the ring has to have reached the service first.
    ASSERT_GE(client.WaitForState(Ring, from), 0);
    client.Request("offHook");
    const int started = WaitRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    const QString file = PathOf(At(started));
    EXPECT_EQ(QFileInfo(file).path() + "/", RecordsFolder());
    // Each of the four characters "/../" becomes an underscore: "12/../34" gives "12____34".
    EXPECT_TRUE(QFileInfo(file).fileName().endsWith("-0-12____34.wav")) << file.toStdString();
    client.Drain(700);
    client.Request("hangUp");
    const int recorded = WaitRoute("onRecorded", started);
    ASSERT_GE(recorded, 0);
    EXPECT_TRUE(QFile::exists(file));
    // The call is held for 700 ms after the start was reported, which leaves 200 ms of margin.
    EXPECT_GT(Duration(file), 0.5);
    // Exactly one file: the call left no second recording under another name in this folder.
    EXPECT_TRUE(QDir(RecordsFolder()).entryList({"*.wav"}).size() == 1);
}

TEST_F(Recording, PlayedFileIsHeardInTheCallAndReported)
{
    ReadyLine();
    const QString prompt = Tone("prompt.wav", 0.5, 880);
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    // The play request has to wait for this: outside a conversation it would be dropped, as the
    // next test shows.
    const int started = WaitRoute("onStartRecord", from);
    ASSERT_GE(started, 0);
    const QString recording = PathOf(At(started));

    client.Request("play", {{"file", prompt}});
    const int playing = WaitRoute("onStartPlay", started);
    ASSERT_GE(playing, 0) << service.Log().toStdString();
    EXPECT_EQ(PathOf(At(playing)), prompt);
    client.Request("play", {{"file", prompt.toUpper()}}); // the same file: ignored
    // The box reports the end of the file; the service reports it played.
    const int played = WaitRoute("onPlayed", playing);
    ASSERT_GE(played, 0);
    EXPECT_EQ(PathOf(At(played)), prompt);
    // The search starts after the first onStartPlay, so -1 means that the second request started
    // nothing. A short wait is enough, because onPlayed has already arrived by now.
    EXPECT_EQ(client.WaitFor([](const QJsonObject &m) { return m.value("route").toString() == "onStartPlay"; },
                             playing + 1, 100),
              -1);

    client.Request("hangUp");
    // The level is measured only after this report, when the recording has ended.
    ASSERT_GE(WaitRoute("onRecorded", played), 0);
    // No far-end voice was set: what the recording holds is the played prompt.
    EXPECT_GT(Rms(recording), 0.05);
}

TEST_F(Recording, PauseWhileIdleAndPlayOutsideACallAreDropped)
{
    ReadyLine();
    const int from = client.Received().size();
    client.Request("pause");
    client.Request("play", {{"file", Tone("p.wav", 1, 600)}});
    // Nothing is sent to the client for a refused play, so the log line is the sign that the
    // request was handled; the quiet time has to begin after it.
    ASSERT_TRUE(service.WaitForLog("Leave DoPlay, not in conversation"));
    // At the pace of 0.1 this would be 30 ms, so the floor in Settle makes it 100 ms.
    Settle(300);
    for (int i = from; i < client.Received().size(); ++i)
        EXPECT_FALSE(At(i).value("route").toString().contains("Play")) << "a playback was reported";
    EXPECT_FALSE(service.Log().contains("已暂停播放录音"));
}

// The USB cable pulled mid-call: the box records no more, the service reports
// the recording as the file holds it, and the file does not grow after.
TEST_F(Recording, UnpluggedBoxEndsTheRecordingWithWhatItHolds)
{
    ReadyLine();
    ASSERT_EQ(box.Command("farfile " + Tone("far.wav", 10, 440)), "ok");
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    const int started = WaitRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    const QString file = PathOf(At(started));
    client.Drain(1500);
    ASSERT_EQ(box.Command("unplug"), "ok");
    const int recorded = WaitRoute("onRecorded", started);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_EQ(PathOf(At(recorded)), file);
    const qint64 size = QFileInfo(file).size();
    const WavFormat format = ReadWavFormat(file);
    // A WAV header of 44 bytes, then 8000 samples of 2 bytes a second: a file of 24044 bytes holds
    // 1.5 s. The length in the header has to agree with the bytes really there.
    EXPECT_NEAR(format.seconds, (size - 44) / 16000.0, 0.001);
    EXPECT_NEAR(At(recorded).value("body").toObject().value("duration").toDouble(), format.seconds, 1.0);
    client.Drain(1500);
    // A recording still running would have added some 24000 bytes in those 1.5 s.
    EXPECT_EQ(QFileInfo(file).size(), size) << "the box went on recording";
}

// ---- recordings under real conditions of the file system ----

enum class Condition { FullDisk, FolderInKorean, PathTooLong, NameTaken };

struct ConditionCase {
    const char *name;
    Condition condition;
};

// gtest finds this through the argument's type, so it has to stay in the namespace of
// ConditionCase; without it the case is printed as raw bytes.
void PrintTo(const ConditionCase &c, std::ostream *os) { *os << c.name; }

// Every answered call is recorded and reported as what its file holds, or the
// agent is told why not (without a display: one log line).
class RecordingWhen : public Recording, public testing::WithParamInterface<ConditionCase> {
protected:
    // The data folder the condition asks for; records go to its Calvex/Records/.
    QString PrepareDataHome()
    {
        // An empty result means only that the small disk could not be mounted; the test then skips
        // and reads the reason from `disk`.
        QString home;
        switch (GetParam().condition) {
        case Condition::FullDisk:
            disk.emplace(48 * 1024); // about 3 s of the line's audio
            if (!disk->Mounted())
                return {};
            home = disk->Path();
            break;
        case Condition::FolderInKorean:
            home = work.filePath("녹음 파일") + "/";
            break;
        // A folder name of 210 characters is below the 255 bytes Linux allows for one name, so
        // mkpath still succeeds; the folders around it and the file name make the whole path too
        // long.
        case Condition::PathTooLong:
            // The record file's path ends up well beyond the box's 259 bytes.
            home = work.filePath(QString(210, 'd')) + "/";
            break;
        case Condition::NameTaken:
            return service.DataHome();
        }
        QDir().mkpath(home);
        // A process gets its environment when it starts, so this has to come before ReadyLine.
        service.SetEnvironment("XDG_DATA_HOME", home);
        return home;
    }

    // Filled only for FullDisk, and kept in the fixture so that the mount outlasts the service's
    // work in the test body.
    std::optional<TmpfsMount> disk;
};

TEST_P(RecordingWhen, ReportIsWhatTheFileHoldsAndTheAgentIsTold)
{
    const Condition condition = GetParam().condition;
    const QString home = PrepareDataHome();
    if (home.isEmpty())
        GTEST_SKIP() << disk->Error().toStdString();
    const QString records = home + "Calvex/Records/";
    ReadyLine();
    ASSERT_EQ(box.Command("farfile " + Tone("far.wav", 12, 440)), "ok");
    const QStringList taken = condition == Condition::NameTaken ? TakeRecordNames(records, "10086") : QStringList{};

    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}, {"cid", "c-9"}});
    // No onStartRecord comes in this case, so it waits for the conversation itself and ends here.
    if (condition == Condition::PathTooLong) {
        ASSERT_GE(client.WaitForState(Conversation, from), 0) << service.Log().toStdString();
        client.Drain(1000);
        client.Request("hangUp");
        ASSERT_GE(client.WaitForState(Ready, from + 1), 0);
        ASSERT_TRUE(service.WaitForLog("本次通话未录音"));
        for (int i = from; i < client.Received().size(); ++i)
            EXPECT_FALSE(At(i).value("route").toString().contains("Record")) << "a recording was reported";
        EXPECT_EQ(service.Log().count("本次通话未录音，录音文件路径过长: " + records), 1) << service.Log().toStdString();
        // Searches every level below home, since a shortened path could leave the file outside
        // Records/.
        QDirIterator files(home, {"*.wav"}, QDir::Files, QDirIterator::Subdirectories);
        // The streamed text is evaluated only on failure, so next() is not called on an iterator
        // that has nothing left.
        EXPECT_FALSE(files.hasNext()) << "a recording was left: " << files.next().toStdString();
        return;
    }

    const int started = WaitRoute("onStartRecord", from);
    ASSERT_GE(started, 0) << service.Log().toStdString();
    QElapsedTimer call;
    call.start();
    const QString file = PathOf(At(started));
    EXPECT_EQ(QFileInfo(file).path() + "/", records);
    // Twice the 3 s or so that the small disk can hold, so that it fills up during the call.
    client.Drain(condition == Condition::FullDisk ? 6000 : 2000);
    ASSERT_EQ(box.Command("farhangup"), "ok");
    const int recorded = WaitRoute("onRecorded", started);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    const double seconds = call.elapsed() / 1000.0;
    EXPECT_EQ(PathOf(At(recorded)), file);
    // The far end's voice is in it.
    EXPECT_GT(Rms(file), 0.1);
    ASSERT_GE(client.WaitForState(Ready, recorded), 0);
    // Log() is handed over as text below, so the closing line has to be in it by then.
    ASSERT_TRUE(service.WaitForLog("停止文件录音, 录音时长:"));
    ExpectRecordingReported(file, At(recorded).value("body").toObject(), seconds, condition == Condition::FullDisk,
                            service.Log());
    if (condition == Condition::NameTaken) {
        EXPECT_TRUE(file.endsWith("-1-10086-2.wav")) << file.toStdString();
        // Cutting the six characters of "-2.wav" and adding ".wav" gives the name first wanted,
        // which has to be one of those taken beforehand.
        EXPECT_TRUE(taken.contains(file.left(file.size() - 6) + ".wav"));
        ExpectTakenNamesKept(taken);
    }
    if (condition == Condition::FolderInKorean) {
        // The test made only the home folder here, so the rights on Records/ are not its own
        // doing.
        EXPECT_EQ(QFileInfo(records).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
        EXPECT_EQ(QFileInfo(service.LogName()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Box, RecordingWhen,
                         testing::Values(ConditionCase{"FullDisk", Condition::FullDisk},
                                         ConditionCase{"FolderInKorean", Condition::FolderInKorean},
                                         ConditionCase{"PathTooLong", Condition::PathTooLong},
                                         ConditionCase{"NameTaken", Condition::NameTaken}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
