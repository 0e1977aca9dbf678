// The component's settings by name and the server address of an account.
#include "options.h"

#include <gtest/gtest.h>

using namespace sipagent;

namespace {

// The settings beyond the no-RTP time-out: each takes its own values only
// and a refused value leaves the setting as it was.
TEST(ExtraOptionSettings, TransportAndMediaSettingsTakeTheirOwnValuesOnly)
{
    ExtraOptions o;
    EXPECT_TRUE(setExtraOption(o, "srtp", "offer"));
    EXPECT_EQ(o.srtp, SrtpMode::Offer);
    // Sent in capitals on purpose: the value is matched without regard to case.
    EXPECT_TRUE(setExtraOption(o, "srtp", "REQUIRE"));
    EXPECT_EQ(o.srtp, SrtpMode::Require);
    EXPECT_FALSE(setExtraOption(o, "srtp", "maybe"));
    EXPECT_EQ(o.srtp, SrtpMode::Require);
    // An empty value is accepted and puts the mode back to Off, so it counts as a reset and not as
    // a refused value.
    EXPECT_TRUE(setExtraOption(o, "srtp", ""));
    EXPECT_EQ(o.srtp, SrtpMode::Off);

    EXPECT_TRUE(setExtraOption(o, "stunServer", "stun.example.com:3478"));
    EXPECT_EQ(o.stunServer, "stun.example.com:3478");
    EXPECT_FALSE(setExtraOption(o, "stunServer", "a b"));
    EXPECT_EQ(o.stunServer, "stun.example.com:3478");
    // Empty clears the server, whereas the text with a space above was refused and kept the old
    // one.
    EXPECT_TRUE(setExtraOption(o, "stunServer", ""));
    EXPECT_EQ(o.stunServer, "");

    EXPECT_TRUE(setExtraOption(o, "fromPort", "off"));
    EXPECT_FALSE(o.fromPort);
    // The setting is already false here, so the check after this one shows that the refused "1"
    // did not switch it on.
    EXPECT_FALSE(setExtraOption(o, "fromPort", "1"));
    EXPECT_FALSE(o.fromPort);
    EXPECT_TRUE(setExtraOption(o, "caFile", "/etc/pbx/ca.pem"));
    EXPECT_EQ(o.caFile, "/etc/pbx/ca.pem");
    // A name that is not known gives false too, even with a value that looks valid.
    EXPECT_FALSE(setExtraOption(o, "useTurn", "on"));
}

// One row of the table: the server text as typed and the two URIs expected from it. The registrar
// is not looked at when identity is empty.
struct AddressCase {
    const char *server;
    const char *identity; // of user 1001, empty when the text is refused
    const char *registrar;
};

class ServerAddressText : public testing::TestWithParam<AddressCase> {};

TEST_P(ServerAddressText, GivesIdentityAndRegistrar)
{
    const auto address = parseServerAddress(GetParam().server);
    if (!*GetParam().identity) {
        EXPECT_FALSE(address.has_value());
        return;
    }
    // ASSERT and not EXPECT: the lines below dereference the optional.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->identity("1001"), GetParam().identity);
    EXPECT_EQ(address->registrar(), GetParam().registrar);
}

// Parameters such as ;transport=tcp stay in the registrar but are left out of the identity, and
// the scheme comes out in lower case. Texts without a host or with a user part are refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerAddressText,
    testing::Values(AddressCase{"10.0.0.2:5070", "sip:1001@10.0.0.2:5070", "sip:10.0.0.2:5070"},
                    AddressCase{"sip:10.0.0.2", "sip:1001@10.0.0.2", "sip:10.0.0.2"},
                    AddressCase{"10.0.0.2:5070;transport=tcp", "sip:1001@10.0.0.2:5070", "sip:10.0.0.2:5070;transport=tcp"},
                    AddressCase{"Sips:pbx.example.com:5061", "sips:1001@pbx.example.com:5061", "sips:pbx.example.com:5061"},
                    AddressCase{"", "", ""}, AddressCase{"sip:", "", ""}, AddressCase{":5060", "", ""},
                    AddressCase{"a@b", "", ""}, AddressCase{";transport=tcp", "", ""}));

} // namespace
