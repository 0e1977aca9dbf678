/*
 * Speaks the service's link over a loopback socket, each frame a four-byte length and then JSON
 * text in the code page. Requests go out under a running id; what comes in is cut into frames and
 * appended to parallel lists of objects, texts and read times. The lists are not emptied, so an
 * index stays valid. Nothing is received except inside the calls that read, which is why the free
 * functions below read two clients in turn to compare when each got a notification.
 */
#include "linkclient.h"

#include "../../launcher/showrequest.h" // kClientPort

#include "codepage.h"
#include "portclaim.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

// The port is claimed before it is probed, so two test processes can't both settle on it. The
// probe's socket closes on return, which leaves the port to the service.
int FreeLoopbackPort()
{
    // The service takes ports up to 32767 only, below the kernel's ephemeral range;
    // stay away from its automatic range, 30358 and up, and from the client's fixed
    // port that the launcher's tests hold.
    for (;;) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(10000));
        if (port == kClientPort || !ClaimPortForThisProcess(port))
            continue;
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
}

namespace {
const QElapsedTimer &SharedClock()
{
    // Started by the first call and shared from then on, so read times of different clients can be
    // subtracted.
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}
} // namespace

qint64 LinkClient::ClockMs()
{
    return SharedClock().elapsed();
}

bool LinkClient::Connect(int port, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(1000)) {
            Send({{"t", 0}, {"b", QJsonObject{{"user", "tester"}}}});
            // The answer to the handshake stays in the lists, so it takes an index of its own
            // ahead of later replies.
            return WaitFor([](const QJsonObject &m) { return m.value("type").toInt() == 1; }) >= 0;
        }
        socket.abort();
        QThread::msleep(20); // the service listens a moment after it starts
    }
    return false;
}

void LinkClient::Close()
{
    socket.disconnectFromHost();
}

void LinkClient::Send(const QJsonObject &message)
{
    const QByteArray payload = ToAnsi(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    // The length field is one less than the payload's bytes: 301 bytes give 300, sent low byte
    // first as 2C 01 00 00.
    const qint32 length = qint32(payload.size() - 1);
    QByteArray frame(4, '\0');
    for (int i = 0; i < 4; ++i)
        frame[i] = char((length >> (8 * i)) & 0xff);
    socket.write(frame + payload);
    socket.waitForBytesWritten(3000);
}

int LinkClient::Request(const QString &route, const QJsonObject &body)
{
    const int id = nextId++;
    Send({{"t", 4}, {"r", route}, {"i", id}, {"b", body}});
    return id;
}

void LinkClient::ReadAvailable()
{
    buffer += socket.readAll();
    while (buffer.size() >= 4) {
        qint32 length = 0;
        for (int i = 0; i < 4; ++i)
            length |= qint32(uchar(buffer[i])) << (8 * i);
        // A frame not yet complete stays in the buffer for the next read; with length 300 it needs
        // 305 bytes.
        if (buffer.size() < 4 + length + 1)
            return;
        const QString text = FromAnsi(buffer.mid(4, length + 1));
        buffer.remove(0, 4 + length + 1);
        // One frame may carry several messages, and the three lists grow together so that one
        // index fits all.
        for (const QString &line : text.split("\r\n", Qt::SkipEmptyParts)) {
            messages << QJsonDocument::fromJson(line.toUtf8()).object();
            texts << line;
            arrivals << ClockMs();
        }
    }
}

qint64 LinkClient::ReceivedAtMs(int index) const
{
    return arrivals.value(index, -1);
}

const QList<QJsonObject> &LinkClient::Received()
{
    socket.waitForReadyRead(0);
    ReadAvailable();
    return messages;
}

int LinkClient::WaitFor(const std::function<bool(const QJsonObject &)> &match, int from, int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        ReadAvailable();
        for (int i = from; i < messages.size(); ++i)
            if (match(messages[i]))
                return i;
        // Checked after the messages, so one that was read before a disconnect is still found, and
        // ms 0 means a single look without waiting.
        if (timer.elapsed() >= ms || socket.state() != QTcpSocket::ConnectedState)
            return -1;
        socket.waitForReadyRead(100);
    }
}

int LinkClient::WaitForState(int state, int from, int ms)
{
    return WaitFor([state](const QJsonObject &m) { return IsState(m, state); }, from, ms);
}

QList<int> LinkClient::States()
{
    QList<int> states;
    for (const QJsonObject &m : Received())
        if (m.value("route").toString() == "onCallStateChange")
            states << m.value("body").toObject().value("state").toInt();
    return states;
}

void LinkClient::Drain(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        socket.waitForReadyRead(50);
        ReadAvailable();
    }
}

void LinkClient::Poll(int ms)
{
    socket.waitForReadyRead(ms);
    ReadAvailable();
}

bool ReadEach(const QList<LinkClient *> &clients, const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Short turns keep one quiet client from delaying the read times of the others.
        for (LinkClient *client : clients)
            client->Poll(1);
        if (done())
            return true;
        if (timer.elapsed() >= ms)
            return false;
    }
}

std::function<bool(const QJsonObject &)> ReplyTo(int id)
{
    // Request ids start at 1, so a message without an id, read as 0, matches no request.
    return [id](const QJsonObject &m) { return !m.contains("route") && m.value("id").toInt() == id; };
}

void ExpectNotifiedAtOnce(LinkClient &requester, int requesterFrom, LinkClient &observer, int observerFrom,
                          const std::function<bool(const QJsonObject &)> &until, int waited)
{
    int later = -1;
    // Waiting on the requester alone would leave the observer's messages unread and their times
    // too late.
    ASSERT_TRUE(ReadEach({&requester, &observer}, [&] {
        later = requester.WaitFor(until, requesterFrom, 0);
        return later >= 0;
    })) << "the requester never got the message the test waits for";
    const qint64 laterAt = requester.ReceivedAtMs(later);
    int judged = 0;
    int next = requesterFrom; // the requester's notifications in the observer's order
    for (int i = observerFrom; i < observer.Received().size(); ++i) {
        const qint64 seenAt = observer.ReceivedAtMs(i);
        if (!observer.Received()[i].contains("route") || laterAt - seenAt < waited)
            continue;
        // Searching on from the last match pairs repeated identical texts one to one.
        while (next < requester.Received().size() && requester.ReceivedText(next) != observer.ReceivedText(i))
            ++next;
        ASSERT_LT(next, requester.Received().size()) << "the requester never got " << observer.ReceivedText(i).toStdString();
        const qint64 requesterAt = requester.ReceivedAtMs(next);
        // With the observer at 400 ms and the later message at 1000, the requester must have it
        // before 700.
        EXPECT_LT(requesterAt - seenAt, (laterAt - seenAt) / 2)
            << observer.ReceivedText(i).toStdString() << ": observer at " << seenAt << " ms, requester at "
            << requesterAt << " ms, the later message at " << laterAt << " ms";
        ++judged;
        ++next;
    }
    EXPECT_GT(judged, 0) << "no notification came " << waited << " ms or more before the later message";
}

bool IsState(const QJsonObject &message, int state)
{
    return message.value("route").toString() == "onCallStateChange" &&
           message.value("body").toObject().value("state").toInt() == state;
}
