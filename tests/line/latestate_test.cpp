// A client that connects while the line stands in a state (the client was killed
// mid-call and started again, say) asks for the state with getCallState: the
// state notification comes to it alone, then the reply.
#include "linefixture.h"

namespace {

using LateClient = LineTest;

struct Asked {
    QList<QJsonObject> before; // what came before the reply, after the handshake
    QString firstText;         // the first of them as it came on the link
    bool replied = false;
};

// A new client connects and asks.
Asked AskAsANewClient(int port)
{
    Asked asked;
    LinkClient late;
    if (!late.Connect(port))
        return asked;
    const int from = late.Received().size();
    const int id = late.Request("getCallState");
    const int reply = late.WaitFor(ReplyTo(id), from);
    asked.replied = reply >= 0 && late.Received()[reply].value("code").toInt() == 200;
    for (int i = from; i < reply; ++i)
        asked.before << late.Received()[i];
    asked.firstText = late.ReceivedText(from);
    return asked;
}

TEST_F(LateClient, LearnsTheStateTheLineStandsIn)
{
    // The far end answers when told; rings come seldom enough to keep a call ringing.
    StartService("answerMs=600000\nringIntervalMs=600000\n");
    struct Step {
        const char *name;
        std::function<void()> reach; // brings the line into the state
        int state;
        QString number;
        QString text; // the notification's text, when the case is about its bytes
    };
    int at = 0;
    const Step steps[] = {
        {"before checkDevice", [] {}, Initializing, {}, R"({"type":4,"route":"onCallStateChange", "code":200, "body":{"state":0}})"},
        {"ready", [&] { ASSERT_TRUE(CheckDevice(2).value("success").toBool()); ASSERT_GE(at = client.WaitForState(Ready), 0); },
         Ready, "", R"({"type":4,"route":"onCallStateChange", "code":200, "body":{"state":2, "number":""}})"},
        {"ringing", [&] { ASSERT_EQ(box.Command("ring 13900001111"), "ok"); ASSERT_GE(at = client.WaitForState(Ring, at), 0); },
         Ring, "13900001111", {}},
        {"calling", [&] {
             ASSERT_EQ(box.Command("stopring"), "ok"); // a missed call
             ASSERT_GE(at = client.WaitForState(Ready, at), 0);
             client.Request("makeCall", {{"to", "13800138000"}});
             ASSERT_GE(at = client.WaitForState(Calling, at), 0);
         },
         Calling, "13800138000", {}},
        {"in a call", [&] { ASSERT_EQ(box.Command("answer"), "ok"); ASSERT_GE(at = client.WaitForState(Conversation, at), 0); },
         Conversation, "13800138000", {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.reach();
        if (HasFatalFailure())
            return;
        const int othersFrom = client.Received().size();
        const Asked asked = AskAsANewClient(port);
        ASSERT_TRUE(asked.replied);
        ASSERT_EQ(asked.before.size(), 1) << "one notification, then the reply";
        const QJsonObject body = asked.before[0].value("body").toObject();
        EXPECT_EQ(asked.before[0].value("route").toString(), "onCallStateChange");
        EXPECT_EQ(body.value("state").toInt(-1), step.state);
        if (step.state != Initializing)
            EXPECT_EQ(body.value("number").toString(), step.number);
        if (!step.text.isEmpty())
            EXPECT_EQ(asked.firstText, step.text) << "the bytes of the state change's own notification";
        Settle(100);
        for (int i = othersFrom; i < client.Received().size(); ++i)
            EXPECT_NE(client.Received()[i].value("route").toString(), "onCallStateChange") << "sent to the requester only";
    }
}

} // namespace
