// cPjsip on a recording component: the start on a free port, the event records
// decoded into its events, and the call and level forwarding.
#include "codepage.h"
#include "fakeagent.h"
#include "fakeline.h"
#include "pjsip.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Each override appends one line of text to seen, so a test can check order and content of all
// events in a single comparison. The string arguments of the four call state events are dropped;
// only the call id, and for a failure the reason, are kept.
class RecordingEvents : public PjsipEvents {
public:
    QStringList seen;
    void OnRing(const QString &number, int id) override { seen << QString("ring %1 %2").arg(number).arg(id); }
    void OnDial(const QString &text) override { seen << "dial " + text; }
    void OnFailConnected(const QString &, int id, int reason, const QString &) override
    {
        seen << QString("fail %1 %2").arg(id).arg(reason);
    }
    void OnEarlyConnected(const QString &, int id) override { seen << QString("early %1").arg(id); }
    void OnRegState(int account, int code, const QString &text) override
    {
        seen << QString("reg %1 %2 %3").arg(account).arg(code).arg(text);
    }
    void OnConnected(const QString &, int id) override { seen << QString("connected %1").arg(id); }
    void OnDisconnected(const QString &, int id) override { seen << QString("disconnected %1").arg(id); }
    void OnDTMF(int id, const QString &digit) override { seen << QString("dtmf %1 %2").arg(id).arg(digit); }
    void OnFilePlayed(const QString &file) override { seen << "played " + file; }
    void OnError(const QString &text) override { seen << "error " + text; }
};

// The members are built in the order they are declared and destroyed in reverse. phone has to stay
// last, so that the fakes and the callback it is given exist before it and outlive it.
class PjsipTest : public testing::Test {
protected:
    FakeSipAgent agent;
    FakeNetProbe net;
    FakeClock clock;
    RecordingEvents events;
    // The phone changes this through setHangupRequested; tests also set it by hand to give it a
    // known value before a step.
    bool hangupRequested = false;
    const cPjsip::HangupFlag setHangupRequested = [this](bool requested) { hangupRequested = requested; };
    cPjsip phone{agent, events, clock, net, setHangupRequested};
};

TEST_F(PjsipTest, InitUsesTheGivenPortOrARandomOneInTheRange)
{
    EXPECT_EQ(phone.Init(6100, {}), 6100);
    EXPECT_TRUE(phone.Initialized());

    // A second phone on the same fakes: port 0 leaves the choice to Init, which picks from 6010 to
    // 6266, both ends included.
    cPjsip other{agent, events, clock, net, setHangupRequested};
    const int port = other.Init(0, {});
    EXPECT_GE(port, 6010);
    EXPECT_LE(port, 6266);
}

// The settings by name go to the component before each start.
TEST_F(PjsipTest, InitHandsTheSettingsToTheComponentFirst)
{
    SipInitOptions options;
    options.srtp = "require";
    options.stunServer = "stun.example.com";
    options.caFile = "/etc/pbx/ca.pem";
    options.fromPort = "off";
    options.noRtpTimeout = "0";
    EXPECT_EQ(phone.Init(6100, options), 6100);
    EXPECT_EQ(agent.options, (std::map<QString, QString>{{"noRtpTimeout", "0"},
                                                         {"srtp", "require"},
                                                         {"stunServer", "stun.example.com"},
                                                         {"caFile", "/etc/pbx/ca.pem"},
                                                         {"fromPort", "off"}}));
}

TEST_F(PjsipTest, InitTriesFiveTimesOnNewPortsThenGivesUp)
{
    // One result for each of the five attempts. This code is retried, unlike the 3 in
    // NoSoundCardStopsAtTheFirstAttempt.
    agent.initResults = {120098, 120098, 120098, 120098, 120098};
    EXPECT_EQ(phone.Init(6100, {}), 0);
    EXPECT_FALSE(phone.Initialized());
    const QStringList attempts = agent.Calls("init");
    EXPECT_EQ(attempts.size(), 5);
    EXPECT_EQ(QSet<QString>(attempts.begin(), attempts.end()).size(), 5) << "every attempt takes a new port: "
                                                                           << attempts.join(", ").toStdString();
    // Only the first attempt uses the port the caller gave; the four retries go elsewhere.
    EXPECT_EQ(agent.Calls("init 6100").size(), 1);
    // Every failure shuts the component down and waits half a second.
    EXPECT_EQ(agent.Calls("shutdown").size(), 5);
    // The fake clock is expected at 3500: 1000 at the start plus five waits of 500.
    EXPECT_EQ(clock.now, 1000u + 5 * 500);
}

TEST_F(PjsipTest, ATakenPortIsNeverOffered)
{
    // This blocks the whole range Init chooses from, 257 ports, and with it the given port 6100,
    // so no attempt finds a port to hand to the component.
    for (int port = 6010; port <= 6266; ++port)
        net.takenPorts << port;
    EXPECT_EQ(phone.Init(6100, {}), 0);
    EXPECT_TRUE(agent.Calls("init").isEmpty());
    // A round that never reached the component's init still ends with a shutdown.
    EXPECT_EQ(agent.Calls("shutdown").size(), 5);
}

TEST_F(PjsipTest, NoSoundCardStopsAtTheFirstAttempt)
{
    // Result 3 comes back negated, which lets a caller tell it from the 0 of five used-up
    // attempts. Trying another port would not help here, so there is one init only.
    agent.initResults = {3};
    EXPECT_EQ(phone.Init(6100, {}), -3);
    EXPECT_EQ(agent.Calls("init").size(), 1);
    EXPECT_FALSE(phone.Initialized());
}

TEST_F(PjsipTest, AMissingLibraryFailsEveryAttempt)
{
    // The caller sees the same 0 as after five failed starts, but the component's init is never
    // called.
    agent.callable = false;
    EXPECT_EQ(phone.Init(6100, {}), 0);
    EXPECT_TRUE(agent.Calls("init").isEmpty());
}

// Call 4 goes through a whole call: CALLING gives the dial event, the first EARLY the early event,
// CONFIRMED the connected event, and the end with 200 the disconnected event. Call 5 ends with 486
// without having been confirmed and gives a failure with that code instead.
TEST_F(PjsipTest, CallStatesBecomeTheEvents)
{
    phone.Init(6100, {});
    phone.WinProc(SipRecord(2, 4, 1, "CALLING"));
    phone.WinProc(SipRecord(2, 4, 180, "EARLY"));
    phone.WinProc(SipRecord(2, 4, 183, "EARLY"));
    EXPECT_EQ(phone.CurrentCall(), 4);
    phone.WinProc(SipRecord(2, 4, 5, "CONFIRMED"));
    // Set by hand, so that the check after the next record shows the end of the call clearing it.
    hangupRequested = true;
    phone.WinProc(SipRecord(2, 4, 200, "DISCONNCTD"));
    EXPECT_FALSE(hangupRequested);
    EXPECT_EQ(phone.CurrentCall(), -1);
    phone.WinProc(SipRecord(2, 5, 486, "DISCONNCTD"));
    // A new call reports its EARLY state again: the suppression seen with call 4 does not carry
    // over to call 6.
    phone.WinProc(SipRecord(2, 6, 180, "EARLY"));
    EXPECT_EQ(events.seen, (QStringList{"dial call id is 4", "early 4", "connected 4", "disconnected 4", "fail 5 486",
                                        "early 6"}))
        << "two EARLY states of a call are reported once";
}

TEST_F(PjsipTest, OtherRecordsBecomeTheirEvents)
{
    phone.Init(6100, {});
    // Only the user part of the URI becomes the number: the display name 1001 and the host are
    // left out. The incoming call is the current one from here on.
    phone.WinProc(SipRecord(1, 7, 0, "\"1001\" <sip:13900000000@10.0.0.2>"));
    EXPECT_EQ(phone.CurrentCall(), 7);
    // The digit travels as its character code, and the event carries that code in decimal: '5' is
    // reported as 53.
    phone.WinProc(SipRecord(4, 7, '5', ""));
    phone.WinProc(SipRecord(6, 0, 0, "/tmp/a.wav"));
    phone.WinProc(SipRecord(7, 70001, 0, "Error making call > x"));
    // The account in the event is the record's last argument, 2, not its second one, 0.
    phone.WinProc(SipRecord(9, 0, 403, "Forbidden", 2));
    phone.WinProc(SipRecord(0, 1, 0, "Intialized!"));
    EXPECT_EQ(phone.CurrentCall(), -1);
    // These three kinds and the unknown 42 must pass without an event: the expected list ends with
    // the registration.
    phone.WinProc(SipRecord(3, 7, 1, ""));
    phone.WinProc(SipRecord(5, 0, 0, "sip:1@x"));
    phone.WinProc(SipRecord(8, 3, 0, "log"));
    phone.WinProc(SipRecord(42, 0, 0, "?"));
    EXPECT_EQ(events.seen, (QStringList{"ring 13900000000 7", "dtmf 7 53", "played /tmp/a.wav",
                                        "error Error making call > x", "reg 2 403 Forbidden"}));
}

TEST_F(PjsipTest, CallsGoToTheRegisteredServerAndEndTheCurrentCallFirst)
{
    phone.Init(6100, {});
    const int id = phone.Register("127.0.0.1:5070", "8001", "pw");
    EXPECT_EQ(id, 1);
    EXPECT_EQ(phone.TestRegister("10.0.0.9", "9", "x"), 2);
    EXPECT_TRUE(phone.MakeCall(id, "10086"));
    // Makes call 3 the current one, so the next MakeCall has a call to end first.
    phone.WinProc(SipRecord(2, 3, 180, "EARLY"));
    hangupRequested = true;
    EXPECT_TRUE(phone.MakeCall(id, "1@evil.example;x"));
    EXPECT_EQ(agent.Calls("call"), (QStringList{"call 1 sip:10086@127.0.0.1:5070",
                                                "call 1 sip:1%40evil.example%3Bx@127.0.0.1:5070"}))
        << "the test registration does not change the server, and a number cannot change the URI";
    // A single hang-up: the first MakeCall had no current call to end.
    EXPECT_EQ(agent.Calls("hangup"), QStringList{"hangup 1 3 0"});
    EXPECT_TRUE(hangupRequested) << "set by the hang-up of the running call";
    // A server over TLS: the calls take its scheme and parameters.
    const int secure = phone.Register("sips:10.0.0.2:5061;lr", "8001", "pw");
    // Call 3 is over before the next MakeCall, which therefore dials without a running call.
    phone.WinProc(SipRecord(2, 3, 487, "DISCONNCTD"));
    EXPECT_TRUE(phone.MakeCall(secure, "10086"));
    // The server string is split around the number: the scheme sips goes in front, and the host,
    // port and ;lr follow the @.
    EXPECT_EQ(agent.Calls("call").last(), "call 3 sips:10086@10.0.0.2:5061;lr");
    // An error code of the component must not pass for an account id, so Register turns it into
    // -1.
    agent.registerResult = 70004;
    EXPECT_EQ(phone.Register("x", "y", "z"), -1);
}

TEST_F(PjsipTest, LevelsUseTheTablesAndNeedNoStart)
{
    // Speaker levels outside the usual range are accepted: -5 ends up as -128 and 99 as 960.
    phone.SetSpkLevel(-5);
    phone.SetSpkLevel(99);
    phone.SetMicLevel(2);
    phone.SetMicLevel(7);
    EXPECT_EQ(agent.calls, (QStringList{"spk level -128", "spk level 960", "mic level 0", "mic level 512"}));
    // Microphone, speaker, recording and playback only once started.
    agent.calls.clear();
    phone.ConnectMic(true);
    phone.StartRecord("/tmp/r.wav");
    EXPECT_TRUE(agent.calls.isEmpty());
    phone.Init(6100, {});
    // Drops what Init itself recorded, so the list below holds just the three calls that follow.
    agent.calls.clear();
    phone.ConnectMic(true);
    phone.StartAllRecord("/tmp/r.wav");
    phone.ShutDown();
    EXPECT_EQ(agent.calls, (QStringList{"mic 1", "record all /tmp/r.wav", "shutdown"}));
}

} // namespace
