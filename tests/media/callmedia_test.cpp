// Recording and playback on a fake line and a fake clock: the names of the
// recordings, what is asked of the line, the notifications and their order,
// the playback flags, sequences and fades.
#include "callcontrol.h"
#include "callmedia.h"
#include "codepage.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "fakeline.h"
#include "stateprobe.h"
#include "log.h"
#include "protocol.h"
#include "recordnames.h"
#include "settingstable.h"
#include "configlog.h"
#include "startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// ---- names ----

struct NumberCase {
    const char *number;
    const char *part;
};

class NumberInName : public testing::TestWithParam<NumberCase> {};

// Each character that is not kept becomes one underscore, so the length does not change: "../../"
// in front of "etc" turns into six underscores, and "a\b:c" into "a_b_c". ASCII letters, digits
// and + * # - _ pass through unchanged.
TEST_P(NumberInName, NeverLeavesTheFileName)
{
    EXPECT_EQ(SafeNumberPart(QString::fromUtf8(GetParam().number)), QString::fromUtf8(GetParam().part));
}

// "号码 1" gives three underscores because replacement counts QString characters, not the UTF-8
// bytes of the literal. An empty number stays empty, with no placeholder put in its place.
INSTANTIATE_TEST_SUITE_P(Numbers, NumberInName,
                         testing::Values(NumberCase{"10086", "10086"}, NumberCase{"+86*10#0-1_2", "+86*10#0-1_2"},
                                         NumberCase{"../../etc/passwd", "______etc_passwd"},
                                         NumberCase{"a\\b:c", "a_b_c"}, NumberCase{"号码 1", "___1"},
                                         NumberCase{"..", "__"}, NumberCase{"", ""}));

TEST(NumberInName, NulAndLengthAreCut)
{
    // The NUL is appended as a QChar because a plain C string literal would end there and the "/x"
    // behind it would never reach the function. The NUL and the slash each turn into an
    // underscore, and the x after them survives.
    EXPECT_EQ(SafeNumberPart(QString("12") + QChar(0) + "/x"), "12__x");
    EXPECT_EQ(SafeNumberPart(QString(200, '7')).size(), kMaxNumberPart);
}

// Exactly one of outgoing and incoming is normally filled; the table also covers neither and both,
// since the stem has to pick a direction and a number in each case.
struct StemCase {
    const char *when;
    int instance;
    const char *outgoing;
    const char *incoming;
    const char *stem;
};

class Stems : public testing::TestWithParam<StemCase> {};

TEST_P(Stems, DateInstanceDirectionAndNumber)
{
    const StemCase &c = GetParam();
    const QDateTime when = QDateTime::fromString(c.when, "yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(RecordStem(when, c.instance, c.outgoing, c.incoming), c.stem);
}

// The digit before the number is the direction: 1 when there is an outgoing number, else 0. With
// both "555" and "777" the outgoing one wins and gives "-1-555"; with neither, the stem ends in
// "-0-". A nonzero instance is inserted after the time as "_3_", while instance 0 leaves no trace.
INSTANTIATE_TEST_SUITE_P(
    Calls, Stems,
    testing::Values(StemCase{"2021-06-30 14:05:09", 3, "10086", "", "2021-06-30-14-05-09_3_-1-10086"},
                    StemCase{"2022-03-01 09:00:00", 0, "", "10086", "2022-03-01-09-00-00-0-10086"},
                    StemCase{"2022-03-01 09:00:00", 0, "", "", "2022-03-01-09-00-00-0-"},
                    StemCase{"2022-03-01 09:00:00", 0, "555", "777", "2022-03-01-09-00-00-1-555"}));

// The folder builders return a trailing slash and the next path is appended straight to it, so a
// folder passed on without that slash would run into the file name.
TEST(Names, FoldersAndQueryFiles)
{
    EXPECT_EQ(RecordFilePath("/r/", "s"), "/r/s.wav");
    EXPECT_EQ(ConversationFolderPath("/r/", "s"), "/r/conversatons/s/");
    EXPECT_EQ(QueryFilePath("/r/conversatons/s/", 1234), "/r/conversatons/s/1234-query.wav");
}

// Number 1 means the name is still free and returns the path unchanged, so the first suffix seen
// is -2. The extension keeps its own case, as in "a-13.WAV", and a path without one gets the
// number at its end.
TEST(Names, ATakenNameGetsTheNextNumberBeforeItsExtension)
{
    const std::pair<QString, QString> cases[] = {
        {NumberedRecordPath("/r/a.wav", 1), "/r/a.wav"},   {NumberedRecordPath("/r/a.wav", 2), "/r/a-2.wav"},
        {NumberedRecordPath("/r/a.WAV", 13), "/r/a-13.WAV"}, {NumberedRecordPath("/r/a", 3), "/r/a-3"},
    };
    for (const auto &[got, expected] : cases)
        EXPECT_EQ(got, expected);
}

// The call's length is in whole seconds and the file's in milliseconds, so the two have to be
// brought to one unit before they are compared.
struct HeldCase {
    qint64 elapsedSeconds;
    RecordedFile file;
    bool brokeOff;
};

class Held : public testing::TestWithParam<HeldCase> {};

// The wall clock's whole seconds may be a second off either way: only a file
// clearly short of the call, or none at all, broke off.
TEST_P(Held, BrokeOffOnlyWhenClearlyShort)
{
    EXPECT_EQ(BrokeOff(GetParam().elapsedSeconds, GetParam().file), GetParam().brokeOff);
}

// The limit is two seconds: for a call of 8 s, 6000 ms is exactly 2000 short and still passes,
// while 5990 ms is 2010 short and counts as broken off. A call of 0 s with an empty file passes
// too, but a missing file fails whatever the length.
INSTANTIATE_TEST_SUITE_P(Recordings, Held,
                         testing::Values(HeldCase{8, {true, 8060}, false}, HeldCase{8, {true, 7100}, false},
                                         HeldCase{8, {true, 6000}, false}, HeldCase{8, {true, 5990}, true},
                                         HeldCase{8, {true, 4090}, true}, HeldCase{0, {true, 0}, false},
                                         HeldCase{3, {false, 0}, true}));

// ---- recording and playback ----

class ShownMessages : public CountdownBox {
public:
    QStringList shown;
    void ShowMessage(const QString &text, int) override { shown << text; }
};

// Two clocks run apart here. wall supplies the date in file names and the seconds in reports, and
// tests move it by hand; clock supplies the ticks behind waits and query file names. A fade moves
// clock but not wall, which is why playbacks that fade are still reported as 0 seconds long.
class Media : public testing::Test {
protected:
    Media()
    {
        // The startup settings are global to the process, so they are reset here and again in the
        // destructor; otherwise a robot mode switched on by one test would leak into the next.
        Startup() = StartupSettings{};
        OpenLogFile(dir.filePath("log.txt"));
        call.SetActiveLine(&line);
        call.SetNotifier(&notifier);
        call.SetMedia(&media);
        // The lambda reads the member at each call instead of copying it, so assigning wall in the
        // middle of a test changes the time the media sees from then on.
        media.wallClock = [this] { return wall; };
        // The fake line writes no files: each holds all of its call unless a test says otherwise.
        media.inspectFile = [this](const QString &) { return heldFile; };
        StateOf(call).ownNumber = "88";
        // The conversation is set directly in the state and not reached through FarAnswered, so no
        // recording has started when a test begins. Tests about the automatic start put the state
        // back to Calling first.
        StateOf(call).mState = Conversation;
        StateOf(call).mInConversation = true;
        StateOf(call).outgoingNumber = "10086";
    }
    ~Media() override { Startup() = StartupSettings{}; }

    // With hook cleared the line stands for the softphone: calls are then recorded as "record
    // conversation" instead of "record call", and a stopped playback fades in 12 steps.
    void Softphone()
    {
        line.hook = false;
        call.SetActiveLine(&line);
    }
    QString Folder() const { return recordsFolder; }
    // Creates an empty file, because a request to play a path that does not exist is dropped
    // before it reaches the line.
    QString File(const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return path;
    }
    // Follows wall as it is now, so a test that moves the clock must save the start time
    // beforehand or subtract the difference afterwards.
    qint32 Seconds() const { return EpochSeconds(wall); }
    CallParties Parties() const { return {"88", "10086", "cid-1"}; }
    static QString Url64(const QString &path) { return Base64Utf8("file://" + path); }

    // Members are built in the order they are declared: recordsFolder needs dir, and media needs
    // call, clock, notifier, values and recordsFolder. box comes after media, so media may only
    // keep its address while it is being built.
    QTemporaryDir dir;
    QString recordsFolder = dir.path() + "/records/";
    QDateTime wall = QDateTime::fromString("2022-03-01 09:00:00", "yyyy-MM-dd hh:mm:ss");
    // 24 hours in milliseconds, longer than any call here, so a recording never looks broken off
    // until a test lowers it.
    RecordedFile heldFile{true, qint64(24) * 3600 * 1000};
    ServerView view;
    FakeClock clock;
    CallControl call{view, clock};
    FakeLine line;
    FakeNotifier notifier;
    ConfigValues values;
    CallMedia media{{.call = call,
                     .clock = clock,
                     .notifier = notifier,
                     .values = values,
                     .recordsFolder = recordsFolder,
                     .callId = [] { return QString("cid-1"); },
                     .box = &box}};
    ShownMessages box;
};

TEST_F(Media, VoiceBoxCallIsRecordedAndReportedOnce)
{
    const QString file = Folder() + "2022-03-01-09-00-00-1-10086.wav";
    media.DoCallRecord();
    media.DoCallRecord(); // a second start changes nothing
    EXPECT_EQ(line.calls, QStringList{"record call " + file});
    EXPECT_TRUE(media.Recording());
    const qint32 start = Seconds();
    ASSERT_EQ(notifier.sent.size(), 1);
    // Written out in full, spacing included, to pin the text itself; later checks rely on the
    // builder functions. The start time is whole seconds with "000" appended, which makes it
    // milliseconds.
    EXPECT_EQ(notifier.sent[0], "{\"type\":4,\"route\":\"onStartRecord\", \"code\":200, \"body\":{\"from\":\"88\", "
                                "\"to\":\"10086\", \"cid\":\"cid-1\",\"url64\":\"" +
                                    Url64(file) + "\",\"startTime\":" + QString::number(start) + "000}}");

    wall = wall.addSecs(42);
    line.writtenPath = file; // the path the box reports back
    media.DoStopCallAllRecord(); // no whole-conversation recording outside robot calls
    media.DoStopCallRecord(false);
    media.DoStopCallRecord(false);
    EXPECT_EQ(line.calls.last(), "stop record call 1");
    ASSERT_EQ(notifier.sent.size(), 2);
    EXPECT_EQ(notifier.sent[1], NotifyRecordedText(Parties(), Url64(file), start, start + 42, 42));
    EXPECT_FALSE(media.Recording());
}

// The start comes from FarAnswered through the media given to SetMedia; the test never calls
// DoCallRecord itself.
TEST_F(Media, TheRecordStartsWhenTheConversationDoes)
{
    StateOf(call).mInConversation = false;
    StateOf(call).mState = Calling;
    call.FarAnswered();
    EXPECT_EQ(line.calls, QStringList{"record call " + Folder() + "2022-03-01-09-00-00-1-10086.wav"});
    EXPECT_TRUE(media.Recording());
}

TEST_F(Media, ARefusedRecordingIsNeverReported)
{
    line.refuseRecord = true;
    media.DoCallRecord();
    EXPECT_FALSE(media.Recording());
    media.DoStopCallRecord(false);
    EXPECT_TRUE(notifier.sent.isEmpty());
}

// A call that goes unrecorded, or whose recording breaks off, is shown to the
// agent with the reason once a call; the report says what the file holds.
TEST_F(Media, TheAgentIsToldOnceACallWhyItsRecordingFailed)
{
    line.refuseRecord = true;
    media.DoCallRecord();
    const QString refused = Folder() + "2022-03-01-09-00-00-1-10086.wav";
    EXPECT_EQ(box.shown, QStringList{"本次通话未录音，录音启动失败: " + refused});

    // The next call's recording breaks off after a second of its ten: told once,
    // mid-call, and reported with the second it holds.
    line.refuseRecord = false;
    // A minute later the stem has a new time, so the second recording gets a file name of its own.
    wall = wall.addSecs(60);
    media.DoCallRecord();
    ASSERT_TRUE(media.Recording());
    const QString file = media.RecordFileName();
    const qint32 start = Seconds();
    // 1400 ms against 10 s is well past the two-second limit, so it counts as broken off. The
    // message and the report both use whole seconds, 1400 ms giving 1, and the reported end is
    // start + 1 instead of the moment of the stop.
    heldFile = {true, 1400};
    wall = wall.addSecs(10);
    media.LineRecordingFailed();
    media.DoStopCallRecord(false);
    // Two messages over two calls: LineRecordingFailed and the stop after it show only one between
    // them.
    ASSERT_EQ(box.shown.size(), 2) << box.shown.join("\n").toStdString();
    EXPECT_TRUE(box.shown[1].startsWith("录音已中断，")) << box.shown[1].toStdString();
    EXPECT_TRUE(box.shown[1].endsWith("只录下1秒: " + file)) << box.shown[1].toStdString();
    EXPECT_EQ(notifier.sent.last(), NotifyRecordedText(Parties(), Url64(file), start, start + 1, 1));
}

TEST_F(Media, ANumberWithPathCharactersStaysInTheRecordsFolder)
{
    StateOf(call).outgoingNumber = "../../x/y";
    media.DoCallRecord();
    EXPECT_EQ(line.calls, QStringList{"record call " + Folder() + "2022-03-01-09-00-00-1-______x_y.wav"});
}

TEST_F(Media, SoftphoneReportsTheConversationThenTheRecordOfOneFile)
{
    Softphone();
    media.DoCallRecord();
    const QString file = Folder() + "2022-03-01-09-00-00-1-10086.wav";
    EXPECT_EQ(line.calls, QStringList{"record conversation " + file});
    const qint32 start = Seconds();
    wall = wall.addSecs(5);
    // The end of the call: the whole conversation first, then the record file.
    media.DoStopCallAllRecord();
    media.DoStopCallRecord(false);
    ASSERT_EQ(notifier.sent.size(), 3);
    EXPECT_EQ(notifier.sent[1], NotifyConversationFinishText(Parties(), Url64(file), Base64Utf8("file://"), start,
                                                             start + 5, 5));
    EXPECT_EQ(notifier.sent[2], NotifyRecordedText(Parties(), Url64(file), start, start + 5, 5));
    EXPECT_EQ(line.calls.last(), "stop record conversation 1");
}

TEST_F(Media, RobotConversationKeepsItsFolderSettingsAndQueryRecording)
{
    Startup().aiMode = true;
    Startup().aiKeepRecording = true;
    SettingsTable().Set("softPhonePassword", JsonValue::FromString("hunter2"));
    SettingsTable().Set("speechTimeout", JsonValue::FromString("10"));
    StateOf(call).mInConversation = false;
    StateOf(call).mState = Calling;
    // The tick count becomes the name of the query recording, 777-query.wav.
    clock.now = 777;
    call.FarAnswered();

    const QString folder = Folder() + "conversatons/2022-03-01-09-00-00-1-10086/";
    EXPECT_EQ(media.ConversationFolder(), folder);
    QFile log(folder + "configs.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = FromAnsi(log.readAll());
    // The settings are copied into the conversation folder for later reading, so the password must
    // be masked there while ordinary values such as speechTimeout stay legible.
    EXPECT_FALSE(text.contains("hunter2"));
    EXPECT_TRUE(text.contains("softPhonePassword=***\r\n"));
    EXPECT_TRUE(text.contains("speechTimeout=10\r\n"));

    // Two recordings run side by side: the whole conversation in the records folder and the query
    // in the conversation's own folder. The level is set on number 2, the query, and the final
    // record report names that file too.
    EXPECT_EQ(line.calls, (QStringList{"record conversation " + Folder() + "2022-03-01-09-00-00-1-10086.wav",
                                       "record call " + folder + "777-query.wav", "record level 2 100"}));
    media.DoStopCallAllRecord();
    media.DoStopCallRecord(false);
    ASSERT_EQ(notifier.sent.size(), 3); // started, conversation finished, recorded
    EXPECT_TRUE(notifier.sent[1].contains("onConversationFinish"));
    EXPECT_TRUE(notifier.sent[2].contains(Url64(folder + "777-query.wav")));
}

// Passing true replaces the usual recorded report with the timeout one; there are two reports in
// all, so the call is not reported both ways.
TEST_F(Media, SpeechTimeoutEndsTheRecordWithItsOwnReport)
{
    media.DoCallRecord();
    wall = wall.addSecs(11);
    media.DoStopCallRecord(true);
    ASSERT_EQ(notifier.sent.size(), 2);
    EXPECT_EQ(notifier.sent[1], NotifySpeechTimeoutText(Parties(), 11));
}

TEST_F(Media, PlayAndStopReportTheFile)
{
    const QString a = File("a.wav");
    media.Play(a, true, false, true, false);
    EXPECT_TRUE(media.Playing());
    EXPECT_EQ(line.calls, (QStringList{"route normal", "play " + a}));
    EXPECT_EQ(notifier.sent, QStringList{NotifyStartPlayText(Url64(a), Seconds())});
    EXPECT_TRUE(view.stopPlay.enabled);

    // The path differs from a in letter case alone, and no second start may be reported for it.
    media.Play(a.toUpper().replace("A.WAV", "a.WAV"), true, false, true, false); // the same file: nothing
    EXPECT_EQ(notifier.sent.size(), 1);

    wall = wall.addSecs(3);
    media.StopPlay({}, false, false, false);
    EXPECT_FALSE(media.Playing());
    EXPECT_EQ(line.calls.last(), "stop play 1");
    EXPECT_EQ(notifier.sent.last(), NotifyPlayedText(Url64(a), Seconds() - 3, Seconds(), 3));
    media.StopPlay({}, false, false, false); // already stopped
    EXPECT_EQ(notifier.sent.size(), 2);
}

TEST_F(Media, DroppedRequestsChangeNothing)
{
    const QString a = File("a.wav");
    media.DoPausePlay(); // nothing plays
    media.Play(dir.filePath("missing.wav"), true, false, true, false);
    StateOf(call).mInConversation = false;
    media.Play(a, true, false, true, false); // online outside a conversation
    EXPECT_FALSE(media.Playing());
    EXPECT_FALSE(media.Paused());
    EXPECT_TRUE(line.calls.isEmpty());
    EXPECT_TRUE(notifier.sent.isEmpty());
    media.Play(a, false, false, true, false); // local playback runs without a call
    EXPECT_EQ(line.calls, (QStringList{"route device speaker", "play " + a + " local"}));
}

// A refused playback leaves nothing to stop, so neither a start nor an end is reported.
TEST_F(Media, AFailedPlaybackIsNotStarted)
{
    line.refusePlay = true;
    media.Play(File("a.wav"), true, false, true, false);
    EXPECT_FALSE(media.Playing());
    media.StopPlay({}, false, false, false);
    EXPECT_TRUE(notifier.sent.isEmpty());
}

TEST_F(Media, PauseAndResumeOnTheBox)
{
    media.Play(File("a.wav"), true, false, true, false);
    media.DoPausePlay();
    media.DoPausePlay();
    EXPECT_TRUE(media.Paused());
    media.DoResumePlay();
    EXPECT_FALSE(media.Paused());
    // The first two calls are the route and the play. Pausing twice asks the line only once, so a
    // single resume is enough.
    EXPECT_EQ(line.calls.mid(2), (QStringList{"pause 1", "resume 1"}));
}

TEST_F(Media, SoftphoneSequenceStartsOnceAndReportsTheLastFile)
{
    Softphone();
    const QString a = File("a.wav"), b = File("b.wav");
    // Goes in as a deferred command, with the file list as one comma-separated argument.
    call.deferred.Run(DeferredCommand({"DoPlay", a + "," + b, "True", "False"}));
    EXPECT_TRUE(media.SequencePlaying());
    media.LinePlayedFile(a);
    media.LinePlayedFile(b);
    EXPECT_FALSE(media.SequencePlaying());
    // Each finished file is stopped before the next one starts, and the play level is put back
    // only after the last. The reports cover the sequence as a whole: a start for a and an end for
    // b, nothing in between.
    EXPECT_EQ(line.calls, (QStringList{"play " + a, "stop play 1", "play " + b, "stop play 2", "play level 2 100"}));
    ASSERT_EQ(notifier.sent.size(), 2);
    EXPECT_EQ(notifier.sent[0], NotifyStartPlayText(Url64(a), Seconds()));
    EXPECT_EQ(notifier.sent[1], NotifyPlayedText(Url64(b), Seconds(), Seconds(), 0));
}

TEST_F(Media, SoftphoneStopFadesUnlessNoDelay)
{
    Softphone();
    values.filePlayVolumn = 90;
    media.Play(File("a.wav"), true, false, true, false);
    const uint32_t before = clock.now;
    media.StopPlay({}, false, false, false);
    QStringList fade;
    // Each level is 0.6 of the one before, rounded: 36 gives 22, 22 gives 13, and 1 gives 1 again,
    // so the fade never asks for level 0. Twelve steps over 1200 ticks make 100 a step. The
    // configured 90 is restored only after the stop, so the file is not heard swelling up again.
    for (int level : {60, 36, 22, 13, 8, 5, 3, 2, 1, 1, 1, 1})
        fade << "play level 1 " + QString::number(level);
    fade << "stop play 1" << "play level 1 90";
    EXPECT_EQ(line.calls.mid(1), fade);
    EXPECT_EQ(clock.now - before, 1200u);

    line.calls.clear();
    media.Play(File("b.wav"), true, false, true, false);
    media.StopPlay({}, true, false, false);
    // Without the delay the fade is skipped, but the level is still restored. Playback numbers
    // keep counting although the list of calls was cleared.
    EXPECT_EQ(line.calls.mid(1), (QStringList{"stop play 2", "play level 2 90"}));
}

// A file asked for while a stopped one fades out (a second client's play)
// starts once the fade is done: the fade and its onPlayed belong to the file
// that was stopped, and the new file plays on with its own report to come.
// On the softphone (12 steps) and the robot-call box (10 steps).
class FadeLine : public Media, public testing::WithParamInterface<bool> {};

TEST_P(FadeLine, PlayDuringAFadeStartsAfterIt)
{
    const bool softphone = GetParam();
    if (softphone)
        Softphone();
    else
        Startup().aiMode = true;
    const QString a = File("a.wav"), b = File("b.wav");
    media.Play(a, true, false, true, false);
    int waits = 0;
    // Runs inside each wait of the fade, so the request for b arrives at the fifth wait, while
    // StopPlay is still on the stack.
    clock.duringWait = [&] {
        if (++waits == 5)
            call.deferred.Run(DeferredCommand({"DoPlay", b, "True", "False"}));
    };
    line.calls.clear();
    media.StopPlay({}, false, false, false);
    // The callback refers to locals of this test, while the clock belongs to the fixture and
    // outlives them.
    clock.duringWait = [] {};
    // The whole fade and the stop on the stopped file, then the new one.
    const int started = line.calls.indexOf("play " + b);
    // -1 would mean that b never started, and 0 that it started before any fade step.
    ASSERT_GT(started, 0) << line.calls.join("; ").toStdString();
    const QStringList fade = line.calls.mid(0, started);
    // The softphone's 13 are its 12 fade steps plus the level restored after the stop; the box has
    // 10 steps and restores nothing.
    EXPECT_EQ(fade.filter("play level 1 ").size(), softphone ? 13 : 10) << fade.join("; ").toStdString();
    EXPECT_EQ(fade.filter("level 2 ").size(), 0) << "the fade went on on the new file";
    EXPECT_GE(fade.indexOf("stop play 1"), 0);
    EXPECT_TRUE(media.Playing());
    EXPECT_EQ(media.PlayFileName(), b);
    EXPECT_EQ(notifier.sent, (QStringList{NotifyStartPlayText(Url64(a), Seconds()),
                                          NotifyPlayedText(Url64(a), Seconds(), Seconds(), 0),
                                          NotifyStartPlayText(Url64(b), Seconds())}));

    media.StopPlay({}, true, false, false);
    EXPECT_EQ(notifier.sent.last(), NotifyPlayedText(Url64(b), Seconds(), Seconds(), 0));
    EXPECT_EQ(notifier.sent.size(), 4);
    line.calls.clear();
    media.Play(b, true, false, true, false); // b again: it no longer plays, so it starts
    EXPECT_TRUE(line.calls.contains("play " + b));
}

INSTANTIATE_TEST_SUITE_P(Lines, FadeLine, testing::Bool(),
                         [](const auto &info) { return info.param ? "Softphone" : "RobotBox"; });

// overlap keeps the box's previous playback: it is reported as stopped and
// plays on under the new file; without overlap the box stops it.
TEST_F(Media, OverlapLeavesTheBoxsPreviousPlaybackRunning)
{
    const QString a = File("a.wav"), b = File("b.wav"), c = File("c.wav");
    media.Play(a, true, false, true, false);
    media.Play(b, true, true, true, false);
    // The second "route normal" comes from ending a's playback on our side; no "stop play 1"
    // follows it, so the box goes on playing a under b. Starting c without overlap does ask for
    // "stop play 2".
    EXPECT_EQ(line.calls, (QStringList{"route normal", "play " + a, "route normal", "route normal", "play " + b}));
    EXPECT_EQ(notifier.sent, (QStringList{NotifyStartPlayText(Url64(a), Seconds()),
                                          NotifyPlayedText(Url64(a), Seconds(), Seconds(), 0),
                                          NotifyStartPlayText(Url64(b), Seconds())}));
    line.calls.clear();
    media.Play(c, true, false, true, false);
    EXPECT_EQ(line.calls, (QStringList{"route normal", "stop play 2", "route normal", "play " + c}));
}

// A list may name a file twice: each entry plays in turn.
TEST_F(Media, SoftphoneSequencePlaysAFileNamedTwiceTwice)
{
    Softphone();
    const QString a = File("a.wav");
    media.Play(a + "," + a, true, false, true, false);
    media.LinePlayedFile(a);
    EXPECT_TRUE(media.SequencePlaying());
    media.LinePlayedFile(a);
    EXPECT_FALSE(media.SequencePlaying());
    EXPECT_EQ(line.calls, (QStringList{"play " + a, "stop play 1", "play " + a, "stop play 2", "play level 2 100"}));
    EXPECT_EQ(notifier.sent, (QStringList{NotifyStartPlayText(Url64(a), Seconds()),
                                          NotifyPlayedText(Url64(a), Seconds(), Seconds(), 0)}));
}

TEST_F(Media, RobotBoxStopFadesInTenSteps)
{
    Startup().aiMode = true;
    media.Play(File("a.wav"), true, false, true, false);
    line.calls.clear();
    media.StopPlay({}, false, false, false);
    QStringList expected{"route normal"};
    // Each level is 0.8 of the rounded one before it: 17 gives 13.6, so 14, where computing from
    // unrounded values would give 13. The fade ends at 11, and no level is set after the stop.
    for (int level : {80, 64, 51, 41, 33, 26, 21, 17, 14, 11})
        expected << "play level 1 " + QString::number(level);
    expected << "stop play 1";
    EXPECT_EQ(line.calls, expected);
}

TEST_F(Media, EndOfFileOnTheBoxEndsASequence)
{
    const QString a = File("a.wav"), b = File("b.wav");
    media.Play(a + "," + b, true, false, true, false);
    // One FilePlayed ends the whole sequence although two files were listed, and the end report
    // names a, the first. The softphone instead needs a LinePlayedFile for every entry.
    call.FilePlayed();
    EXPECT_FALSE(media.SequencePlaying());
    EXPECT_FALSE(media.Playing());
    ASSERT_EQ(notifier.sent.size(), 2);
    EXPECT_TRUE(notifier.sent[1].contains(Url64(a)));
}

} // namespace
