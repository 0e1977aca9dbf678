// Calls on the virtual voice box line, driven by a real client and the box's
// control channel: the notifications in order and the box's switches.
#include "linefixture.h"

namespace {

using Calls = LineTest;

// A message without a body or a number gives an empty string, because Qt's JSON conversions fall
// back to empty values.
QString Number(const QJsonObject &message)
{
    return message.value("body").toObject().value("number").toString();
}

// The states notified from index `from` on.
QList<int> StatesFrom(LinkClient &client, int from)
{
    // Looks only at what has already arrived and never waits, so a test that expects an absence
    // must drain the client first.
    QList<int> states;
    const auto &all = client.Received();
    for (int i = from; i < all.size(); ++i)
        if (all[i].value("route").toString() == "onCallStateChange")
            states << all[i].value("body").toObject().value("state").toInt();
    return states;
}

TEST_F(Calls, OutgoingWithHeadsetAnsweredAndHungUpByTheClient)
{
    ReadyLine();
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "138-0013-8000"}, {"cid", "c-1"}});
    const int calling = client.WaitForState(Calling, from);
    ASSERT_GE(calling, 0);
    EXPECT_EQ(Number(client.Received()[calling]), "13800138000"); // dashes removed
    const int talking = client.WaitForState(Conversation, calling);
    ASSERT_GE(talking, 0) << "the far end answers";
    EXPECT_EQ(box.State().value("dialled").toString(), "13800138000");
    EXPECT_EQ(box.State().value("line").toString(), "connected");

    client.Request("hangUp");
    ASSERT_GE(client.WaitForState(Ready, talking), 0);
    // Off-hook (the hook toggle dials), waiting, calling, talking, ready.
    const QList<int> states = StatesFrom(client, from);
    EXPECT_TRUE(states.contains(Offhook));
    EXPECT_EQ(states.mid(states.indexOf(Calling)), (QList<int>{Calling, Conversation, Ready}));
    EXPECT_EQ(box.State().value("line").toString(), "idle");
    EXPECT_TRUE(service.WaitForLog("正在拨打:13800138000"));
}

TEST_F(Calls, FarEndHangsUp)
{
    ReadyLine(kQuickAnswer);
    client.Request("makeCall", {{"to", "10086"}});
    const int talking = client.WaitForState(Conversation);
    ASSERT_GE(talking, 0);
    EXPECT_EQ(box.Command("farhangup"), "ok");
    ASSERT_GE(client.WaitForState(Ready, talking), 0);
    EXPECT_TRUE(service.WaitForLog("呼出后对方接听通话后挂机了"));
}

TEST_F(Calls, WithoutHeadsetWaitsForTheHandset)
{
    ReadyLine("headset=0\n");
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    ASSERT_GE(client.WaitForState(WaitOffHook, from), 0);
    Settle(1000);
    EXPECT_EQ(box.State().value("dialled").toString(), ""); // nothing dialled yet
    EXPECT_EQ(box.Command("lift"), "ok");
    const int calling = client.WaitForState(Calling, from);
    ASSERT_GE(calling, 0);
    EXPECT_EQ(box.State().value("dialled").toString(), "10086");
    ASSERT_GE(client.WaitForState(Conversation, calling), 0);
    EXPECT_EQ(box.Command("hangup"), "ok"); // the handset goes down
    EXPECT_GE(client.WaitForState(Ready, calling), 0);
}

TEST_F(Calls, TwoRequestsWithinAMillisecondDialTheSecond)
{
    // The two requests go out with no wait between them. makeCall only queues the dial for 1 ms
    // later, so the second request can still take the place of the first.
    ReadyLine();
    client.Request("makeCall", {{"to", "111"}});
    client.Request("makeCall", {{"to", "222"}});
    ASSERT_GE(client.WaitForState(Calling), 0);
    EXPECT_EQ(box.State().value("dialled").toString(), "222");
}

TEST_F(Calls, SecondRequestWithinThreeSecondsIsDropped)
{
    // The 3 s interval at this pace lasts 750 ms: room enough for the second
    // request on a loaded machine.
    pace = 0.25;
    ReadyLine();
    client.Request("makeCall", {{"to", "111"}});
    ASSERT_TRUE(service.WaitForLog("正在拨打:111")); // the first call runs
    client.Request("makeCall", {{"to", "222"}});
    const int calling = client.WaitForState(Calling);
    ASSERT_GE(calling, 0);
    EXPECT_EQ(Number(client.Received()[calling]), "111");
    EXPECT_TRUE(service.WaitForLog("call interval is too close, wait a moment before call again!"));
    EXPECT_EQ(box.State().value("dialled").toString(), "111");
}

TEST_F(Calls, IncomingAnsweredByTheClient)
{
    // Long ring cycles: the client answers after the second ring, well before a third.
    ReadyLine("ringIntervalMs=8000\n");
    const int from = client.Received().size();
    EXPECT_EQ(box.Command("ring 13900001111"), "ok");
    const int ringing = client.WaitForState(Ring, from);
    ASSERT_GE(ringing, 0);
    EXPECT_EQ(Number(client.Received()[ringing]), "13900001111");
    // A second ring and the caller number: still one notification.
    ASSERT_TRUE(WaitUntil([&] { return service.Log().count("来电振铃") >= 2 && service.Log().contains("接收到来电号码"); }));
    Settle(300);
    EXPECT_EQ(StatesFrom(client, from).count(Ring), 1);

    client.Request("offHook");
    const int talking = client.WaitForState(Conversation, ringing);
    ASSERT_GE(talking, 0);
    EXPECT_EQ(Number(client.Received()[talking]), "13900001111");
    EXPECT_TRUE(service.WaitForLog("已接听来电，来电号码:13900001111"));
    client.Request("hangUp");
    ASSERT_GE(client.WaitForState(Ready, talking), 0);
    Settle(300);
    EXPECT_FALSE(service.Log().contains("未接来电"));
}

TEST_F(Calls, MissedCallIsShownOnce)
{
    ReadyLine();
    const int from = client.Received().size();
    box.Command("ring 13900002222");
    ASSERT_GE(client.WaitForState(Ring, from), 0);
    // A missed call is one whose number came: the box sends it after the first ring.
    ASSERT_TRUE(service.WaitForLog("接收到来电号码"));
    box.Command("stopring");
    ASSERT_GE(client.WaitForState(Ready, from), 0);
    ASSERT_TRUE(service.WaitForLog("未接来电，来电号码:13900002222"));
    Settle(300);
    EXPECT_EQ(service.Log().count("未接来电，来电号码:13900002222"), 1);
}

TEST_F(Calls, HangUpWithoutACall)
{
    ReadyLine();
    const int from = client.Received().size();
    client.Request("hangUp");
    EXPECT_TRUE(service.WaitForLog("通话已断开，无需再次挂断"));
    // The line is taken off-hook all the same.
    EXPECT_TRUE(WaitUntil([&] { return box.Control(2) == 1; }));
    Settle(300);
    EXPECT_TRUE(StatesFrom(client, from).isEmpty());
}

TEST_F(Calls, SoftHangUpReopensTheBox)
{
    ReadyLine(kQuickAnswer);
    client.Request("makeCall", {{"to", "10086"}});
    const int talking = client.WaitForState(Conversation);
    ASSERT_GE(talking, 0);
    client.Request("hangUp", {{"soft", true}});
    const int ready = client.WaitForState(Ready, talking);
    ASSERT_GE(ready, 0);
    const int reopened = client.WaitForState(Initialized, talking);
    ASSERT_GE(reopened, 0);
    EXPECT_TRUE(client.Received()[reopened].value("body").toObject().value("success").toBool());
    EXPECT_TRUE(service.WaitForLog("设备已关闭"));
    EXPECT_EQ(box.State().value("line").toString(), "idle");
}

// The far end answers the moment dialling ends: the call is a conversation, told
// once. Whether calling is told before it depends on how soon the service handles
// the second event after the first (the 50 ms window, at its full length here);
// the window itself: StateMachine.ChangesWithinTheNotificationWindowAreToldOnce.
TEST_F(Calls, FarEndAnsweringAsDiallingEndsIsAConversation)
{
    pace = 1;
    ReadyLine("answerMs=0\ntimeScale=" + QByteArray::number(kPace) + "\n");
    const int from = client.Received().size();
    client.Request("makeCall", {{"to", "10086"}});
    ASSERT_GE(client.WaitForState(Conversation, from), 0);
    EXPECT_EQ(box.State().value("line").toString(), "connected");
    Settle(200);
    const QList<int> states = StatesFrom(client, from);
    EXPECT_EQ(states.count(Conversation), 1);
    EXPECT_EQ(states.mid(states.indexOf(Conversation)), QList<int>{Conversation}) << "nothing after it";
}

TEST_F(Calls, UsbUnplugged)
{
    ReadyLine();
    const int from = client.Received().size();
    box.Command("unplug");
    ASSERT_GE(client.WaitForState(Initializing, from), 0);
    EXPECT_TRUE(service.WaitForLog("设备USB连接已断开，请重新插入"));
}

TEST_F(Calls, SeventhLineBreakWhileNoCallIsPossibleRedetects)
{
    ReadyLine("headset=0\n");
    box.Command("lift"); // off-hook with nothing to dial: no call is possible
    // The breaks must start only once the service knows of the off-hook, since they count towards
    // a new detection only while no call is possible.
    ASSERT_TRUE(service.WaitForLog("话机摘机"));
    const int from = client.Received().size();
    for (int i = 0; i < 6; ++i)
        box.Command("linebroken");
    ASSERT_TRUE(WaitUntil([&] { return service.Log().count("PSTN线路已经断开") == 6; }));
    // The single match is ReadyLine's own detection. The tab and line end in the pattern keep out
    // log lines that merely contain the name.
    EXPECT_EQ(service.Log().count("\tCheckDeviceImp\r\n"), 1);
    box.Command("linebroken");
    ASSERT_GE(client.WaitForState(Initialized, from), 0) << "the seventh break starts detection again";
    EXPECT_TRUE(WaitUntil([&] { return service.Log().count("\tCheckDeviceImp\r\n") == 2; })); // the log is written a moment later
}

TEST_F(Calls, SoftHookEventWhileALineCheckIsPendingOnlyShowsItsMessage)
{
    // ReadyLine cannot be used, as it waits for Ready, which does not come before the held
    // line-state answer is released by "linecheck".
    StartService("lineCheckMs=0\n"); // the box holds the line-state answer until told
    ASSERT_TRUE(CheckDevice(2).value("success").toBool());
    client.Request("hangUp"); // takes the line off-hook: event 100 during the line-state check
    ASSERT_TRUE(service.WaitForLog("软摘挂机状态变化了 1"));
    EXPECT_EQ(box.Command("linecheck"), "ok");
    ASSERT_GE(client.WaitForState(Ready), 0);
    ASSERT_TRUE(service.WaitForLog("线路状态:"));
    // One copy of the log serves the comparisons below, so lines written meanwhile cannot upset
    // the positions or counts.
    const QString log = service.Log();
    EXPECT_LT(log.indexOf("软摘挂机状态变化了 1"), log.indexOf("线路状态:"));
    // Exactly one event has logged its Enter without a Leave in this copy, for example five
    // against four.
    EXPECT_EQ(log.count("Enter ProcEvent"), log.count("Leave ProcEvent") + 1);
}

} // namespace
