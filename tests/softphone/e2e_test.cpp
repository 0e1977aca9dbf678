// The softphone line end to end: the service as a process on the SIP component,
// driven through its link like a client, against sipp on loopback as the SIP
// server and far end.
#include "e2efixture.h"

#include <QJsonArray>

using namespace softphone::test;

namespace {

TEST_F(SoftphoneE2e, RegistersCallsTalksAndReturnsToReady)
{
    const int server = freeUdpPort();
    RtpPeer rtp;
    Sipp sipp(Server("200", "OK"), server, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "600", "-m", "3"});
    Configure(server);
    Start();
    const QJsonObject ready = WaitDeviceReady();
    EXPECT_TRUE(ready.value("success").toBool()) << service.Log().toStdString();
    ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString();

    // sipagent0.ini keeps the port of the start and the local address. The address
    // is written once the registration went out, and its answer may be handled first.
    QByteArray iniText;
    EXPECT_TRUE(WaitUntil([&] {
        QFile ini(service.ProgramFolder() + "config/sipagent0.ini");
        iniText = ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
        return iniText.contains("Ip=");
    }, 10000)) << iniText.toStdString();
    EXPECT_TRUE(iniText.contains("Port=")) << iniText.toStdString();
    EXPECT_FALSE(iniText.endsWith("\r\n"));

    const int calling = Call("100-86");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    EXPECT_EQ(Number(calling), "10086");
    const int talking = client.WaitForState(8, calling);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    EXPECT_EQ(Number(talking), "10086");

    // DTMF both ways: the server's two kinds of INFO arrive as digits; ours goes out as RFC 2833.
    // The far end's digits may be told before the talking state: the service pumps its
    // events while the call's recording starts, before it enters the state, and a
    // loaded machine lets the digits arrive by then.
    client.Request("sendDTMF", {{"dtmf", "1"}});
    const int first = WaitForRoute("onDTMF", calling);
    ASSERT_GE(first, 0) << service.Log().toStdString() << sipp.log();
    const int second = WaitForRoute("onDTMF", first + 1);
    ASSERT_GE(second, 0) << service.Log().toStdString() << sipp.log();
    EXPECT_EQ(client.Received()[first].value("body").toObject().value("dtmf").toString(), "5");
    EXPECT_EQ(client.Received()[second].value("body").toObject().value("dtmf").toString(), "9");
    EXPECT_TRUE(WaitUntil([&] { return rtp.receivedDigits().find('1') != std::string::npos; }, 10000));

    // The server hangs up: Ready.
    EXPECT_GE(client.WaitForState(2, talking, 20000), 0) << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog("通话已断开"));
}

TEST_F(SoftphoneE2e, ARefusedRegistrationKeepsTheLineDown)
{
    const int server = freeUdpPort();
    Sipp sipp(Server("403", "Forbidden"), server, {"-key", "rtp_port", "40000", "-m", "3"});
    Configure(server);
    Start();
    ASSERT_GE(client.WaitForState(1, 0, 20000), 0) << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog("pjsip帐户{1}登录失败，用户名或密码可能有误"));
    EXPECT_TRUE(service.WaitForLog("sip帐户登录失败！"));
    EXPECT_FALSE(service.Log().contains("pw\t")) << "the password is never logged";
    // A test account's login reports its own result and leaves the line down.
    const int from = client.Received().size();
    client.Request("sipLogin", {{"sipUrl", "127.0.0.1:" + QString::number(server)}, {"userName", "9001"}, {"password", "x"}});
    const int result = WaitForRoute("onSipLoginResult", from);
    ASSERT_GE(result, 0) << service.Log().toStdString();
    EXPECT_FALSE(client.Received()[result].value("body").toObject().value("success").toBool());
    EXPECT_EQ(client.States().last(), 1);
}

TEST_F(SoftphoneE2e, IncomingCallRingsIsAnsweredAndEndsByTheFarEnd)
{
    int sipPort = 0;
    GatewayLine(sipPort);
    ASSERT_GT(sipPort, 0);

    const int from = client.Received().size();
    Sipp caller((QString(SIPAGENT_SCENARIOS) + "/uac_call.xml").toStdString(), 0,
                {"127.0.0.1:" + std::to_string(sipPort), "-s", "8001", "-key", "rtp_port", "40002", "-d", "300"});
    const int ringing = client.WaitForState(6, from);
    ASSERT_GE(ringing, 0) << service.Log().toStdString();
    EXPECT_EQ(Number(ringing), "13900000000");
    client.Request("offHook", {});
    const int talking = client.WaitForState(8, ringing);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    EXPECT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString();
    EXPECT_EQ(caller.wait(std::chrono::seconds(10)), 0) << caller.log();
}

} // namespace
