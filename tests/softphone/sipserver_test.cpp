// The server setting as the component takes it, with the transport setting
// applied, and the URIs of calls through it.
#include "sipserver.h"

#include <gtest/gtest.h>

namespace {

struct ServerCase {
    const char *server;
    const char *transport;
    const char *text;    // for the component
    const char *callUri; // a call to 2002
    const char *host;
};

void PrintTo(const ServerCase &c, std::ostream *os) { *os << c.server << " / " << c.transport; }

class SipServerSetting : public testing::TestWithParam<ServerCase> {};

TEST_P(SipServerSetting, GivesTheComponentsTextAndTheCallUri)
{
    const ServerCase &c = GetParam();
    const QString text = SipServerText(c.server, c.transport);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(SipCallUri("2002", text), c.callUri);
    EXPECT_EQ(SipServerHost(text), c.host);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SipServerSetting,
    testing::Values(
        ServerCase{"10.0.0.2:5070", "", "10.0.0.2:5070", "sip:2002@10.0.0.2:5070", "10.0.0.2"},
        ServerCase{" 10.0.0.2 ", "", "10.0.0.2", "sip:2002@10.0.0.2", "10.0.0.2"},
        ServerCase{"10.0.0.2:5070", "udp", "sip:10.0.0.2:5070;transport=udp", "sip:2002@10.0.0.2:5070;transport=udp", "10.0.0.2"},
        ServerCase{"10.0.0.2:5070", "TCP", "sip:10.0.0.2:5070;transport=tcp", "sip:2002@10.0.0.2:5070;transport=tcp", "10.0.0.2"},
        ServerCase{"pbx.example.com", "tls", "sip:pbx.example.com;transport=tls", "sip:2002@pbx.example.com;transport=tls", "pbx.example.com"},
        // The server's own transport, as setConfig may carry it (config.ini cannot).
        ServerCase{"10.0.0.2:5070;transport=tcp", "", "sip:10.0.0.2:5070;transport=tcp", "sip:2002@10.0.0.2:5070;transport=tcp", "10.0.0.2"},
        // The setting wins over the server's own.
        ServerCase{"10.0.0.2;transport=tcp;lr", "tls", "sip:10.0.0.2;lr;transport=tls", "sip:2002@10.0.0.2;lr;transport=tls", "10.0.0.2"},
        ServerCase{"sips:10.0.0.2:5061", "", "sips:10.0.0.2:5061", "sips:2002@10.0.0.2:5061", "10.0.0.2"},
        ServerCase{"SIPS:10.0.0.2:5061", "tls", "sips:10.0.0.2:5061", "sips:2002@10.0.0.2:5061", "10.0.0.2"},
        // sips: is TLS only: another transport falls back to sip:.
        ServerCase{"sips:10.0.0.2:5061", "tcp", "sip:10.0.0.2:5061;transport=tcp", "sip:2002@10.0.0.2:5061;transport=tcp", "10.0.0.2"},
        ServerCase{"sip:10.0.0.2", "", "sip:10.0.0.2", "sip:2002@10.0.0.2", "10.0.0.2"},
        // An unknown transport is left to the server text.
        ServerCase{"10.0.0.2", "sctp", "10.0.0.2", "sip:2002@10.0.0.2", "10.0.0.2"}));

TEST(SipTransportSetting, TakesTheThreeTransportsOrNothing)
{
    for (const char *good : {"", "udp", "tcp", "tls", " TLS "})
        EXPECT_TRUE(SipTransportValid(good)) << good;
    for (const char *bad : {"sctp", "ws", "tcp;x"})
        EXPECT_FALSE(SipTransportValid(bad)) << bad;
}

} // namespace
