// The real service against real peers: raw TCP clients, dialctl, and an HTTP server
// of the test's own for the port announcement.
#include "codepage.h"
#include "httpserver.h"
#include "qtprint.h"
#include "rawclient.h"
#include "service.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>
#include <arpa/inet.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kHeartbeatReply = "{\"type\":3}";
QByteArray Ok(int id) { return "{\"type\":4,\"id\":" + QByteArray::number(id) + ", \"code\":200, \"body\":{}}"; }

// The pace of the service's waits where a test is not about them, or checks their
// lengths at that pace.
constexpr double kTimeScale = 0.25;

QString Arg(const char *option, int value) { return QString(option) + QString::number(value); }

// A running service on a free port with one connected client.
class LinkE2E : public testing::Test {
protected:
    int port = FreePort();
    ServiceProcess service;
    QProcess &process = service.Start({Arg("--l=", port), "--verbose=true"});
    RawClient client;

    void SetUp() override { ASSERT_TRUE(client.Connect(port, 30000)) << qPrintable(service.Log()); }

    QByteArray Next(RawClient &c) { return c.ReadFrame().value_or("<nothing>"); }
    QByteArray Next() { return Next(client); }
};

TEST_F(LinkE2E, HandshakeLoginHeartbeatAndReplies)
{
    client.SendFrame("{\"t\":0,\"b\":{\"user\":\"alice\"}}");
    EXPECT_EQ(Next(), "{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
    client.SendFrame("{\"t\":2}");
    EXPECT_EQ(Next(), kHeartbeatReply);
    EXPECT_EQ(Next(), "{\"type\":4,\"route\":\"onMessage\", \"code\":200, \"body\":{\"version\":\"" DIALHOST_VERSION "\"}}");
    client.SendFrame("{\"t\":3}");
    EXPECT_EQ(Next(), kHeartbeatReply);

    client.SendFrame("{\"t\":4,\"r\":\"noSuchRoute\",\"i\":5}");
    EXPECT_EQ(Next(), Ok(5));
    client.SendFrame("{\"t\":4,\"r\":\"noSuchRoute\"}");
    EXPECT_EQ(Next(), "{\"type\":4,\"id\":null, \"code\":200, \"body\":{}}");
    client.SendFrame("{\"t\":4,\"r\":\"setSpkVolumn\",\"i\":6,\"b\":{\"volumn\":\"loud\"}}");
    EXPECT_EQ(Next(), "{\"type\":4,\"id\":6, \"code\":500, \"body\":{\"error\":\"Type mismatch\"}}");
    client.SendFrame("{\"t\":4,\"r\":\"noSuchRoute\",\"i\":7,\"m\":1}");
    client.SendFrame("{\"t\":4,\"r\":\"getVolumn\",\"i\":8,\"m\":1}");
    EXPECT_EQ(Next(), "{\"type\":4,\"id\":8, \"code\":200, \"body\":{\"spkVolumn\":11,\"micVolumn\":4}}") << "m=1 left out reply 7";

    EXPECT_TRUE(service.WaitForLog("客户端已成功登录,用户:alice"));
}

TEST_F(LinkE2E, EveryWayOfFramingFromTheWire)
{
    // Two messages in one frame.
    client.SendFrame("{\"t\":3}\r\n{\"t\":4,\"r\":\"x\",\"i\":2}");
    EXPECT_EQ(Next(), kHeartbeatReply);
    EXPECT_EQ(Next(), Ok(2));

    // One frame in two writes.
    QByteArray frame(4, '\0');
    const QByteArray payload = "{\"t\":4,\"r\":\"x\",\"i\":3}";
    frame[0] = char(payload.size() - 1);
    frame += payload;
    const auto reads = [&] { return service.Log().count("Server received: FD_READ"); };
    const qsizetype readsBefore = reads();
    client.Write(frame.left(6));
    ASSERT_TRUE(WaitUntil([&] { return reads() > readsBefore; })) << "the first part was read on its own";
    client.Write(frame.mid(6));
    EXPECT_EQ(Next(), Ok(3));

    // Plain text lines without length words.
    client.Write("{\"t\":3}\r\n{\"t\":4,\"r\":\"x\",\"i\":4}\r\n");
    EXPECT_EQ(Next(), kHeartbeatReply);
    EXPECT_EQ(Next(), Ok(4));

    // Not JSON: dropped, the connection stays.
    client.SendFrame("this is no json");
    client.SendFrame("{\"t\":3}");
    EXPECT_EQ(Next(), kHeartbeatReply);

    // A frame over 100000 bytes is taken as unframed text, chunk by chunk: lost, but
    // the service and the connection survive.
    client.SendFrame("{\"t\":4,\"r\":\"x\",\"i\":9,\"b\":{\"pad\":\"" + QByteArray(150000, 'a') + "\"}}");
    client.Write("\r\n{\"t\":3}\r\n");
    EXPECT_EQ(Next(), kHeartbeatReply);
}

TEST_F(LinkE2E, EveryClientGetsEveryNotification)
{
    RawClient second;
    ASSERT_TRUE(second.Connect(port));
    second.SendFrame("{\"t\":3}"); // connected and served
    EXPECT_EQ(Next(second), kHeartbeatReply);

    // sipLogin's result goes to every client, then the reply to the requester.
    client.SendFrame("{\"t\":4,\"r\":\"sipLogin\",\"i\":4,\"b\":{\"sipUrl\":\"h\",\"userName\":\"u\",\"password\":\"s3cret\"}}");
    // The body is the test account's id (0 when the softphone cannot submit it). The
    // softphone's start (no registrar here) reports its line with notifications
    // (they carry a route) around it.
    const auto nextWithoutRoute = [this](RawClient &from) {
        QByteArray message = Next(from);
        while (message.contains("\"route\""))
            message = Next(from);
        return message;
    };
    const QByteArray broadcast = nextWithoutRoute(client);
    EXPECT_TRUE(broadcast.startsWith("{\"type\":4, \"id\":4, \"code\":200, \"body\":")) << broadcast.toStdString();
    EXPECT_TRUE(broadcast.endsWith("}\r\n"));
    EXPECT_EQ(nextWithoutRoute(client), Ok(4));
    EXPECT_EQ(nextWithoutRoute(second), broadcast);

    // The verbose log shows the request without its password.
    EXPECT_TRUE(service.WaitForLog("\"password\":\"***\""));
    EXPECT_FALSE(service.Log().contains("s3cret"));
}

// A client that never reads is disconnected once more than its bound waits for it,
// with one log line; the client that reads gets every notification, in order.
TEST_F(LinkE2E, AClientThatNeverReadsIsDisconnectedAndTheOthersLoseNothing)
{
    RawClient stuck;
    ASSERT_TRUE(stuck.Connect(port));
    const int small = 4096; // the kernel holds little for it
    ::setsockopt(stuck.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    stuck.SendFrame("{\"t\":3}");
    ASSERT_EQ(stuck.ReadFrame(), kHeartbeatReply) << "served; from now on it reads nothing";

    // sipLogin's result goes to every client and carries the request's id (up to its
    // longest), sent in batches; the client that reads reads each batch whole.
    const QByteArray pad(240, 'i');
    const auto closed = [&] {
        pollfd p{stuck.Descriptor(), POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)); // reset by the service
    };
    int sent = 0;
    qint64 bytes = 0;
    while (sent < 200000 && !closed()) {
        QByteArray batch;
        for (int k = 0; k < 200; ++k) {
            const QByteArray payload = "{\"t\":4,\"r\":\"sipLogin\",\"i\":\"" + QByteArray::number(sent + k) + pad + "\"}";
            QByteArray frame(4, '\0');
            qToLittleEndian<qint32>(qint32(payload.size() - 1), frame.data());
            batch += frame + payload;
        }
        client.Write(batch);
        for (int k = 0; k < 200; ++k, ++sent) {
            const QByteArray id = QByteArray::number(sent) + pad;
            const QByteArray broadcast = Next();
            ASSERT_TRUE(broadcast.startsWith("{\"type\":4, \"id\":\"" + id + "\", \"code\":200, \"body\":0}"))
                << sent << ": " << broadcast.left(80).toStdString();
            bytes += broadcast.size() + 4;
            ASSERT_TRUE(Next().startsWith("{\"type\":4,\"id\":\"" + id + "\", \"code\":500")) << sent;
        }
    }
    ASSERT_TRUE(closed()) << sent << " notifications and still connected";
    EXPECT_GE(bytes, qint64(4) * 1024 * 1024) << "disconnected before its bound was passed";
    EXPECT_TRUE(stuck.WaitClosed(10000));
    const QString line = "未读取的数据超过";
    EXPECT_TRUE(service.WaitForLog(line));
    EXPECT_EQ(service.Log().count(line), 1);
    client.SendFrame("{\"t\":3}");
    EXPECT_EQ(Next(), kHeartbeatReply);
}

TEST_F(LinkE2E, UnloadStopsTheLinkAndKeepsTheProcess)
{
    client.SendFrame("{\"t\":4,\"r\":\"unload\",\"i\":1}");
    EXPECT_TRUE(client.WaitClosed());
    // The clients are shut a moment before the listening socket.
    EXPECT_TRUE(WaitUntil([&] { return !RawClient().Connect(port, 100); }));
    EXPECT_EQ(process.state(), QProcess::Running);
}

TEST_F(LinkE2E, CloseEndsTheProcessWithoutReply)
{
    client.SendFrame("{\"t\":4,\"r\":\"close\",\"i\":1}");
    EXPECT_FALSE(client.ReadFrame(15000)) << "no reply, the connection drops";
    EXPECT_TRUE(process.waitForFinished(30000));
}

TEST_F(LinkE2E, DialctlTalksToTheService)
{
    const QString dialctl = QCoreApplication::applicationDirPath() + "/dialctl";
    QProcess run;
    run.start(dialctl, {"-p", QString::number(port), "-l", "-w", "onMessage"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().contains("\"version\":\"" DIALHOST_VERSION "\""));

    run.start(dialctl, {"-p", QString::number(port), "-i", "12", "makeCall", "to=0138", "cid=c:1"});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);
    EXPECT_TRUE(run.readAllStandardOutput().endsWith(Ok(12) + "\n"));

    run.start(dialctl, {"-p", QString::number(FreePort())});
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 3) << "refused connection";
}

TEST_F(LinkE2E, ConnectionsOfOtherUsersAreClosedAtOnce)
{
    if (::getuid() != 0 || !QFile::exists("/usr/bin/setpriv") || !QFile::exists("/usr/bin/python3"))
        GTEST_SKIP() << "needs root to run a client as another user";
    QProcess other;
    other.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                      QString("import socket\n"
                                              "s = socket.create_connection(('127.0.0.1', %1))\n"
                                              "s.sendall(b'{\"t\":3}\\r\\n')\n"
                                              "s.settimeout(15)\n"
                                              "try:\n"
                                              "    print(repr(s.recv(100)))\n"
                                              "except ConnectionResetError:\n"
                                              "    print('closed')\n").arg(port)});
    ASSERT_TRUE(other.waitForFinished(30000));
    const QByteArray answer = other.readAllStandardOutput().trimmed();
    EXPECT_TRUE(answer == "b''" || answer == "closed") << answer.toStdString() << other.readAllStandardError().toStdString();
    EXPECT_TRUE(service.WaitForLog("拒绝其他用户的连接"));
    client.SendFrame("{\"t\":3}"); // our own connection is untouched
    EXPECT_EQ(Next(), kHeartbeatReply);
}

// Many clients dropping at the same moment: each close is read in a pass of its own,
// one after the other, however many there are; requests and broadcasts that arrive
// with the closes are served in between.
const int kClients = 2000;

// Raises this process's open-file limit before the service starts: it inherits it.
bool RaiseFileLimit()
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= rlim_t(kClients + 200);
}

class ManyClientsDrop : public testing::TestWithParam<bool> {
protected:
    bool raised = RaiseFileLimit();
    int port = FreePort();
    ServiceProcess service;
    QProcess &serviceProcess = service.Start({Arg("--l=", port), "--verbose=true"});
    RawClient client;

    QByteArray Next(RawClient &c) { return c.ReadFrame().value_or("<nothing>"); }
    QByteArray Next() { return Next(client); }
};

TEST_P(ManyClientsDrop, TheServiceLivesAndServesTheNextClient)
{
    const bool halfSendFirst = GetParam();
    ASSERT_TRUE(raised) << "the open-file limit is too low for this test";
    ASSERT_TRUE(client.Connect(port, 30000));

    std::vector<std::unique_ptr<RawClient>> clients;
    // In steps of the listening backlog; the service accepts in order, so the reply to
    // the last of a step means the whole step is in.
    const int kStep = 5;
    for (int i = 0; i < kClients; i += kStep) {
        for (int k = 0; k < kStep; ++k) {
            clients.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(clients.back()->Connect(port)) << i + k;
        }
        clients.back()->SendFrame("{\"t\":3}");
        ASSERT_EQ(clients.back()->ReadFrame(60000).value_or("<nothing>"), kHeartbeatReply) << i;
    }
    if (halfSendFirst)
        for (int i = 1; i < kClients; i += 2)
            clients[size_t(i)]->SendFrame(i % 500 == 1 ? "{\"t\":4,\"r\":\"sipLogin\",\"i\":" + QByteArray::number(i)
                                                           + ",\"b\":{\"sipUrl\":\"h\",\"userName\":\"u\",\"password\":\"p\"}}"
                                                     : "{\"t\":4,\"r\":\"x\",\"i\":" + QByteArray::number(i) + "}");
    for (auto &c : clients)
        c->Close();

    // Counted in the file's own bytes: decoding the whole log at every look would cost
    // more than the service's work.
    const QByteArray dropped = ToAnsi(" 已断开连接!");
    const auto drops = [&] {
        QFile log(service.LogName());
        return log.open(QIODevice::ReadOnly) ? log.readAll().count(dropped) : 0;
    };
    EXPECT_TRUE(WaitUntil([&] { return drops() >= kClients; }, 300000)) << drops();
    EXPECT_EQ(serviceProcess.state(), QProcess::Running);
    EXPECT_FALSE(service.Log().contains("start exit process when system error"));
    // The broadcasts and notifications a client receives meanwhile come before its
    // reply: a request of a client gone may still be running (its waits run events),
    // and its result goes to every client connected by then.
    const auto heartbeatReply = [&](RawClient &c) {
        QByteArray reply = Next(c);
        while (reply.startsWith("{\"type\":4"))
            reply = Next(c);
        return reply;
    };
    RawClient next;
    ASSERT_TRUE(next.Connect(port));
    next.SendFrame("{\"t\":3}");
    EXPECT_EQ(heartbeatReply(next), kHeartbeatReply);
    client.SendFrame("{\"t\":3}"); // the client that stayed is still served
    EXPECT_EQ(heartbeatReply(client), kHeartbeatReply);
}

INSTANTIATE_TEST_SUITE_P(AllAtOnce, ManyClientsDrop, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "HalfSendARequestFirst" : "Silently"; });

// The log under a burst: every line reaches the file in order, also when the service
// is stopped or crashes in the middle of it (lines are written by a writer thread).
enum class BurstEnd { Served, StopSignal, Crash };

class LogBurst : public LinkE2E, public testing::WithParamInterface<BurstEnd> {
protected:
    // The ids of the "Enter ProcessMessage" lines of the burst's requests, in file order.
    std::vector<int> LoggedIds()
    {
        static const QRegularExpression enter(R"(Enter ProcessMessage, msg=\{"t":4,"r":"x","i":(\d+)\})");
        std::vector<int> ids;
        for (auto it = enter.globalMatch(service.Log()); it.hasNext();)
            ids.push_back(it.next().captured(1).toInt());
        return ids;
    }
};

TEST_P(LogBurst, NoLineWrittenBeforeTheEndIsLost)
{
    const int kRequests = 10000;
    const BurstEnd end = GetParam();
    QByteArray burst;
    for (int i = 1; i <= kRequests; ++i) {
        const QByteArray payload = "{\"t\":4,\"r\":\"x\",\"i\":" + QByteArray::number(i) + "}";
        QByteArray frame(4, '\0');
        qToLittleEndian<qint32>(qint32(payload.size() - 1), frame.data());
        burst += frame + payload;
    }
    client.Write(burst);
    const int answered = end == BurstEnd::Served ? kRequests : kRequests / 2;
    for (int i = 1; i <= answered; ++i) {
        auto reply = Next();
        while (reply.contains("\"route\":")) // the line's own notifications may come in between
            reply = Next();
        ASSERT_EQ(reply, Ok(i));
    }
    if (end != BurstEnd::Served) {
        ::kill(pid_t(process.processId()), end == BurstEnd::StopSignal ? SIGTERM : SIGSEGV);
        ASSERT_TRUE(process.waitForFinished(60000));
    }

    // Every request answered before the end is in the log; the lines are in order
    // (after a crash the last batch may be written twice, nothing is missing).
    std::vector<int> ids;
    ASSERT_TRUE(WaitUntil([&] { ids = LoggedIds(); return ids.size() >= size_t(answered); }, 60000)) << ids.size();
    int next = 1;
    for (int id : ids) {
        if (end == BurstEnd::Crash && id < next)
            continue; // a repeated batch
        ASSERT_EQ(id, next) << "a line is missing or out of order";
        ++next;
    }
    EXPECT_GT(next, answered);
    if (end == BurstEnd::Crash) {
        EXPECT_TRUE(service.Log().contains("start exit process when system error\r\n"));
    }
    if (end == BurstEnd::StopSignal) {
        EXPECT_TRUE(service.Log().contains("start exit process\r\n"));
    }
}

std::string BurstName(const testing::TestParamInfo<BurstEnd> &info)
{
    return info.param == BurstEnd::Served ? "Served" : info.param == BurstEnd::StopSignal ? "StopSignal" : "Crash";
}

INSTANTIATE_TEST_SUITE_P(Burst, LogBurst, testing::Values(BurstEnd::Served, BurstEnd::StopSignal, BurstEnd::Crash), BurstName);

TEST(LinkPorts, RefusedPortsEndTheService)
{
    for (int bad : {65535, -1}) {
        ServiceProcess service;
        service.SetTimeScale(kTimeScale);
        EXPECT_TRUE(service.Start({Arg("--l=", bad)}).waitForFinished(30000)) << bad;
        EXPECT_TRUE(service.Log().contains("指定的服务端口 " + QString::number(bad) + " 无效")) << qPrintable(service.Log());
    }
    HttpServer taken(200); // holds a listening port
    ServiceProcess service;
    service.SetTimeScale(kTimeScale);
    EXPECT_TRUE(service.Start({Arg("--l=", taken.Port())}).waitForFinished(30000));
    EXPECT_TRUE(service.Log().contains("指定的服务端口 " + QString::number(taken.Port()) + " 已被占用，服务结束退出，请指定其他端口号再试"));
}

TEST(LinkPorts, TakenDefaultPortIsSkippedAndTheChoiceAnnounced)
{
    // 30358 busy. Services of other suites on the machine take it now and then for a
    // moment: one that lets it go between our try and the service's choice would hand
    // it to the service, so the test holds it itself, waiting for it while another
    // has it; one that holds it for long keeps it taken all the same.
    const int hold = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(hold, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(30358);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    WaitUntil([&] { return ::bind(hold, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0; }, 10000);
    ::listen(hold, 1);

    HttpServer client(200);
    ServiceProcess service;
    service.SetTimeScale(kTimeScale);
    service.StartOnAutomaticPort({Arg("--p=", client.Port())});
    ASSERT_TRUE(client.WaitFor(1));
    const auto request = client.Requests().front();
    EXPECT_TRUE(request.head.startsWith("POST / HTTP/1.1"));
    EXPECT_TRUE(request.head.toLower().contains("content-type: application/x-www-form-urlencoded"));
    ASSERT_TRUE(request.body.startsWith("act=phonebox&data=127.0.0.1:"));
    const int port = request.body.mid(28).toInt();
    EXPECT_GT(port, 30358);
    EXPECT_LE(port, 30358 + 10 * 10);
    RawClient c;
    ASSERT_TRUE(c.Connect(port));
    c.SendFrame("{\"t\":3}");
    EXPECT_EQ(c.ReadFrame(), kHeartbeatReply);
    // The start goes on once the announcement is over.
    ASSERT_TRUE(service.WaitForLog("Socket服务启动成功"));
    EXPECT_EQ(client.Requests().size(), 1u) << "a 200 ends the announcement";
    ::close(hold);
}

TEST(LinkPorts, AnnouncementTriesThreeTimesOnErrors)
{
    HttpServer client(500);
    const int port = FreePort();
    ServiceProcess service;
    service.SetTimeScale(kTimeScale); // the waits' lengths are checked at that pace
    service.Start({Arg("--l=", port), Arg("--p=", client.Port())});
    ASSERT_TRUE(client.WaitFor(3));
    const auto requests = client.Requests();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i].body, "act=phonebox&data=127.0.0.1:" + QByteArray::number(port));
    EXPECT_GE(requests[0].atMs, 2500 * kTimeScale) << "announced after the 3000 ms wait";
    EXPECT_GE(requests[1].atMs - requests[0].atMs, 900 * kTimeScale) << "a second between tries";
    EXPECT_GE(requests[2].atMs - requests[1].atMs, 900 * kTimeScale);
    const QString line = "通知协商端口失败，服务端口" + QString::number(port) + "，返回Http错误:500";
    ASSERT_TRUE(service.WaitForLog("Socket服务启动成功，服务端口: " + QString::number(port), 0, 30000));
    EXPECT_EQ(service.Log().count(line), 3);
    EXPECT_EQ(client.Requests().size(), 3u);
}

// Every orderly end tells the client's HTTP server once that the clipboard pickup
// stopped (the release before the end posts it and waits for it); unload, which
// keeps the process, too.
enum class End { CloseRequest, Terminate, HangUpSignal, Interrupt, Unload };

struct EndCase {
    const char *name;
    End end;
};

class OrderlyEnd : public testing::TestWithParam<EndCase> {};

TEST_P(OrderlyEnd, TellsTheClientOnceThatThePickupStopped)
{
    HttpServer http(200);
    const int port = FreePort();
    ServiceProcess service;
    service.SetTimeScale(kTimeScale);
    QProcess &process = service.Start({Arg("--l=", port), Arg("--p=", http.Port())});
    ASSERT_TRUE(service.WaitForLog("已开启剪贴板监控", 0, 30000)) << qPrintable(service.Log());
    RawClient client;
    ASSERT_TRUE(client.Connect(port));
    const End end = GetParam().end;
    const QByteArray off = "act=call&data={clipboard:false}";
    const auto posts = [&] {
        int n = 0;
        for (const auto &request : http.Requests())
            n += request.body == off;
        return n;
    };
    switch (end) {
    case End::CloseRequest: client.SendFrame("{\"t\":4,\"r\":\"close\",\"i\":1}"); break;
    case End::Unload: client.SendFrame("{\"t\":4,\"r\":\"unload\",\"i\":1}"); break;
    case End::Terminate: ::kill(pid_t(process.processId()), SIGTERM); break;
    case End::HangUpSignal: ::kill(pid_t(process.processId()), SIGHUP); break;
    case End::Interrupt: ::kill(pid_t(process.processId()), SIGINT); break;
    }
    if (end == End::Unload) {
        ASSERT_TRUE(client.WaitClosed(30000));
        ASSERT_TRUE(WaitUntil([&] { return posts() > 0; }, 30000));
        EXPECT_EQ(process.state(), QProcess::Running);
    } else {
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_TRUE(service.Log().contains("start exit process\r\n"));
    }
    EXPECT_EQ(posts(), 1) << qPrintable(service.Log());
}

INSTANTIATE_TEST_SUITE_P(Ends, OrderlyEnd,
                         testing::Values(EndCase{"CloseRequest", End::CloseRequest}, EndCase{"Terminate", End::Terminate},
                                         EndCase{"HangUpSignal", End::HangUpSignal}, EndCase{"Interrupt", End::Interrupt},
                                         EndCase{"Unload", End::Unload}),
                         [](const testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

} // namespace
