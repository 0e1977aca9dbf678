// The softphone line end to end on real peers nobody here wrote: the service
// registers at Kamailio (digest authentication), calls baresip registered at
// the same server, baresip answers and plays a tone, digits go both ways, and
// the service's recording of the call holds the tone.
#include "e2efixture.h"
#include "realpeers.h"

#include <wavfile.h>

using namespace softphone::test;

namespace {

constexpr double kToneHz = 800;

class RealPeers : public SoftphoneE2e {
protected:
    void SetUp() override
    {
        for (const char *program : {"kamailio", "baresip"})
            if (FindProgram(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (tools/install-deps.sh --test installs it)";
    }
    // The 200-ms blocks of the recording that hold the tone.
    static int ToneBlocks(const std::string &file)
    {
        wavfile::Audio audio;
        if (wavfile::read(file, audio) != wavfile::Error::None)
            return 0;
        const size_t block = size_t(audio.rate / 5);
        int blocks = 0;
        for (size_t at = 0; at + block <= audio.samples.size(); at += block) {
            const std::vector<int16_t> part(audio.samples.begin() + long(at), audio.samples.begin() + long(at + block));
            blocks += rms(part) > 500 && toneStrength(part, audio.rate, kToneHz) > 0.6 &&
                      toneStrength(part, audio.rate, 1.5 * kToneHz) < 0.05;
        }
        return blocks;
    }
    // The file of a recording notification (url64: the file URL in Base64).
    static std::string RecordedFile(const QJsonObject &message)
    {
        const QString url = QString::fromUtf8(
            QByteArray::fromBase64(message.value("body").toObject().value("url64").toString().toUtf8()));
        return url.mid(QString("file://").size()).toStdString();
    }
    QString Body(int at, const QString &key) { return client.Received()[at].value("body").toObject().value(key).toString(); }
    // Kamailio on fresh loopback ports for each transport `wanted` names (any
    // port other than 0). A port found free may be taken by another test before
    // the server binds it: it then tries again on new ones. Null if it never starts.
    static std::unique_ptr<Kamailio> StartKamailio(const KamailioPorts &wanted, KamailioPorts &ports,
                                                   const std::map<std::string, std::string> &credentials,
                                                   const TestCertificate *certificate = nullptr)
    {
        constexpr int kAttempts = 3;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            ports = {.udp = wanted.udp ? freeUdpPort() : 0,
                     .tcp = wanted.tcp ? FreeUdpAndTcpPort() : 0,
                     .tls = wanted.tls ? FreeUdpAndTcpPort() : 0};
            auto server = std::make_unique<Kamailio>(ports, credentials, certificate);
            if (server->Started())
                return server;
        }
        return nullptr;
    }
    // Kamailio on a fresh loopback UDP port, as above.
    static std::unique_ptr<Kamailio> StartKamailio(int &udpPort, const std::map<std::string, std::string> &credentials)
    {
        KamailioPorts ports;
        auto server = StartKamailio({.udp = 1}, ports, credentials);
        udpPort = ports.udp;
        return server;
    }
    // The service registered as 1001 at the server; Ready.
    void RegisterService(int serverPort, const Kamailio &server)
    {
        Configure(serverPort, "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=pw1001\r\n");
        Start();
        ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString() << server.Log();
    }
    // A caller at the server calls the service; the client answers and the far
    // end hangs up later. Checks the ringing number and the recording's name.
    int AnswerCallFrom(Baresip &caller, const std::string &number)
    {
        const int from = client.Received().size();
        caller.Dial("1001");
        const int ringing = client.WaitForState(6, from, 20000);
        if (ringing < 0)
            return -1;
        EXPECT_EQ(Text(ringing), StateText(6, number));
        client.Request("offHook");
        return client.WaitForState(8, ringing, 20000);
    }
};

TEST_F(RealPeers, CallsBaresipThroughKamailioAndRecordsItsTone)
{
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}, {"2002", "pw2002"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Baresip farEnd(FreeUdpAndTcpPort(), "2002", "pw2002", serverPort, kToneHz);
    ASSERT_TRUE(farEnd.WaitForOutput("registered successfully")) << farEnd.Output() << server.Log();

    Configure(serverPort, "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=pw1001\r\n");
    Start();
    const QJsonObject ready = WaitDeviceReady();
    EXPECT_TRUE(ready.value("success").toBool()) << service.Log().toStdString() << server.Log();
    ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString() << server.Log();

    // The far end answers at once through the server.
    const int from = client.Received().size();
    const int calling = Call("2002");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    EXPECT_EQ(Number(calling), "2002");
    const int talking = client.WaitForState(8, calling);
    ASSERT_GE(talking, 0) << service.Log().toStdString() << farEnd.Output() << server.Log();
    const int recording = WaitForRoute("onStartRecord", from);
    ASSERT_GE(recording, 0) << service.Log().toStdString();
    const std::string file = RecordedFile(client.Received()[recording]);

    // Digits both ways: ours reach baresip, baresip's reach the client.
    client.Request("sendDTMF", {{"dtmf", "7"}});
    EXPECT_TRUE(farEnd.WaitForOutput("received event: '7'")) << farEnd.Output();
    farEnd.Command("/sndcode 3");
    const int digit = WaitForRoute("onDTMF", talking);
    ASSERT_GE(digit, 0) << service.Log().toStdString() << farEnd.Output();
    EXPECT_EQ(Body(digit, "dtmf"), "3");

    // The far end's tone reaches the recording (its file source starts once loaded).
    EXPECT_TRUE(WaitUntil([&] { return ToneBlocks(file) >= 10; }, 20000)) << file;
    farEnd.Command("/hangup");
    const int idle = client.WaitForState(2, talking);
    ASSERT_GE(idle, 0) << service.Log().toStdString() << farEnd.Output();
    EXPECT_TRUE(service.WaitForLog("通话已断开"));
    const int recorded = WaitForRoute("onRecorded", talking);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_EQ(RecordedFile(client.Received()[recorded]), file);

    // The finished file holds the tone for the two seconds seen, or more.
    EXPECT_GE(ToneBlocks(file), 10) << file;
    // The far end's BYE reached the service through a registrar that hands out
    // GRUUs: the call ended normally, not by the no-RTP time-out.
    EXPECT_TRUE(service.Log().contains("Disconnect Reason\t200")) << service.Log().toStdString();
    EXPECT_FALSE(service.Log().contains("Disconnect Reason\t503"));
}

// The far end has not answered yet (baresip stopped; the server has said
// "100 Trying") when the agent hangs up: the call is cancelled (the server
// gets CANCEL), the line is Ready, and when the far end answers late the call
// is not taken up: nothing is recorded, no conversation.
TEST_F(RealPeers, AHangUpBeforeTheFarEndAnswersCancelsTheCall)
{
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}, {"2002", "pw2002"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Baresip farEnd(FreeUdpAndTcpPort(), "2002", "pw2002", serverPort, kToneHz);
    ASSERT_TRUE(farEnd.WaitForOutput("registered successfully")) << farEnd.Output() << server.Log();
    RegisterService(serverPort, server);
    farEnd.Pause(true);

    const int from = client.Received().size();
    const int calling = Call("2002");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    // The server relays the call (after its digest challenge) to the silent far end.
    ASSERT_TRUE(WaitUntil([&] { return QString::fromStdString(server.Log()).count("request INVITE sip:2002@") == 2; }, 15000))
        << server.Log();
    client.Request("hangUp");
    const int idle = client.WaitForState(2, calling);
    ASSERT_GE(idle, 0) << service.Log().toStdString() << server.Log();
    EXPECT_TRUE(WaitUntil([&] { return server.Log().find("request CANCEL sip:2002@") != std::string::npos; }, 15000))
        << server.Log();
    EXPECT_TRUE(service.WaitForLog("Disconnect Reason\t487")) << service.Log().toStdString();
    EXPECT_EQ(Text(calling), StateText(5, "2002"));

    // The far end wakes up and takes the INVITE and the CANCEL in the order it
    // gets to them: its call is closed either way. An answer it made before it
    // read the CANCEL is hung up at once (BYE through the server).
    farEnd.Pause(false);
    EXPECT_TRUE(farEnd.WaitForOutput("session closed")) << farEnd.Output();
    if (farEnd.Output().find("Call established") != std::string::npos) {
        EXPECT_TRUE(WaitUntil([&] { return server.Log().find("request BYE sip:2002") != std::string::npos; }, 15000))
            << server.Log();
    }
    EXPECT_EQ(RoutesUntilNow(from), (QStringList{"onCallStateChange", "onMessage", "onCallStateChange"}));
    EXPECT_FALSE(client.States().contains(8));
}

struct Caller {
    const char *name;
    const char *user;
    const char *display;
    const char *number; // as the client is told; empty: rejected unseen
};

void PrintTo(const Caller &c, std::ostream *out)
{
    *out << c.name;
}

class Callers : public RealPeers, public testing::WithParamInterface<Caller> {};

// Callers as baresip presents them through the server: a caller number rings
// the client with the number alone (no "sip:"), the recording is named after
// it; a number too short to be a caller is rejected without a word to the
// client, its end included.
TEST_P(Callers, RingWithTheirNumberOrAreRejectedUnseen)
{
    const Caller &c = GetParam();
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}, {c.user, "pwcaller"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Baresip caller(FreeUdpAndTcpPort(), c.user, "pwcaller", serverPort, kToneHz, c.display);
    ASSERT_TRUE(caller.WaitForOutput("registered successfully")) << caller.Output() << server.Log();
    RegisterService(serverPort, server);
    const int from = client.Received().size();

    if (!*c.number) {
        caller.Dial("1001");
        EXPECT_TRUE(service.WaitForLog(QString("自动拒绝来电，号码:") + c.user)) << service.Log().toStdString();
        EXPECT_TRUE(caller.WaitForOutput("603")) << caller.Output();
        EXPECT_TRUE(service.WaitForLog("自动拒绝的来电已结束，代码:603")) << service.Log().toStdString();
        EXPECT_EQ(RoutesUntilNow(from), QStringList{});
        return;
    }
    const int talking = AnswerCallFrom(caller, c.number);
    ASSERT_GE(talking, 0) << service.Log().toStdString() << caller.Output() << server.Log();
    const int recording = WaitForRoute("onStartRecord", from);
    ASSERT_GE(recording, 0) << service.Log().toStdString();
    const std::string file = RecordedFile(client.Received()[recording]);
    EXPECT_TRUE(QString::fromStdString(file).endsWith(QString("-") + c.number + ".wav")) << file;
    EXPECT_EQ(Body(recording, "to"), c.number);
    EXPECT_TRUE(WaitUntil([&] { return ToneBlocks(file) >= 5; }, 20000)) << file;
    caller.Command("/hangup");
    const int idle = client.WaitForState(2, talking);
    ASSERT_GE(idle, 0) << service.Log().toStdString() << caller.Output();
    EXPECT_EQ(Text(idle), StateText(2, ""));
    const int recorded = WaitForRoute("onRecorded", talking);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_EQ(RecordedFile(client.Received()[recorded]), file);
    EXPECT_GE(ToneBlocks(file), 5) << file;
    EXPECT_EQ(RoutesUntilNow(from).count("onCallFailed"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RealPeers, Callers,
    testing::Values(Caller{"WithoutDisplayName", "13700000003", "", "13700000003"},
                    Caller{"WithDisplayName", "13700000004", "Sales Desk", "13700000004"},
                    Caller{"FourDigits", "3001", "", ""}),
    [](const testing::TestParamInfo<Caller> &info) { return std::string(info.param.name); });

// One line, one call: a second caller while a call is up hears 486 Busy Here,
// the client hears nothing of it, and the first call goes on.
TEST_F(RealPeers, ASecondCallerDuringACallHearsBusy)
{
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}, {"13700000003", "pw3"}, {"13700000005", "pw5"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Baresip first(FreeUdpAndTcpPort(), "13700000003", "pw3", serverPort, kToneHz);
    Baresip second(FreeUdpAndTcpPort(), "13700000005", "pw5", serverPort, kToneHz);
    ASSERT_TRUE(first.WaitForOutput("registered successfully")) << first.Output() << server.Log();
    ASSERT_TRUE(second.WaitForOutput("registered successfully")) << second.Output() << server.Log();
    RegisterService(serverPort, server);

    const int before = client.Received().size();
    const int talking = AnswerCallFrom(first, "13700000003");
    ASSERT_GE(talking, 0) << service.Log().toStdString() << first.Output() << server.Log();
    const int recording = WaitForRoute("onStartRecord", before);
    ASSERT_GE(recording, 0) << service.Log().toStdString();
    const int during = client.Received().size();
    second.Dial("1001");
    EXPECT_TRUE(second.WaitForOutput("486")) << second.Output() << server.Log();
    EXPECT_TRUE(service.WaitForLog("Busy Here to a second call while a call is up, from <sip:13700000005@"))
        << service.Log().toStdString();
    EXPECT_EQ(RoutesUntilNow(during), QStringList{});
    EXPECT_EQ(service.Log().count("Busy Here to a second call"), 1);

    first.Command("/hangup");
    const int idle = client.WaitForState(2, during);
    ASSERT_GE(idle, 0) << service.Log().toStdString() << first.Output();
    EXPECT_EQ(Text(idle), StateText(2, ""));
    const int recorded = WaitForRoute("onRecorded", during);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_EQ(RecordedFile(client.Received()[recorded]), RecordedFile(client.Received()[recording]));
    EXPECT_EQ(client.States().count(6), 1) << "the second caller never rang at the client";
}

// A test login the server refuses (Kamailio: 401 again) is that account's
// failure; the main line stays up.
TEST_F(RealPeers, ARefusedTestLoginLeavesTheMainLineUp)
{
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}, {"9001", "pw9001"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    RegisterService(serverPort, server);
    const int from = client.Received().size();
    client.Request("sipLogin", {{"sipUrl", "127.0.0.1:" + QString::number(serverPort)}, {"userName", "9001"},
                                {"password", "wrong"}});
    const int result = WaitForRoute("onSipLoginResult", from);
    ASSERT_GE(result, 0) << service.Log().toStdString() << server.Log();
    EXPECT_EQ(Text(result), R"({"type":4,"route":"onSipLoginResult", "code":200, "body":{"accId":2,"success":false}})");
    EXPECT_TRUE(service.WaitForLog("pjsip测试帐户{2}登录失败，代码:401")) << service.Log().toStdString();
    EXPECT_EQ(RoutesUntilNow(from), QStringList{"onSipLoginResult"});
    EXPECT_FALSE(service.Log().contains("其他sip注册登录异常"));
    EXPECT_EQ(client.States().last(), 2);
}

TEST_F(RealPeers, AWrongPasswordIsRefusedByTheServer)
{
    int serverPort = 0;
    const auto started = StartKamailio(serverPort, {{"1001", "pw1001"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Configure(serverPort, "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=wrong\r\n");
    Start();
    ASSERT_GE(client.WaitForState(1, 0, 20000), 0) << service.Log().toStdString() << server.Log();
    EXPECT_FALSE(client.States().contains(2));
    EXPECT_TRUE(service.WaitForLog("其他sip注册登录异常, 代码:401")) << service.Log().toStdString();
}


// The server over TCP or TLS, named by the transport setting or by the sips:
// scheme; TLS checks the server's certificate against the CA file. The
// account's address keeps the server's port.
struct TransportCase {
    const char *name;
    const char *server;   // {tcp} and {tls}: the server's ports
    const char *settings; // {ca}: the test authority's file
    const char *scheme;   // of the account's address and the calls
    const char *uriParameters; // of the calls' URIs
    const char *protocol; // how the server saw our requests arrive
    bool farEndHangsUp;   // a far end on UDP cannot end a sips: call
};

class RealPeersTransport : public RealPeers, public testing::WithParamInterface<TransportCase> {
protected:
    static void ExpectLogged(const std::string &log, const std::string &line)
    {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    static QByteArray Fill(QByteArray text, const KamailioPorts &ports, const TestCertificate &certificate)
    {
        return text.replace("{tcp}", QByteArray::number(ports.tcp))
            .replace("{tls}", QByteArray::number(ports.tls))
            .replace("{ca}", QByteArray::fromStdString(certificate.CaFile()));
    }
};

TEST_P(RealPeersTransport, RegistersAndCallsBaresipThroughTheServer)
{
    const TransportCase &c = GetParam();
    const TestCertificate certificate;
    ASSERT_TRUE(certificate.Made());
    KamailioPorts ports;
    const auto started = StartKamailio({.udp = 1, .tcp = 1, .tls = 1}, ports, {{"1001", "pw1001"}, {"2002", "pw2002"}},
                                       &certificate);
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    Baresip farEnd(FreeUdpAndTcpPort(), "2002", "pw2002", ports.udp, kToneHz);
    ASSERT_TRUE(farEnd.WaitForOutput("registered successfully")) << farEnd.Output() << server.Log();

    const QByteArray serverText = Fill(c.server, ports, certificate);
    ConfigureServer(serverText, "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=pw1001\r\n" +
                                    Fill(c.settings, ports, certificate));
    Start();
    ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString() << server.Log();
    const std::string port = std::to_string(std::string(c.protocol) == "tcp" ? ports.tcp : ports.tls);
    const std::string account = std::string(c.scheme) + ":1001@127.0.0.1:" + port;
    const std::string over = std::string(" over ") + c.protocol + "\n";
    ExpectLogged(server.Log(), "request REGISTER " + std::string(c.scheme) + ":127.0.0.1:" + port +
                                                 " from " + account + over);

    const int calling = Call("2002");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    const int talking = client.WaitForState(8, calling);
    ASSERT_GE(talking, 0) << service.Log().toStdString() << farEnd.Output() << server.Log();
    ExpectLogged(server.Log(), "request INVITE " + std::string(c.scheme) + ":2002@127.0.0.1:" + port +
                                                 c.uriParameters + " from " + account + over);
    if (c.farEndHangsUp) {
        // The far end's BYE comes back through the server on our transport.
        farEnd.Command("/hangup");
    } else {
        client.Request("hangUp");
        EXPECT_TRUE(farEnd.WaitForOutput("session closed")) << farEnd.Output();
    }
    ASSERT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString() << farEnd.Output() << server.Log();
    EXPECT_NE(server.Log().find("request BYE"), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Transports, RealPeersTransport,
    testing::Values(
        TransportCase{"TcpSetting", "127.0.0.1:{tcp}", "sipTransport=tcp\r\n", "sip", ";transport=tcp", "tcp", true},
        TransportCase{"TlsSetting", "127.0.0.1:{tls}", "sipTransport=tls\r\nsipCaFile={ca}\r\n", "sip", ";transport=tls", "tls", true},
        TransportCase{"SipsScheme", "sips:127.0.0.1:{tls}", "sipCaFile={ca}\r\n", "sips", "", "tls", false}),
    [](const auto &info) { return std::string(info.param.name); });

// Without the authority that signed it the server's certificate is refused:
// no registration, the line is not ready.
TEST_F(RealPeers, AnUntrustedTlsServerIsRefused)
{
    const TestCertificate certificate;
    ASSERT_TRUE(certificate.Made());
    KamailioPorts ports;
    const auto started = StartKamailio({.udp = 1, .tls = 1}, ports, {{"1001", "pw1001"}}, &certificate);
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    ConfigureServer("127.0.0.1:" + QByteArray::number(ports.tls),
                    "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=pw1001\r\nsipTransport=tls\r\n");
    Start();
    EXPECT_TRUE(service.WaitForLog("register state:\t408")) << service.Log().toStdString();
    EXPECT_NE(server.Log().find("alert unknown ca"), std::string::npos) << server.Log();
    EXPECT_EQ(server.Log().find("request REGISTER"), std::string::npos) << server.Log();
    EXPECT_FALSE(client.States().contains(2));
}


// SRTP with a far end that speaks only SRTP (SDES keys, RTP/AVP refused):
// a call out with SRTP required, and calls in with its keys whatever the
// setting; both directions' audio gets through (the recording holds the far
// end's tone).
struct SrtpPeerCase {
    const char *name;
    const char *setting;
    bool weCall;
};

class RealPeersSrtp : public RealPeers, public testing::WithParamInterface<SrtpPeerCase> {};

TEST_P(RealPeersSrtp, TalksWithAnSrtpOnlyFarEnd)
{
    const SrtpPeerCase &c = GetParam();
    KamailioPorts ports;
    const auto started = StartKamailio({.udp = 1}, ports, {{"1001", "pw1001"}, {"13700000005", "pwfar"}});
    ASSERT_TRUE(started);
    const Kamailio &server = *started;
    const int serverPort = ports.udp;
    Baresip farEnd(FreeUdpAndTcpPort(), "13700000005", "pwfar", serverPort, kToneHz, {}, "srtp-mand");
    ASSERT_TRUE(farEnd.WaitForOutput("registered successfully")) << farEnd.Output() << server.Log();
    Configure(serverPort, "localSipMode=False\r\nsoftPhoneUserName=1001\r\nsoftPhonePassword=pw1001\r\nsipSrtp=" +
                              QByteArray(c.setting) + "\r\n");
    Start();
    ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString() << server.Log();

    const int from = client.Received().size();
    int talking = -1;
    if (c.weCall) {
        ASSERT_GE(Call("13700000005"), 0) << service.Log().toStdString();
        talking = client.WaitForState(8, from);
    } else {
        talking = AnswerCallFrom(farEnd, "13700000005");
    }
    ASSERT_GE(talking, 0) << service.Log().toStdString() << farEnd.Output() << server.Log();
    EXPECT_TRUE(farEnd.WaitForOutput("SRTP is Enabled")) << farEnd.Output();
    const int recording = WaitForRoute("onStartRecord", from);
    ASSERT_GE(recording, 0) << service.Log().toStdString();
    const std::string file = RecordedFile(client.Received()[recording]);
    EXPECT_TRUE(WaitUntil([&] { return ToneBlocks(file) >= 5; }, 20000)) << file << farEnd.Output();
    farEnd.Command("/hangup");
    EXPECT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString() << farEnd.Output();
}

INSTANTIATE_TEST_SUITE_P(RealPeers, RealPeersSrtp,
                         testing::Values(SrtpPeerCase{"RequiredOut", "require", true},
                                         SrtpPeerCase{"IncomingWithSrtpOff", "off", false},
                                         SrtpPeerCase{"IncomingWithSrtpRequired", "require", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
