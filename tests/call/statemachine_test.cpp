// The state machine and the window's model, headless, on a recording fake box.
#include "callcontrol.h"
#include "codepage.h"
#include "log.h"
#include "pumpwait.h"
#include "voiceboxline.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class FakeBox : public VoiceBoxLine {
public:
    bool InitVoiceBox(bool) override { return true; }
    void CloseDevices() override {}
    bool CheckMicIn() override { return micIn; }
    void CheckLineState() override {}
    void SetDevCtrl(int code, int value, bool) override { calls << QString("ctrl %1=%2").arg(code).arg(value); }
    void SetParam(int code, int value) override { calls << QString("param %1=%2").arg(code).arg(value); }
    void General(int code, int, const QString &text) override { calls << QString("general %1 %2").arg(code).arg(text); }
    QStringList calls;
    bool micIn = true;
};

class StateMachine : public testing::Test {
protected:
    StateMachine()
    {
        OpenLogFile(dir.filePath("log.txt"));
        call.SetVoiceBox(&box);
        call.line.backend = VoiceBoxBackend;
    }
    QString Log() const
    {
        FlushLog();
        QFile file(dir.filePath("log.txt"));
        file.open(QIODevice::ReadOnly);
        return FromAnsi(file.readAll());
    }
    QTemporaryDir dir;
    ServerView view;
    CallControl call{view};
    FakeBox box;
};

TEST_F(StateMachine, EntryActionsShapeTheWindow)
{
    call.SetState(Ready, "0");
    EXPECT_EQ(view.prompt, "设备正常待命...");
    EXPECT_TRUE(view.dial.visible && view.dial.enabled);
    EXPECT_FALSE(view.hangUp.enabled);
    EXPECT_EQ(view.image, StatusImage::PhoneGood);
    EXPECT_TRUE(Log().contains("mState Initializing change to Ready"));

    call.line.micIn = true;
    call.SetState(Ring, "-1");
    EXPECT_EQ(view.prompt, "来电振铃中");
    EXPECT_FALSE(view.dial.visible);
    EXPECT_TRUE(view.answer.visible && view.answer.enabled);
    EXPECT_TRUE(view.flapping);
    const StatusImage first = view.image;
    view.Flap();
    EXPECT_NE(view.image, first);

    call.SetState(WaitOffHook, "-1");
    EXPECT_EQ(view.prompt, "请摘机...");
    EXPECT_EQ(view.flapFirst, StatusImage::Offhook);
}

TEST_F(StateMachine, RingPromptKeepsTheCallerNumber)
{
    call.SetState(Ready, "0");
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("13900001111");
    call.NotifyCallerNumber("13900002222"); // a second caller-number event of the same call
    EXPECT_EQ(view.prompt, "来电振铃中,来电号码:13900001111");
    call.SetState(Ring, "-1");
    EXPECT_EQ(view.prompt, "来电振铃中,来电号码:13900001111");
    EXPECT_EQ(call.line.incomingNumber, "13900001111");
}

TEST_F(StateMachine, ReadyAfterAnUnansweredCallShowsTheMissedCallOnce)
{
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("555");
    call.DoSetReady();
    EXPECT_EQ(Log().count("未接来电，来电号码:555"), 1);
    EXPECT_TRUE(call.line.incomingNumber.isEmpty());

    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("666");
    call.line.callAnswered = true;
    call.DoSetReady();
    EXPECT_FALSE(Log().contains("未接来电，来电号码:666"));
    EXPECT_FALSE(call.line.callAnswered);
}

TEST_F(StateMachine, OffhookFromRingAnswersAndOtherwiseDials)
{
    call.SetState(Ready, "0");
    call.line.outgoingNumber = "10086";
    call.SetState(Offhook, "-1");
    EXPECT_TRUE(box.calls.contains("general 1 10086"));
    EXPECT_EQ(view.prompt, "正在拨打:10086");

    call.DoSetReady();
    call.SetState(Ring, "-1");
    call.NotifyCallerNumber("777");
    call.SetState(Offhook, "-1");
    EXPECT_EQ(call.line.mState, Conversation);
    EXPECT_TRUE(call.line.callAnswered);
}

TEST_F(StateMachine, OffhookWithNothingToDialStays)
{
    call.SetState(Ready, "0");
    box.calls.clear();
    call.SetState(Offhook, "-1");
    EXPECT_EQ(call.line.mState, Offhook);
    EXPECT_FALSE(box.calls.join(';').contains("general 1"));
}

TEST_F(StateMachine, RegisterFailureHoldsTheLineInNoRington)
{
    call.line.registerFailed = true;
    call.SetState(Ready, "0");
    EXPECT_EQ(call.line.mState, NoRington);
    EXPECT_EQ(view.prompt, "未检测到拨号音，设备无法正常工作！");
    call.DoSetReady();
    EXPECT_EQ(call.line.mState, NoRington);
}

TEST_F(StateMachine, DoSetReadyRestoresTheNormalRouting)
{
    call.SetState(Calling, "-1");
    box.calls.clear();
    call.DoSetReady();
    EXPECT_EQ(box.calls, (QStringList{"ctrl 5=-1", "ctrl 6=-1", "ctrl 4=0", "ctrl 7=-1"}));
    EXPECT_TRUE(Log().contains("麦克和线路已连接"));
}

TEST_F(StateMachine, HangUpSequencePerState)
{
    struct Case {
        CallState state;
        QStringList calls;
    } cases[] = {
        {WaitOffHook, {"general 4 0", "ctrl 2=1", "ctrl 2=0"}},
        {Ring, {"ctrl 5=0", "general 30 0"}},
        {Conversation, {"ctrl 2=0", "ctrl 2=1", "ctrl 5=0"}},
        {Ready, {"ctrl 2=1"}},
    };
    for (const Case &c : cases) {
        call.line.mState = c.state;
        call.line.outgoingNumber = c.state == Ready ? "" : "10086";
        box.calls.clear();
        call.DoHangup(false, false);
        // Hang-ups with a call end in the switches; without one the line returns to Ready first.
        QStringList tail = box.calls.mid(box.calls.size() - c.calls.size());
        EXPECT_EQ(tail, c.calls) << CallStateName(c.state).toStdString();
    }
}

} // namespace
