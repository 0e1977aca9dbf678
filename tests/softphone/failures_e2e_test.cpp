// The softphone line's failure paths end to end: the service as a process
// through its link against sipp on loopback rejecting calls, calling in from
// unwanted numbers, or never answering the registration.
#include "e2efixture.h"

#include <QRegularExpression>

#include <sys/resource.h>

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
    // Registers at the sipp server of server_talk.xml answering REGISTER with
    // code and reason, every message it sees kept (SippMessages); waits for
    // the state the answer brings.
    void StartAgainstTracedServer(const std::string &code, const std::string &reason, int state)
    {
        const int port = freeUdpPort();
        server = std::make_unique<Sipp>(Server(code, reason), port,
                                        std::vector<std::string>{"-key", "rtp_port", std::to_string(freeUdpPort()),
                                                                 "-trace_msg", "-message_file", files.file("messages.log")});
        Configure(port);
        Start();
        ASSERT_GE(client.WaitForState(state, 0, 20000), 0) << service.Log().toStdString();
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
    // Each restart registers on the new component without asking it to log
    // out the old one's account, which it never knew.
    EXPECT_FALSE(service.Log().contains("Error deleting account")) << service.Log().toStdString();
}

// A far end that answers only "100 Trying": the agent's hang-up cancels the
// call (the far end gets CANCEL and answers 487), the line is Ready, and
// nothing is recorded.
TEST_F(SoftphoneFailures, AHangUpBeforeAnyAnswerCancelsTheCall)
{
    const int port = freeUdpPort();
    server = std::make_unique<Sipp>(Scenario("server_trying.xml"), port,
                                    std::vector<std::string>{"-m", "100", "-trace_msg", "-message_file", files.file("messages.log")});
    Configure(port);
    Start();
    ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
    const int from = client.Received().size();
    const int calling = Call("13800000001");
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return SippMessages().find("SIP/2.0 100 Trying") != std::string::npos; }, 15000))
        << server->log();
    client.Request("hangUp");
    const int idle = client.WaitForState(2, calling);
    ASSERT_GE(idle, 0) << service.Log().toStdString() << server->log();
    EXPECT_TRUE(WaitUntil([&] { return SippMessages().find("CANCEL sip:13800000001@") != std::string::npos; }, 15000))
        << server->log();
    EXPECT_TRUE(service.WaitForLog("Disconnect Reason\t487")) << service.Log().toStdString();
    EXPECT_EQ(Text(calling), StateText(5, "13800000001"));
    EXPECT_EQ(RoutesUntilNow(from), (QStringList{"onCallStateChange", "onMessage", "onCallStateChange"}));
}

// While the registration is refused the line is down: a makeCall sends no
// INVITE and the client hears nothing but its state 1.
TEST_F(SoftphoneFailures, ARefusedRegistrationPlacesNoCall)
{
    StartAgainstTracedServer("403", "Forbidden", 1);
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "13800000001"}});
    EXPECT_TRUE(service.WaitForLog("呼叫失败，sip帐户登录失败")) << service.Log().toStdString();
    EXPECT_EQ(RoutesUntilNow(from), QStringList{});
    EXPECT_NE(SippMessages().find("REGISTER sip:"), std::string::npos) << SippMessages();
    EXPECT_EQ(SippMessages().find("INVITE sip:"), std::string::npos) << SippMessages();
    EXPECT_EQ(client.States().last(), 1);
}

// sipLogout takes only a test account: the main account's id is refused and
// the line stays registered (no un-REGISTER reaches the server).
TEST_F(SoftphoneFailures, TheMainAccountIsNotLoggedOut)
{
    StartAgainstTracedServer("200", "OK", 2);
    const int from = client.Received().size();
    const int id = client.Request("sipLogout", {{"accId", 1}});
    const int reply = client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }, from);
    ASSERT_GE(reply, 0);
    EXPECT_EQ(Text(reply), R"({"type":4,"id":)" + std::to_string(id) +
                               R"(, "code":500, "body":{"error":"sipLogout: 帐户{1}不是测试登录的帐户"}})");
    EXPECT_EQ(RoutesUntilNow(from), QStringList{});
    EXPECT_EQ(client.States().last(), 2);
    const std::string log = SippMessages();
    size_t registers = 0;
    for (size_t at = log.find("REGISTER sip:"); at != std::string::npos; at = log.find("REGISTER sip:", at + 1))
        ++registers;
    EXPECT_EQ(registers, 1u) << log;
}

// A registrar that goes away: the refresh fails, the line goes down (state 1),
// and the component registers again until a registrar answers; the line then
// comes back as at the start (state 7, Ready).
TEST_F(SoftphoneFailures, ALostRegistrarTakesTheLineDownUntilItAnswersAgain)
{
    const int port = freeUdpPort();
    // Transactions time out after 64 x 20 ms; registrations are retried as often.
    service.SetEnvironment("SIPAGENT_T1_MS", "20");
    server = std::make_unique<Sipp>(Scenario("registrar_expires.xml", {{"EXPIRES", "2"}}), port, std::vector<std::string>{});
    Configure(port);
    Start();
    const int ready = client.WaitForState(2, 0, 20000);
    ASSERT_GE(ready, 0) << service.Log().toStdString();
    EXPECT_EQ(server->wait(std::chrono::seconds(10)), 0) << server->log();
    const int down = client.WaitForState(1, ready, 20000);
    ASSERT_GE(down, 0) << service.Log().toStdString();
    EXPECT_EQ(Text(down), StateText(1, ""));
    EXPECT_TRUE(service.WaitForLog("sip服务器无应答，线路已断开，重试注册中")) << service.Log().toStdString();

    server = std::make_unique<Sipp>(Scenario("registrar_expires.xml", {{"EXPIRES", "300"}}), port, std::vector<std::string>{});
    const int back = client.WaitFor([](const QJsonObject &m) { return IsState(m, 7); }, down, 30000);
    ASSERT_GE(back, 0) << service.Log().toStdString() << server->log();
    EXPECT_TRUE(client.Received()[back].value("body").toObject().value("success").toBool());
    EXPECT_GE(client.WaitForState(2, back), 0) << service.Log().toStdString();
    EXPECT_EQ(RoutesUntilNow(down).count("onCallStateChange"), 3) << "1, 7 and 2";
}

// A far end that sends no RTP is hung up after the configured time-out
// (sipNoRtpTimeout, 1 s here; 30 s unless set): the line is Ready again, the
// call ended with the stack's 503.
TEST_F(SoftphoneFailures, ASilentFarEndIsHungUpAfterTheConfiguredTimeOut)
{
    const int port = freeUdpPort();
    // The far end keeps the call for a minute before its own hang-up, and sends no RTP.
    server = std::make_unique<Sipp>(Server("200", "OK"), port,
                                    std::vector<std::string>{"-key", "rtp_port", std::to_string(freeUdpPort()), "-d", "60000", "-m", "3"});
    Configure(port, "localSipMode=False\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\nsipNoRtpTimeout=1\r\n");
    Start();
    ASSERT_GE(client.WaitForState(2, 0, 20000), 0) << service.Log().toStdString();
    const int talking = client.WaitForState(8, Call("10086"), 20000);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    EXPECT_GE(client.WaitForState(2, talking, 20000), 0) << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog("Disconnect Reason\t503")) << service.Log().toStdString();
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
    // The log's writer may not have written the port's line yet.
    QRegularExpressionMatch port;
    ASSERT_TRUE(WaitUntil([&] {
        port = QRegularExpression("本地SIP端口:(\\d+)\r\n").match(service.Log());
        return port.hasMatch();
    })) << service.Log().toStdString();

    Sipp caller(filledScenario(files, "uac_rejected.xml", {{"13900000000", c.number}}), 0,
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
    // Each restart moves the port up by 256 times a fraction below 1, rounded: at most 256.
    QList<int> ports;
    for (const QRegularExpressionMatch &m : QRegularExpression("本地SIP端口:(\\d+)").globalMatch(log))
        ports << m.captured(1).toInt();
    ASSERT_EQ(ports.size(), 3) << log.toStdString();
    for (int i = 1; i < ports.size(); ++i) {
        EXPECT_GE(ports[i], ports[i - 1]);
        EXPECT_LE(ports[i], ports[i - 1] + 256);
    }
    EXPECT_NE(ports.first(), ports.last());
    EXPECT_FALSE(client.States().contains(2));
}

// The softphone's start when the service's address space runs out (the limit set
// on the running service, as `ulimit -v` sets one for a whole run): each attempt
// fails with a status (the component's library cannot be loaded, or its start
// fails), the client is told the start failed, and the service lives on and
// answers the next request; with room enough it starts. A service of its own for
// each limit above what it holds. Where the room runs out differs from machine to
// machine: between the ends either outcome is right, but no other.
enum class Room { TooLittle, Either, Enough };
struct MemoryCase {
    int extraMb;
    Room room;
};

class SoftphoneMemory : public SoftphoneE2e, public testing::WithParamInterface<MemoryCase> {};

qint64 AddressSpaceOf(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

TEST_P(SoftphoneMemory, AStartWithoutRoomFailsAndTheServiceLivesOn)
{
    const MemoryCase &c = GetParam();
    Configure(freeUdpPort(), "localSipMode=True\r\nroundRobin=True\r\n"); // Ready without a registrar
    Launch();
    const qint64 pid = process->processId();
    const qint64 inUse = AddressSpaceOf(pid);
    ASSERT_GT(inUse, 0);
    const rlimit limit{rlim_t(inUse + qint64(c.extraMb) * 1024 * 1024), RLIM_INFINITY};
    ASSERT_EQ(prlimit(pid_t(pid), RLIMIT_AS, &limit, nullptr), 0);
    client.Request("setConfig", {});
    const QJsonObject ready = WaitDeviceReady(60000);
    ASSERT_FALSE(ready.isEmpty()) << "service running: " << (process->state() == QProcess::Running)
                                  << ", exit code " << process->exitCode() << "\n"
                                  << service.Log().toStdString();
    const bool started = ready.value("success").toBool();
    if (c.room != Room::Either) {
        EXPECT_EQ(started, c.room == Room::Enough) << service.Log().toStdString();
    }
    if (!started) {
        EXPECT_TRUE(service.Log().contains("初始化截入pjsip库异常！ErrNumber:53") ||
                    service.Log().contains("本地端口初始化失败，尝试其他端口"))
            << service.Log().toStdString();
    }
    const int id = client.Request("getVolumn");
    EXPECT_GE(client.WaitFor([id](const QJsonObject &m) { return m.value("id").toInt() == id; }), 0)
        << service.Log().toStdString();
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_FALSE(service.Log().contains("when system error")) << service.Log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Softphone, SoftphoneMemory,
                         testing::Values(MemoryCase{1, Room::TooLittle}, MemoryCase{192, Room::Either},
                                         MemoryCase{240, Room::Either}, MemoryCase{264, Room::Either},
                                         MemoryCase{280, Room::Either}, MemoryCase{296, Room::Either},
                                         MemoryCase{320, Room::Either}, MemoryCase{352, Room::Either},
                                         MemoryCase{384, Room::Either}, MemoryCase{416, Room::Either},
                                         MemoryCase{4096, Room::Enough}),
                         [](const testing::TestParamInfo<MemoryCase> &info) {
                             return "Plus" + std::to_string(info.param.extraMb) + "Mb";
                         });

} // namespace
