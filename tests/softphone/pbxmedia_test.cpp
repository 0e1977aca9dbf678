// The softphone's media settings end to end through the link against sipp:
// codecs it cannot take, what its offers carry for each SRTP setting, STUN
// (against coturn) and ICE.
#include "e2efixture.h"
#include "realpeers.h"

#include <algorithm>
#include <optional>
#include <vector>

using namespace softphone::test;

namespace {

class PbxMedia : public SoftphoneE2e {
protected:
    int Reason(int at) { return client.Received()[at].value("body").toObject().value("reason").toInt(); }
    // A free port none of the test's other peers got: a port is free until its
    // peer binds it, so two choices in a row may be the same.
    int ChosenPort()
    {
        int port = freeUdpPort();
        while (std::find(chosen.begin(), chosen.end(), port) != chosen.end())
            port = freeUdpPort();
        chosen.push_back(port);
        return port;
    }
    // sipp is given no media port: it takes the first free one from 6000 up, where
    // a port chosen beforehand may be taken by another process before sipp binds it.
    std::vector<int> chosen;
    // The first INVITE the server received, from its message trace.
    static std::string FirstInvite(const std::string &log)
    {
        const size_t at = log.find("INVITE sip:");
        const size_t end = at == std::string::npos ? at : log.find("-----", at);
        return at == std::string::npos ? std::string() : log.substr(at, end - at);
    }
};

struct CodecOffer {
    const char *name;
    const char *payloadType;
    const char *codec; // rtpmap name at 8 kHz
};

class OfferWithoutOurCodecs : public PbxMedia, public testing::WithParamInterface<CodecOffer> {};

// An incoming call offering none of our codecs (PCMU, PCMA; G.722 only at the
// 16-kHz clock) is refused with 488 at once, and the client is told so; it
// never rang, and the line takes the next call.
TEST_P(OfferWithoutOurCodecs, IsRefusedWith488AndTheClientIsTold)
{
    int sipPort = 0;
    GatewayLine(sipPort);
    ASSERT_GT(sipPort, 0);
    const int from = client.Received().size();
    Sipp caller(Scenario("uac_codec_offer.xml", {{"PT", GetParam().payloadType}, {"CODEC", GetParam().codec}}),
                ChosenPort(), {"127.0.0.1:" + std::to_string(sipPort), "-s", "8001"});
    EXPECT_EQ(caller.wait(std::chrono::seconds(15)), 0) << caller.log();
    const int failed = WaitForRoute("onCallFailed", from);
    ASSERT_GE(failed, 0) << service.Log().toStdString();
    EXPECT_EQ(Reason(failed), 488);
    EXPECT_LT(client.WaitForState(6, from, 0), 0) << "no caller number for a call that never rang";
    // The line stayed ready: the next caller, with PCMU, rings.
    Sipp next((QString(SIPAGENT_SCENARIOS) + "/uac_call.xml").toStdString(), ChosenPort(),
              {"127.0.0.1:" + std::to_string(sipPort), "-s", "8001", "-key", "rtp_port", "40002", "-d", "300"});
    const int ringing = client.WaitForState(6, failed);
    ASSERT_GE(ringing, 0) << service.Log().toStdString();
    EXPECT_EQ(Number(ringing), "13900000000");
}

INSTANTIATE_TEST_SUITE_P(Codecs, OfferWithoutOurCodecs,
                         testing::Values(CodecOffer{"G729", "18", "G729"}, CodecOffer{"GSM", "3", "GSM"},
                                         CodecOffer{"G722AtTheNarrowClock", "9", "G722"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SrtpCase {
    const char *name;
    const char *setting;
    const char *profile; // of the offer's audio line
    const char *keys;    // the offer's first SDES key line, empty: no key at all
    bool connects;       // with a far end that answers plain RTP
};

class SrtpSetting : public PbxMedia, public testing::WithParamInterface<SrtpCase> {};

// Outgoing calls offer what the setting asks: plain RTP; RTP/AVP with SRTP and
// its SDES keys as a potential configuration (capability negotiation), which a
// plain answer leaves out; or SRTP only (RTP/SAVP): a required SRTP call that
// the far end answers without it fails (488) and never talks.
TEST_P(SrtpSetting, ShapesTheOfferAndTheCall)
{
    const SrtpCase &c = GetParam();
    const int server = ChosenPort();
    RtpPeer rtp;
    Sipp sipp(Server("200", "OK"), server, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "300", "-m", "3", "-trace_msg"});
    Configure(server, "localSipMode=False\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\nsipSrtp=" +
                          QByteArray(c.setting) + "\r\n");
    Start();
    ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString() << sipp.log();
    const int calling = Call("10086");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    if (c.connects) {
        const int talking = client.WaitForState(8, calling);
        ASSERT_GE(talking, 0) << service.Log().toStdString();
        EXPECT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString();
    } else {
        const int failed = WaitForRoute("onCallFailed", calling);
        ASSERT_GE(failed, 0) << service.Log().toStdString() << sipp.log();
        EXPECT_EQ(Reason(failed), 488);
        EXPECT_LT(client.WaitForState(8, calling, 0), 0);
        EXPECT_GE(client.WaitForState(2, failed), 0) << service.Log().toStdString();
    }
    // sipp writes its trace as it goes, not necessarily at once.
    std::string invite;
    EXPECT_TRUE(WaitUntil([&] { return !(invite = FirstInvite(sipp.log())).empty(); }, 10000)) << sipp.log();
    EXPECT_NE(invite.find(std::string(" ") + c.profile + " "), std::string::npos) << invite;
    if (*c.keys) {
        EXPECT_NE(invite.find(c.keys), std::string::npos) << invite;
    } else {
        EXPECT_EQ(invite.find("crypto:"), std::string::npos) << invite;
    }
}

INSTANTIATE_TEST_SUITE_P(Offers, SrtpSetting,
                         testing::Values(SrtpCase{"Off", "off", "RTP/AVP", "", true},
                                         SrtpCase{"Offer", "offer", "RTP/AVP", "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:", true},
                                         SrtpCase{"Require", "require", "RTP/SAVP", "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:", false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NatCase {
    const char *name;
    bool ice;
    bool stun;
};

class NatSettings : public PbxMedia, public testing::WithParamInterface<NatCase> {};

// useICE puts ICE candidates into the offer; with a STUN server setting the
// component asks that server (coturn here) for the address the far end sees
// while it gathers them. A far end without ICE (sipp) still talks.
TEST_P(NatSettings, ShapeTheOfferAndAskTheStunServer)
{
    const NatCase &c = GetParam();
    if (c.stun && FindProgram("turnserver").isEmpty())
        GTEST_SKIP() << "coturn is not installed (tools/install-deps.sh --test installs it)";
    // coturn listens on TCP at its port as well.
    const int stunPort = FreeUdpAndTcpPort();
    chosen.push_back(stunPort);
    std::optional<StunServer> stun;
    if (c.stun) {
        stun.emplace(stunPort);
        ASSERT_TRUE(stun->Started()) << stun->Log();
    }
    const int server = ChosenPort();
    RtpPeer rtp;
    Sipp sipp(Server("200", "OK"), server, {"-key", "rtp_port", std::to_string(rtp.port()), "-d", "300", "-m", "3", "-trace_msg"});
    QByteArray settings = "localSipMode=False\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\nuseICE=" +
                          QByteArray(c.ice ? "True" : "False") + "\r\n";
    if (c.stun)
        settings += "sipStunServer=127.0.0.1:" + QByteArray::number(stunPort) + "\r\n";
    Configure(server, settings);
    Start();
    ASSERT_GE(client.WaitForState(2), 0) << service.Log().toStdString() << sipp.log();
    const int calling = Call("10086");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    const int talking = client.WaitForState(8, calling);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    EXPECT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString();
    std::string invite;
    EXPECT_TRUE(WaitUntil([&] { return !(invite = FirstInvite(sipp.log())).empty(); }, 10000)) << sipp.log();
    EXPECT_EQ(invite.find("a=ice-ufrag:") != std::string::npos, c.ice) << invite;
    EXPECT_EQ(invite.find("a=candidate:") != std::string::npos, c.ice) << invite;
    if (c.stun) {
        EXPECT_TRUE(WaitUntil([&] { return stun->Bindings() > 0; }, 10000)) << stun->Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Nat, NatSettings,
                         testing::Values(NatCase{"Neither", false, false}, NatCase{"IceWithStun", true, true},
                                         NatCase{"IceWithoutStun", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
