// Two clients of the voice box line: what one client's request causes while its
// handler still waits reaches that client when it reaches the other one, not with
// the reply.
#include "linefixture.h"

namespace {

class TwoClients : public LineTest {
protected:
    // The handler waits that these tests stand on (the hook waits of a hang-up,
    // the pause after a device that is not found) last half their length: long
    // enough to tell a notification held back to the reply from one sent at once.
    TwoClients() { pace = 0.5; }
    LinkClient observer;
};

TEST_F(TwoClients, TheClientThatHangsUpSeesTheLineReadyWhenTheOtherDoes)
{
    ReadyLine(kQuickAnswer);
    ASSERT_TRUE(observer.Connect(port));
    client.Request("makeCall", {{"to", "10086"}});
    ASSERT_GE(client.WaitForState(Conversation), 0);
    ASSERT_GE(observer.WaitForState(Conversation), 0);

    const int from = client.Received().size();
    const int observerFrom = observer.Received().size();
    const int id = client.Request("hangUp");
    ExpectNotifiedAtOnce(client, from, observer, observerFrom, ReplyTo(id));
    EXPECT_GE(client.WaitForState(Ready, from, 0), 0);
    EXPECT_GE(client.WaitFor([](const QJsonObject &m) { return m.value("route") == "onRecorded"; }, from, 0), 0);
}

TEST_F(TwoClients, TheClientThatChecksTheDeviceSeesDetectionStartWhenTheOtherDoes)
{
    // No box plugged in: detection reports Initializing, pauses after the box, tries
    // the softphone and reports the result (Initialized).
    StartService("plugged=0\n");
    ASSERT_TRUE(observer.Connect(port));
    const int from = client.Received().size();
    const int observerFrom = observer.Received().size();
    client.Request("checkDevice", {{"n", 0}});
    ExpectNotifiedAtOnce(client, from, observer, observerFrom, [](const QJsonObject &m) { return IsState(m, Initialized); });
}

} // namespace
