// The network helpers on the test's own network (netlab.h): the local address,
// the port test, the /24 scan with its JSON, hardware addresses, and a client
// link that keeps answering heartbeats while the scan runs.
#include "clientlink.h"
#include "net.h"
#include "netlab.h"
#include "netprobe.h"
#include "pumpwait.h"
#include "rawclient.h"
#include "startup.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

std::string labFailure = "not built";

class NetLab : public testing::Test {
protected:
    void SetUp() override
    {
        if (!labFailure.empty())
            GTEST_SKIP() << "no test network (" << labFailure << "): network namespaces cannot be made here";
        // Tests that choose another host name leave it behind; each test starts from the service's own.
        ASSERT_TRUE(netlab::SetHostName(netlab::kServiceName));
    }
};

const char *kWebDevices =
    R"([{"ip":"10.77.0.5","mac":"020000000005"},{"ip":"10.77.0.30","mac":"02000000001E"}])";

} // namespace

TEST_F(NetLab, LocalAddressIsTheFirstAddressOfTheHostName)
{
    EXPECT_EQ(LocalAddress(), netlab::kServiceAddress);
    ASSERT_TRUE(netlab::SetHostName(netlab::kOtherName));
    EXPECT_EQ(LocalAddress(), "10.77.0.99");
}

TEST_F(NetLab, LocalAddressFallsBackToTheDefaultRouteInterface)
{
    ASSERT_TRUE(netlab::SetHostName("dialnet-nobody-knows"));
    EXPECT_EQ(LocalAddress(), netlab::kServiceAddress);
}

// A Debian host names itself 127.0.1.1 in /etc/hosts: a loopback address is not
// the local address, the interface of the default route is, for the softphone's
// probe as for the scan, which then sweeps the real network.
TEST_F(NetLab, TheDebianHostsLineGivesTheDefaultRouteInterface)
{
    ASSERT_TRUE(netlab::SetHostName(netlab::kDebianName));
    EXPECT_EQ(LocalAddress(), netlab::kServiceAddress);
    SystemNetProbe probe;
    EXPECT_EQ(probe.LocalAddress(), netlab::kServiceAddress);
    EXPECT_EQ(ScanDevices(), kWebDevices);
    EXPECT_EQ(MacOf("10.77.0.5"), "020000000005");
}

// The softphone's probe is the same port test: events run while it waits, and a
// host that never answers is given up.
TEST_F(NetLab, ThePortTestRunsTheEventLoopWhileItWaits)
{
    SystemNetProbe probe;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);
    EXPECT_FALSE(probe.PortOpen("10.77.0.200", 80)); // nobody there
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(probe.PortOpen("10.77.0.5", 80));
    EXPECT_FALSE(probe.PortOpen("10.77.0.5", 0));
    EXPECT_FALSE(probe.PortOpen("10.77.0.5", 65536));
}

struct PortCase {
    const char *host;
    int port;
    bool open;
};

void PrintTo(const PortCase &c, std::ostream *os) { *os << c.host << ":" << c.port; }

class PortOpenCases : public NetLab, public testing::WithParamInterface<PortCase> {};

TEST_P(PortOpenCases, ConnectsOrNot)
{
    EXPECT_EQ(PortOpen(GetParam().host, GetParam().port), GetParam().open);
}

INSTANTIATE_TEST_SUITE_P(Hosts, PortOpenCases,
                         testing::Values(PortCase{"10.77.0.5", 80, true},
                                         PortCase{"10.77.0.9", 80, true}, // no echo answer, the connect decides
                                         PortCase{"10.77.0.5", 81, false},
                                         PortCase{"10.77.0.3", 80, false},
                                         PortCase{"10.77.0.200", 80, false}, // nobody: the bounded connect gives up
                                         PortCase{"10.77.0", 80, false}));

TEST_F(NetLab, ScanListsTheWebDevicesThatAnswerEchoes)
{
    // .3 answers first but serves no web port, .9 serves one but ignores echoes,
    // the service's own address answers too: only .5 and .30 are listed.
    EXPECT_EQ(ScanDevices(), kWebDevices);
}

TEST_F(NetLab, ScanOfAnEmptyNetworkIsAnEmptyList)
{
    ASSERT_TRUE(netlab::SetHostName(netlab::kEmptyName));
    EXPECT_EQ(ScanDevices(), "[]");
}

struct MacCase {
    const char *address;
    const char *hardware;
};

void PrintTo(const MacCase &c, std::ostream *os) { *os << "'" << c.address << "'"; }

class MacOfCases : public NetLab, public testing::WithParamInterface<MacCase> {};

TEST_P(MacOfCases, NeighbourHardwareAddress)
{
    EXPECT_EQ(MacOf(GetParam().address), GetParam().hardware);
}

INSTANTIATE_TEST_SUITE_P(Addresses, MacOfCases,
                         testing::Values(MacCase{"10.77.0.3", "020000000003"}, MacCase{"10.77.0.5", "020000000005"},
                                         MacCase{"10.77.0.9", "020000000009"}, MacCase{"10.77.0.30", "02000000001E"},
                                         MacCase{"10.77.0.201", ""}, MacCase{"10.77.0.256", ""},
                                         MacCase{"not an address", ""}, MacCase{"", ""}));

TEST_F(NetLab, HeartbeatsAreAnsweredDuringTheScan)
{
    int port = 0;
    close(ListenOnFreePort(port));
    Startup().servicePort = port;
    struct : LinkOperations {
        bool IsSecretSetting(const QString &) override { return false; }
    } ops;
    ClientLink link(ops);
    ASSERT_EQ(link.ChooseServicePort(), port);

    std::atomic<bool> scanning{false}, finished{false}, clientDone{false};
    std::atomic<int> answeredDuringScan{0};
    std::thread client([&] {
        RawClient raw;
        if (!raw.Connect(port))
            return;
        while (!finished) {
            const bool sentWhileScanning = scanning;
            raw.SendFrame("{\"t\":3}");
            const auto reply = raw.ReadFrame(5000);
            if (reply && *reply == "{\"type\":3}" && sentWhileScanning && scanning)
                ++answeredDuringScan;
        }
        clientDone = true;
    });
    QString result;
    // Let the client connect and exchange a heartbeat before the scan starts.
    for (int i = 0; i < 50; ++i)
        PumpWait(10);
    scanning = true;
    result = ScanDevices();
    scanning = false;
    finished = true;
    for (int i = 0; i < 1000 && !clientDone; ++i)
        PumpWait(10); // the client's last heartbeat needs the loop to be answered
    client.join();
    link.StopServer();
    EXPECT_EQ(result, kWebDevices);
    EXPECT_GT(answeredDuringScan, 0);
}

int main(int argc, char **argv)
{
    // The namespaces must be made while the process has one thread; listing the
    // tests needs none.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing)
        labFailure = netlab::Enter();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
