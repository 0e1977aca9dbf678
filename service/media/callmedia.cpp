#include "callmedia.h"

#include "callcontrol.h"
#include "configvalues.h"
#include "log.h"
#include "notifier.h"
#include "protocol.h"
#include "recordnames.h"
#include "configlog.h"
#include "countdownbox.h"
#include "startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace {

const char kPlayingPrompt[] = ",正在播放录音...";
constexpr int kSoftphoneRecordDelayMs = 200;
constexpr int kFadeStepMs = 100;
constexpr int kSoftphoneFadeSteps = 12; // 60, 36, 22, 13, 8, 5, 3, 2, 1, 1, 1, 1
constexpr int kBoxFadeSteps = 10;       // from 100: 80, 64, 51, 41, 33, 26, 21, 17, 14, 11
constexpr int kMostNumberedNames = 99;  // a.wav, a-2.wav ... a-99.wav

QString Url64(const QString &path)
{
    return Base64Utf8(FileUrl(path));
}

bool RobotMode()
{
    return Startup().aiMode;
}

// Robot calls whose recordings end when the callee is silent or a prompt plays.
bool RobotWithoutKeptRecording()
{
    return Startup().aiMode && !Startup().aiKeepRecording;
}

} // namespace

CallMedia::CallMedia(Ports ports) : p(std::move(ports)) {}

qint32 CallMedia::Now() const
{
    return EpochSeconds(wallClock());
}

void CallMedia::Notify(const QString &text)
{
    p.notifier.Notify(text);
}

CallParties CallMedia::Parties() const
{
    const CallControlState &line = p.call.State();
    return {line.ownNumber, line.outgoingNumber.isEmpty() ? line.incomingNumber : line.outgoingNumber, p.callId()};
}

// ---- names ----

QString CallMedia::Stem()
{
    const CallControlState &line = p.call.State();
    return RecordStem(wallClock(), Startup().instanceIndex, line.outgoingNumber, line.incomingNumber);
}

QString CallMedia::MakeRecordFileName()
{
    QDir().mkpath(p.recordsFolder);
    return RecordFilePath(p.recordsFolder, Stem());
}

QString CallMedia::MakeQueryFileName()
{
    // Builds on conversationFolder, so MakeConversationFolder has to run before the first query
    // file of a conversation is named.
    return QueryFilePath(conversationFolder, p.clock.Now());
}

void CallMedia::MakeConversationFolder()
{
    conversationFolder = ConversationFolderPath(p.recordsFolder, Stem());
    QDir().mkpath(conversationFolder);
}

void CallMedia::PrepareConversation()
{
    MakeConversationFolder();
    // The name is appended without a separator, so the folder path has to end with one. A failed
    // write is only traced and the conversation goes on.
    if (!WriteConfigLog(conversationFolder + "configs.log"))
        TraceLine("configs.log not written in " + conversationFolder);
}

// ---- recording ----

void CallMedia::TellAgent(const QString &text)
{
    if (agentTold)
        return;
    agentTold = true;
    if (!p.box || p.box->ReachesWindow())
        TraceLine(text);
    if (p.box)
        p.box->ShowMessage(text);
}

// Starts a recording on the line; false (and the agent told) when the line
// refused it: such a recording is never reported to the client. A name that is
// taken (another service recorded the same number in the same second) moves on
// to the next numbered one; path is the name the recording got.
bool CallMedia::StartRecording(RecordKind kind, QString &path, int &handle)
{
    Line &line = p.call.ActiveLine();
    const int most = line.MaxRecordPathBytes();
    for (int n = 1; n <= kMostNumberedNames; ++n) {
        const QString name = NumberedRecordPath(path, n);
        if (most > 0 && QFile::encodeName(name).size() > most) {
            showMsg("录音启动失败: " + name, true);
            TellAgent(RecordFaultText(RecordFault::PathTooLong, name));
            return false;
        }
        int started = 0;
        const LineResult result = line.StartRecord(kind, name, started);
        if (result.ok() && started > 0) {
            handle = started;
            path = name;
            return true;
        }
        if (!QFileInfo::exists(name))
            break;
    }
    showMsg("录音启动失败: " + path, true);
    TellAgent(RecordFaultText(RecordFault::NotStarted, path));
    return false;
}

qint64 CallMedia::RecordedSeconds(const QString &path, qint64 elapsedSeconds)
{
    const RecordedFile file = inspectFile(path);
    if (!BrokeOff(elapsedSeconds, file))
        return elapsedSeconds;
    const qint64 held = file.heldMs / 1000;
    TellAgent(RecordFaultText(FaultOfBrokenRecording(path, file), path, held));
    return held;
}

void CallMedia::LineRecordingFailed()
{
    const QString path = allRecHandle != 0 ? allRecFileName : recordFileName;
    if (!recording && allRecHandle == 0)
        return;
    const RecordedFile file = inspectFile(path);
    TellAgent(RecordFaultText(FaultOfBrokenRecording(path, file), path, file.heldMs / 1000));
}

void CallMedia::DoCallRecord()
{
    const CallControlState &line = p.call.State();
    if (!line.mInConversation) {
        TraceLine("Leave DoCallRecord, not in conversation, mState=" + QString::number(line.mState));
        return;
    }
    if (recording)
        return;
    DoStopDialRecord();
    agentTold = false;

    const bool robot = RobotMode();
    const bool softphone = line.backend == SoftphoneBackend;
    if (robot && (softphone || line.backend == VoiceBoxBackend)) {
        recordFileName = MakeQueryFileName();
        if (allRecHandle == 0)
            allRecFileName = MakeRecordFileName();
    } else {
        recordFileName = MakeRecordFileName();
    }
    recordStartTime = allRecordStartTime = Now();

    Line &device = p.call.ActiveLine();
    const QString remote = device.RecordingUrl();
    if (!remote.isEmpty()) {
        // The provider records: both names are its URL, nothing starts here.
        recordFileName = allRecFileName = remote;
    } else if (softphone) {
        if (allRecHandle != 0) {
            // The whole conversation is still recorded: nothing new starts.
        } else if (robot) {
            if (StartRecording(RecordKind::Conversation, allRecFileName, allRecHandle))
                showMsg("pjsip全会话录音文件名:" + allRecFileName, true);
            if (!StartRecording(RecordKind::Call, recordFileName, recordHandle))
                return;
            showMsg("pjsip录音文件名:" + recordFileName, true);
        } else {
            // One recording is both the record file and the whole conversation.
            p.clock.Wait(kSoftphoneRecordDelayMs);
            if (recording || !line.mInConversation)
                return;
            allRecFileName = recordFileName;
            if (!StartRecording(RecordKind::Conversation, allRecFileName, allRecHandle))
                return;
            recordFileName = allRecFileName;
            showMsg("pjsip全会话录音文件名:" + allRecFileName, true);
        }
    } else {
        if (recordHandle != 0) {
            device.StopRecord(RecordKind::Call, recordHandle);
            recordHandle = 0;
        }
        if (robot && allRecHandle == 0 && StartRecording(RecordKind::Conversation, allRecFileName, allRecHandle))
            showMsg("开始全会话录音:" + allRecFileName, true);
        if (!StartRecording(RecordKind::Call, recordFileName, recordHandle))
            return;
        if (robot)
            device.SetRecordLevel(recordHandle, p.values.fileRecordVolumn);
    }

    recording = true;
    Notify(NotifyStartRecordText(Parties(), Url64(recordFileName), recordStartTime));
    showMsg("开始文件录音: " + recordFileName, true);
}

void CallMedia::DoStopCallRecord(bool speechTimeout)
{
    const CallControlState &line = p.call.State();
    if (!recording || recordFileName.isEmpty()) {
        VerboseLine("Leave DoStopCallRecord, not recording");
        return;
    }
    recording = false;
    recordStopTime = Now();
    const bool softphone = line.backend == SoftphoneBackend;
    Line &device = p.call.ActiveLine();
    if (recordHandle != 0) {
        if (!softphone) {
            const QString written = device.RecordPath(RecordKind::Call, recordHandle);
            if (!written.isEmpty())
                recordFileName = written;
        }
        device.StopRecord(RecordKind::Call, recordHandle);
        recordHandle = 0;
    }
    qint64 duration = qint64(recordStopTime) - recordStartTime;
    if (recordFileName.startsWith("http")) {
        const int provided = device.RecordedSeconds();
        if (provided == 0) {
            recordFileName.clear();
            allRecFileName.clear();
            return;
        }
        if (provided > 0)
            duration = provided;
    } else if (allRecHandle == 0 || recordFileName != allRecFileName) {
        // The one softphone recording that is also the whole conversation is
        // still written to: it is looked at when that stops.
        duration = RecordedSeconds(recordFileName, duration);
        recordStopTime = qint32(recordStartTime + duration);
    }

    if (speechTimeout) {
        Notify(NotifySpeechTimeoutText(Parties(), duration));
        showMsg("用户未说话超时" + QString::number(duration) + "秒，结束此录音", true);
        return;
    }
    if (recordFileName.startsWith("http"))
        Notify(NotifyRecordedRemoteText(Parties(), recordFileName, Url64(recordFileName), recordStartTime,
                                        recordStopTime, duration));
    else
        Notify(NotifyRecordedText(Parties(), Url64(recordFileName), recordStartTime, recordStopTime, duration));
    showMsg(QString(softphone ? "pjsip" : "") + "停止文件录音, 录音时长:" + QString::number(duration) + ",路径：" +
                recordFileName,
            true);
}

void CallMedia::DoStopCallAllRecord()
{
    if (allRecHandle == 0)
        return;
    allRecordStopTime = Now();
    const int handle = allRecHandle;
    allRecHandle = 0;
    const bool softphone = p.call.State().backend == SoftphoneBackend;
    Line &device = p.call.ActiveLine();
    if (!softphone) {
        const QString written = device.RecordPath(RecordKind::Conversation, handle);
        if (!written.isEmpty())
            allRecFileName = written;
    }
    device.StopRecord(RecordKind::Conversation, handle);
    const qint64 duration = RecordedSeconds(allRecFileName, qint64(allRecordStopTime) - allRecordStartTime);
    allRecordStopTime = qint32(allRecordStartTime + duration);
    Notify(NotifyConversationFinishText(Parties(), Url64(allRecFileName), Base64Utf8("file://"), allRecordStartTime,
                                        allRecordStopTime, duration));
    showMsg(softphone ? "pjsip停止全会话录音文件成功" : "停止全会话录音文件成功", true);
}

void CallMedia::DoStopDialRecord()
{
    VerboseLine("Enter DoStopDialRecord");
    VerboseLine("Leave DoStopDialRecord");
}

// ---- playback ----

void CallMedia::DoPlay(const QStringList &fields)
{
    // "DoPlay", file, online, overlap ("True"/"False").
    Play(fields.value(1), fields.value(2) == "True", fields.value(3) == "True", true, false);
}

void CallMedia::Play(const QString &file, bool online, bool overlap, bool stopCurrent, bool silentStart)
{
    // The fade of a stopped file belongs to it: what is asked meanwhile starts
    // once it has faded out, stopped and been reported.
    if (fading) {
        afterFade = PlayRequest{file, online, overlap, stopCurrent, silentStart};
        return;
    }
    const CallControlState &line = p.call.State();
    if (online && !line.mInConversation) {
        TraceLine("Leave DoPlay, not in conversation");
        return;
    }
    if (file.isEmpty()) {
        playFileName.clear();
        StopPlay({}, false, false, true);
        return;
    }
    if (file.contains(',')) {
        PlaySequence(file);
        return;
    }
    if (playing) {
        if (!advancingSequence && file.compare(playFileName, Qt::CaseInsensitive) == 0)
            return;
        if (stopCurrent) {
            // overlap: the box plays the new file over the previous one, which
            // is reported stopped but left to play on.
            if (overlap && line.backend != SoftphoneBackend && !RobotMode())
                playHandle = 0;
            StopPlay(playFileName, false, false, false);
        }
    }
    if (!QFile::exists(file)) {
        TraceLine("play error! file not exists:" + file);
        return;
    }

    // A file that does not start leaves what played before as it was.
    const bool continuing = playing;
    const QString previousFile = playFileName;
    const qint32 previousStart = playStartTime;
    playing = true;
    if (RobotWithoutKeptRecording())
        DoStopCallRecord(false);
    playStartTime = Now();
    playFileName = file;

    Line &device = p.call.ActiveLine();
    const bool softphone = line.backend == SoftphoneBackend;
    const bool robot = RobotMode();
    if (!softphone) {
        p.clock.ProcessPending();
        if (!online)
            device.RouteAudio(AudioRoute::DeviceSpeaker, false);
        else if (!robot)
            device.RouteAudio(AudioRoute::Normal, false);
        else if (p.call.settings.playOnLoudspeaker)
            device.RouteAudio(AudioRoute::Loudspeaker, false);
        p.clock.ProcessPending();
        if (!overlap && playHandle > 0) {
            device.StopPlay(playHandle);
            playHandle = 0;
        }
    }
    int handle = 0;
    const LineResult started = device.StartPlay(file, online, handle);
    if (!started.ok() || handle < 1) {
        showMsg("播放文件失败: " + file, true);
        playing = continuing;
        if (continuing) {
            playFileName = previousFile;
            playStartTime = previousStart;
        }
        return;
    }
    playHandle = handle;
    if (softphone) {
        showMsg("开始播放文件:" + file, true);
    } else {
        if (robot && online)
            device.SetPlayLevel(playHandle, p.values.filePlayVolumn);
        showMsg("开始播放文件: " + file, true);
    }

    ServerView &view = p.call.view;
    view.stopPlay.enabled = true;
    view.play.enabled = false;
    if (!view.prompt.contains(kPlayingPrompt))
        view.prompt += kPlayingPrompt;
    view.Changed();
    if (!silentStart)
        Notify(NotifyStartPlayText(Url64(playFileName), playStartTime));
}

void CallMedia::FadeOut(int start, int steps, int numerator, int denominator)
{
    // The handle is the one that plays when the fade begins: a file started
    // during the fade's waits keeps playing.
    const int handle = playHandle;
    Line &device = p.call.ActiveLine();
    double level = start;
    // Leaving early on exit only shortens the fade; the caller still stops the file.
    for (int i = 0; i < steps && !p.clock.Exiting(); ++i) {
        // The rounded level feeds the next step: from 36, 3/5 gives 21.6, so 22, and then 13.2, so
        // 13. Integer division would give 21 and then 12.
        level = std::nearbyint(level * numerator / denominator);
        device.SetPlayLevel(handle, int(level));
        p.clock.Wait(kFadeStepMs);
    }
}

void CallMedia::StopPlay(const QString &file, bool noDelay, bool immediate, bool forceSequenceStop)
{
    const CallControlState &line = p.call.State();
    if (!playing)
        return;
    if (file.isEmpty() && sequenceMode) {
        if (forceSequenceStop) {
            TraceLine("Force DoStopPlay in Seq Playing state");
            StopPlaySequence();
        } else {
            TraceLine("Leave DoStopPlay, in Seq Playing state");
        }
        return;
    }
    playing = false;
    paused = false;
    playStopTime = Now();
    ServerView &view = p.call.view;
    view.play.enabled = true;
    view.stopPlay.enabled = false;
    view.prompt.remove(kPlayingPrompt);
    view.Changed();

    // What is reported is the file stopped here, whatever the fade's waits let in.
    const QString stoppedFile = playFileName;
    const qint32 stoppedStart = playStartTime, stoppedAt = playStopTime;
    Line &device = p.call.ActiveLine();
    const QString stopped = "已停止播放, 播放时长:" + QString::number(stoppedAt - stoppedStart) + "," + stoppedFile;
    const bool wasFading = std::exchange(fading, true);
    if (line.backend == SoftphoneBackend) {
        const int handle = playHandle;
        if (!noDelay && !immediate)
            FadeOut(100, kSoftphoneFadeSteps, 3, 5);
        device.StopPlay(handle);
        device.SetPlayLevel(handle, p.values.filePlayVolumn);
        if (playHandle == handle)
            playHandle = 0;
        showMsg(stopped, true);
    } else {
        const bool robot = RobotMode();
        device.RouteAudio(robot && p.call.settings.playOnLoudspeaker ? AudioRoute::Loudspeaker : AudioRoute::Normal,
                          false);
        const int handle = playHandle;
        if (handle > 0) {
            if (robot && !noDelay)
                FadeOut(p.values.filePlayVolumn, kBoxFadeSteps, 4, 5);
            device.StopPlay(handle);
            if (playHandle == handle)
                playHandle = 0;
            showMsg(stopped, true);
        }
    }
    fading = wasFading;
    Notify(NotifyPlayedText(Url64(stoppedFile), stoppedStart, stoppedAt, qint64(stoppedAt) - stoppedStart));
    if (!fading && afterFade) {
        const PlayRequest next = *std::exchange(afterFade, std::nullopt);
        Play(next.file, next.online, next.overlap, next.stopCurrent, next.silentStart);
    }
}

void CallMedia::PlaySequence(const QString &list)
{
    // A second list is refused, not queued; the running one has to be stopped first.
    if (sequenceMode) {
        TraceLine("Leave DoPlaySequence, alread seq playing, please stop play first!");
        return;
    }
    // Empty parts are kept: "a,,b" gives three entries, and the empty one is a stop request to
    // Play, which ends the sequence there.
    sequenceFiles = list.split(',');
    sequenceMode = true;
    sequenceIndex = 0;
    Play(sequenceFiles.first(), true, false, true, false);
}

void CallMedia::PlayNextInSequence()
{
    if (sequenceIndex >= sequenceFiles.size() - 1) {
        TraceLine("Seq Played all, stopping");
        StopPlaySequence();
        return;
    }
    TraceLine("Seq Playing, play next file");
    p.call.ActiveLine().StopPlay(playHandle);
    ++sequenceIndex;
    const QString next = sequenceFiles.value(sequenceIndex);
    // The file that ended may come again: a list plays its entries in order.
    advancingSequence = true;
    Play(next, true, false, false, true);
    advancingSequence = false;
    // A file that cannot play ends the sequence with the report of the last one played.
    if (sequenceMode && playFileName != next)
        StopPlaySequence();
}

void CallMedia::StopPlaySequence()
{
    if (!sequenceMode) {
        TraceLine("Leave DoStopPlaySequence, not playing");
        return;
    }
    // Cleared before StopPlay, which would otherwise come back here when playFileName is empty.
    sequenceMode = false;
    sequenceFiles.clear();
    sequenceIndex = 0;
    StopPlay(playFileName, true, true, false);
}

void CallMedia::LinePlayedFile(const QString &file)
{
    if (sequenceMode)
        PlayNextInSequence();
    else
        StopPlay(file, true, true, false);
}

void CallMedia::DoPausePlay()
{
    const CallControlState &line = p.call.State();
    if (!playing || paused)
        return;
    paused = true;
    if (line.backend != SoftphoneBackend && playHandle > 0)
        p.call.ActiveLine().PausePlay(playHandle);
    showMsg("已暂停播放录音", true);
}

void CallMedia::DoResumePlay()
{
    const CallControlState &line = p.call.State();
    if (!playing || !paused)
        return;
    paused = false;
    if (line.backend != SoftphoneBackend && playHandle > 0)
        p.call.ActiveLine().ResumePlay(playHandle);
    showMsg("已恢复播放录音", true);
}
