// clientlink.cpp - port choice, the socket event handlers and NotifyClient.
#include "clientlink.h"

#include "codepage.h"
#include "framing.h"
#include "http.h"
#include "log.h"
#include "pumpwait.h"
#include "startup.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

const int kFirstPort = 30358;
const int kAutoAttempts = 10;
const int kMaxServicePort = 32767; // the port is kept as a 16-bit signed number
const char *const kLoopback = "127.0.0.1";

QString Key(int slot) { return QString::number(slot); }

// The frame of a message, or nothing (with a log line) when a client would take it
// for unframed text: the values that go into messages are bounded (valuelimits.h)
// so that this does not happen.
QByteArray FrameOf(const QString &text)
{
    QByteArray frame = cSoxCtl::Frame(text);
    if (frame.size() - 4 > kMaxFramedWord + 1) {
        TraceLine(QStringLiteral("消息超过 ") + QString::number(kMaxFramedWord + 1) + QStringLiteral(" 字节，未发送: ") + text);
        frame.clear();
    }
    return frame;
}

} // namespace

ClientLink::ClientLink(LinkOperations &ops) : dispatcher_(*this, ops)
{
    showError = [](const QString &text) { LogMsg(text); };
}

ClientLink::~ClientLink()
{
    delete Sox.data();
}

int ClientLink::ChooseServicePort()
{
    const int requested = Startup().servicePort;
    if (requested < 0 || requested > kMaxServicePort) {
        TraceLine(QStringLiteral("指定的服务端口 ") + QString::number(requested) + QStringLiteral(" 无效，端口号应在1到")
                  + QString::number(kMaxServicePort) + QStringLiteral("之间，服务结束退出，请指定其他端口号再试"));
        PumpWait(500);
        return -1;
    }
    int port = requested ? requested : kFirstPort;
    const int attempts = requested ? 1 : kAutoAttempts;
    bool listening = false;
    for (int attempt = 0; attempt < attempts && !listening; ++attempt) {
        if (!Sox)
            Sox = new cSox(*this);
        if (Sox->Listen(QLatin1String(kLoopback), port) >= 0) {
            Sox->Init();
            listening = true;
        } else if (!requested && attempt + 1 < attempts) {
            port += int(std::nearbyint(QRandomGenerator::global()->generateDouble() * 10));
        }
    }
    if (!listening && requested) {
        TraceLine(QStringLiteral("指定的服务端口 ") + QString::number(port) + QStringLiteral(" 已被占用，服务结束退出，请指定其他端口号再试"));
        PumpWait(500);
        return -1;
    }
    if (!listening) {
        showError(QStringLiteral("可用服务端口范围均被占用，请重启系统后重试！"));
        return -1;
    }
    port_ = port;

    // Self-test: the connection is still pending, so nothing is sent; the listening
    // side sees a client come and go.
    testSocket_ = Sox->Connect(QLatin1String(kLoopback), port);
    if (testSocket_ >= 0) {
        Sox->SendData(testSocket_, QStringLiteral("test connection"));
        Sox->Shut(testSocket_);
    }

    PumpWait(3000);
    if (Startup().clientPort > 0 && !Exiting())
        AnnouncePort(Startup().clientPort, port);
    return port;
}

void ClientLink::StopServer()
{
    if (!Sox)
        return;
    for (const auto &[slot, value] : std::vector(clientSet_.Items()))
        Sox->Shut(slot.toInt());
    if (Sox)
        Sox->ShutDown();
    // Deleted once the events that may be running inside it have returned.
    if (Sox)
        Sox->deleteLater();
    Sox = nullptr;
}

QString ClientLink::ClientName(int slot) const
{
    return (slot == testSocket_ ? QStringLiteral("测试") : QString()) + QStringLiteral("客户端 ") + QString::number(slot);
}

void ClientLink::Sox_OnConnection(int slot)
{
    PrintInForm(ClientName(slot) + QStringLiteral(" 已连接!"));
    clientSet_.Add(Key(slot), 1);
    notifySet_.Add(Key(slot), 1);
}

void ClientLink::Sox_OnDataArrival(int slot, const QByteArray &payload)
{
    for (const QString &message : SplitMessages(FromAnsi(payload)))
        dispatcher_.ProcessMessage(slot, message);
}

void ClientLink::Sox_OnClose(int slot)
{
    if (!clientSet_.Exists(Key(slot))) { // the self-test socket's own end
        if (slot == testSocket_)
            testSocket_ = -1; // its slot may serve a real client next: no test any more
        return;
    }
    PrintInForm(ClientName(slot) + QStringLiteral(" 已断开连接!"));
    clientSet_.Remove(Key(slot));
    notifySet_.Remove(Key(slot));
}

void ClientLink::Sox_OnError(const QString &description)
{
    PrintInForm(QStringLiteral("Socket服务出错:") + description);
}

void ClientLink::Reply(int slot, const QString &text)
{
    if (!Sox)
        return;
    const QByteArray frame = FrameOf(text);
    if (!frame.isEmpty())
        Sox->SendFrame(slot, frame);
}

void ClientLink::SetHandshaked()
{
    if (Sox)
        Sox->Handshaked = true;
}

void ClientLink::NotifyClient(const QString &text)
{
    TraceLine(QStringLiteral("NotifyClient:") + text);
    // Every client gets the same bytes, encoded once; the pending events run once all
    // sends are queued (see docs/link.md: why this keeps each client's order).
    if (!Sox)
        return;
    const QByteArray frame = FrameOf(text + QStringLiteral("\r\n"));
    if (frame.isEmpty())
        return;
    for (const auto &[slot, value] : std::vector(notifySet_.Items()))
        Sox->SendFrame(slot.toInt(), frame);
    ProcessPending();
}

