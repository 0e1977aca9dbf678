// The softphone line's failure paths end to end: the service as a process
// through its link against sipp on loopback rejecting calls, calling in from
// unwanted numbers, or never answering the registration.
#include "e2efixture.h"

#include <QRegularExpression>

using namespace softphone::test;

namespace {

class SoftphoneFailures : public SoftphoneE2e {
protected:
    // Registers at a sipp server that rings each call for ringMs and then
    // rejects it with code and reason; waits for Ready.
    void StartAgainstRejectingServer(const std::string &code, const std::string &reason, int ringMs)
    {
        const int port = freeUdpPort();
        server = std::make_unique<Sipp>(Scenario("server_reject.xml", {{"REJ_CODE", code}, {"REJ_REASON", reason}}), port,
                                        std::vector<std::string>{"-d", std::to_string(ringMs), "-m", "100"});
        Configure(port);
        Start();
        ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
    }
    int Reason(int at) { return client.Received()[at].value("body").toObject().value("reason").toInt(); }

    std::unique_ptr<Sipp> server;
};

TEST_F(SoftphoneFailures, QuickBusyRestartsThreeTimesThenFails)
{
    StartAgainstRejectingServer("486", "Busy Here", 0);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_GE(CallWhenAllowed("10086"), 0) << service.Log().toStdString();
        ASSERT_TRUE(service.WaitForLog("可延时恢复错误的自动重试处理！当前错误号：486，重试次数:" + QString::number(attempt)))
            << service.Log().toStdString();
        // The softphone starts again and registers anew.
        ASSERT_TRUE(WaitUntil([&] { return service.Log().count("pjsip已成功提交登录请求") == attempt + 1; }))
            << service.Log().toStdString();
    }
    EXPECT_LT(WaitForRoute("onCallFailed", 0, 0), 0);
    // The fourth quick busy is the far end's answer (reported before the
    // Calling state when the far end is that quick).
    const int before = client.Received().size();
    ASSERT_GE(CallWhenAllowed("10086"), 0) << service.Log().toStdString();
    const int failed = WaitForRoute("onCallFailed", before);
    ASSERT_GE(failed, 0) << service.Log().toStdString();
    EXPECT_EQ(Reason(failed), 486);
    EXPECT_GE(client.WaitForState(2, failed), 0) << service.Log().toStdString();
    EXPECT_EQ(service.Log().count("可延时恢复错误的自动重试处理！"), 3);
}

struct Rejection {
    const char *name;
    const char *code;
    const char *reason;
    int ringMs; // on the service's clock
    const char *message; // shown to the operator, or none
};

void PrintTo(const Rejection &c, std::ostream *out)
{
    *out << c.name;
}

// The rings are measured on the service's clock, from the moment the
// component reports the call placed, and run at this pace. Each ring keeps its
// limits (a quick busy up to 6 s, a line cut after 30 s, a long ring after
// 50 s) some hundreds of real milliseconds away, for a loaded machine: the
// long ring of 58 s lasts 2.9 s.
class RejectedCalls : public SoftphoneFailures, public testing::WithParamInterface<Rejection> {
protected:
    static constexpr double kRingScale = 0.05;
    RejectedCalls() { service.SetTimeScale(kRingScale); }
};

// Every rejection the service does not retry: onCallFailed with the far end's
// status, the operator's message of the case, and Ready.
TEST_P(RejectedCalls, ReportTheStatusAndReturnToReady)
{
    const Rejection &c = GetParam();
    const int ringMs = int(c.ringMs * kRingScale);
    StartAgainstRejectingServer(c.code, c.reason, ringMs);
    const int before = client.Received().size();
    ASSERT_GE(Call("10086"), 0) << service.Log().toStdString();
    const int failed = WaitForRoute("onCallFailed", before, ringMs + 20000);
    ASSERT_GE(failed, 0) << service.Log().toStdString();
    EXPECT_EQ(Reason(failed), QByteArray(c.code).toInt());
    EXPECT_GE(client.WaitForState(2, failed), 0) << service.Log().toStdString();
    // The log is written in batches: what the failure logs is there once its last line is.
    ASSERT_TRUE(service.WaitForLog("Fail Disconnect to SetReady")) << service.Log().toStdString();
    for (const char *message : {"呼叫已断开，被叫长时间未接听", "呼叫已断开，错误号:", "通话线路已断开"})
        EXPECT_EQ(service.Log().contains(message), QString(c.message).startsWith(message)) << message;
    if (*c.message) {
        EXPECT_TRUE(service.Log().contains(c.message)) << c.message;
    }
    EXPECT_FALSE(service.Log().contains("可延时恢复错误的自动重试处理！"));
}

INSTANTIATE_TEST_SUITE_P(
    Softphone, RejectedCalls,
    testing::Values(Rejection{"LongRing480", "480", "Temporarily Unavailable", 58000, "呼叫已断开，被叫长时间未接听"},
                    Rejection{"ShortRing480", "480", "Temporarily Unavailable", 1000, ""},
                    Rejection{"BusyAfterFifteenSeconds", "486", "Busy Here", 15000, "呼叫已断开，错误号:486"},
                    Rejection{"Declined", "603", "Decline", 0, ""}),
    [](const testing::TestParamInfo<Rejection> &info) { return std::string(info.param.name); });

struct UnwantedCaller {
    const char *name;
    const char *number;
    const char *settings;
};

void PrintTo(const UnwantedCaller &c, std::ostream *out)
{
    *out << c.name;
}

class UnwantedCallers : public SoftphoneFailures, public testing::WithParamInterface<UnwantedCaller> {};

// An incoming call that is not taken is rejected at once and never rings at the client.
TEST_P(UnwantedCallers, AreRejectedWithoutRinging)
{
    const UnwantedCaller &c = GetParam();
    // A gateway in round-robin mode without password: ready without a registrar.
    Configure(freeUdpPort(), QByteArray("localSipMode=True\r\nroundRobin=True\r\n") + c.settings);
    Start();
    ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
    const QString log = service.Log();
    const QRegularExpressionMatch port = QRegularExpression("本地SIP端口:(\\d+)").match(log);
    ASSERT_TRUE(port.hasMatch()) << log.toStdString();

    Sipp caller(filledScenario(files, "uac_rejected.xml", {{"13900000000", c.number}}), freeUdpPort(),
                {"127.0.0.1:" + port.captured(1).toStdString(), "-s", "8001", "-key", "rtp_port", "40002"});
    EXPECT_EQ(caller.wait(std::chrono::seconds(20)), 0) << caller.log() << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog(QString("自动拒绝来电，号码:") + c.number)) << service.Log().toStdString();
    EXPECT_FALSE(client.States().contains(6));
    EXPECT_EQ(client.States().last(), 2);
}

INSTANTIATE_TEST_SUITE_P(Softphone, UnwantedCallers,
                         testing::Values(UnwantedCaller{"FiveDigitNumber", "12345", ""},
                                         UnwantedCaller{"AllIgnored", "13900000000", "ignoreIncomingCall=True\r\n"}),
                         [](const testing::TestParamInfo<UnwantedCaller> &info) { return std::string(info.param.name); });

// A registrar that never answers: two restarts on new ports, then the operator's box.
TEST_F(SoftphoneFailures, RegistrationTimeOutsRestartOnNewPortsThenTheBox)
{
    const int port = freeUdpPort();
    Sipp silent("silent.xml", port, {});
    // Transactions time out after 64 x 5 ms.
    service.SetEnvironment("SIPAGENT_T1_MS", "5");
    Configure(port);
    Start();
    ASSERT_TRUE(service.WaitForLog("服务器登录超时！", 0, 60000)) << service.Log().toStdString();
    const QString log = service.Log();
    EXPECT_EQ(log.count("未收到sip服务器的注册确认回复，可能本地端口冲突换端口重试注册"), 2);
    // Each restart moves the port up by less than 256.
    QList<int> ports;
    for (const QRegularExpressionMatch &m : QRegularExpression("本地SIP端口:(\\d+)").globalMatch(log))
        ports << m.captured(1).toInt();
    ASSERT_EQ(ports.size(), 3) << log.toStdString();
    for (int i = 1; i < ports.size(); ++i) {
        EXPECT_GE(ports[i], ports[i - 1]);
        EXPECT_LT(ports[i], ports[i - 1] + 256);
    }
    EXPECT_NE(ports.first(), ports.last());
    EXPECT_FALSE(client.States().contains(2));
}

} // namespace
