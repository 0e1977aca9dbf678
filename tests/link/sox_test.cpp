// The socket layer against real loopback peers, inside a Qt event loop.
#include "peerowner.h"
#include "pumpwait.h"
#include "rawclient.h"
#include "soxctl.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include "qtprint.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <functional>

namespace {

// Runs cSoxCtl against RawClient peers over loopback and checks what it returns and what it
// reports through its events. A Recorder stores the events in order of arrival, and the tests
// compare these lists after WaitFor has pumped the event loop until a condition holds. The layer
// works on the test's own thread, so where a client's blocking read needs the layer to keep
// writing, the read runs on a second thread while the test goes on pumping. FindTcpOwner is
// checked apart from this, on fixed table texts.
struct Recorder : cSoxCtlEvents {
    std::vector<int> connections, closes;
    std::vector<std::pair<int, QByteArray>> data;
    QStringList errors; // "code snippet"
    void OnClose(int slot) override { closes.push_back(slot); }
    void OnConnection(int slot) override { connections.push_back(slot); }
    void OnDataArrival(int slot, const QByteArray &p) override { data.emplace_back(slot, p); }
    void OnError(int, int code, const QString &, const QString &, const QString &snippet) override
    {
        errors << QString::number(code) + ' ' + snippet;
    }
    void OnRecvProgress(int, qint64, qint64) override {}
    void OnState(int, int) override {}
    void OnStatus(int, const QString &, const QString &) override {}
};

// Processes events until the condition holds (generous time-out).
template <typename Cond>
bool WaitFor(Cond cond, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before any pumping, so one that already holds costs no time.
    while (!cond() && t.elapsed() < ms)
        PumpWait(5);
    // Asked once more, so that a condition met by the last round of events still counts after the
    // time is up.
    return cond();
}

// A layer of its own (events of the test's own kind) with one raw client connected
// to it: the client's slot once it is connected, or -1.
int ConnectOwn(cSoxCtl &own, Recorder &events, RawClient &client)
{
    const int ownPort = FreePort();
    // The blocking connect succeeds although no events run yet: the kernel completes the handshake
    // for a listening socket, and the layer picks the client up later, inside WaitFor.
    if (own.Listen("127.0.0.1", ownPort) < 0 || !client.Connect(ownPort))
        return -1;
    // The first test guards the index: connections[0] is read only once there is an entry.
    if (!WaitFor([&] { return !events.connections.empty() && own.State(events.connections[0]) == kSoxConnected; }))
        return -1;
    return events.connections[0];
}

class SoxTest : public testing::Test {
protected:
    // Declared before ctl, which refers to it, so it is built first and destroyed last. The port
    // must likewise stand before the listener that uses it.
    Recorder rec;
    cSoxCtl ctl{rec};
    int port = FreePort();
    int listener = ctl.Listen("127.0.0.1", port);

    // Accepts one raw client and waits until its slot is connected (state 3).
    int AcceptOne(RawClient &client)
    {
        EXPECT_TRUE(client.Connect(port));
        // Meant for the first client of a test: with an earlier entry in the list this wait ends
        // at once and back() could be the older slot. The test with two clients waits for its
        // second one itself.
        EXPECT_TRUE(WaitFor([&] { return !rec.connections.empty(); }));
        const int slot = rec.connections.back();
        EXPECT_TRUE(WaitFor([&] { return ctl.State(slot) == kSoxConnected; }));
        return slot;
    }
};

TEST_F(SoxTest, ListenRefusesBadPortsAndPortsInUse)
{
    ASSERT_GE(listener, 0);
    EXPECT_EQ(ctl.Listen("127.0.0.1", 65535), -1);
    // A host name is refused even on another port; the address has to be given in numbers.
    EXPECT_EQ(ctl.Listen("localhost", port + 1), -1);
    EXPECT_EQ(ctl.Listen("127.0.0.1", port), -1);
    // One error for each refused call, in call order. 10048 is the WinSock number for an address
    // in use, reported here on this platform too.
    EXPECT_EQ(rec.errors, (QStringList{"0 Invalid Port: ", "0 Invalid NL Address: ", "10048 On Bind"}));
}

TEST_F(SoxTest, FramesArriveWholeAndInOrder)
{
    RawClient client;
    const int slot = AcceptOne(client);
    // The line break inside the payload shows that frames are cut by their length word and not at
    // line ends.
    client.SendFrame("a\r\nb");
    // Built by hand so that it can be cut: the word is 4, one less than the five bytes of "split",
    // with the low byte first.
    const QByteArray split = [] { QByteArray f(4, '\0'); f[0] = 4; return f + "split"; }();
    // Five bytes are the whole length word and the "s", so the layer knows the length but lacks
    // the rest.
    client.Write(split.left(5));
    ASSERT_TRUE(WaitFor([&] { return rec.data.size() == 1; }));
    // Goes on pumping after the first frame, so that a wrongly delivered half has time to show up.
    PumpWait(100);
    EXPECT_EQ(rec.data.size(), 1u) << "half a frame is not delivered";
    client.Write(split.mid(5));
    ASSERT_TRUE(WaitFor([&] { return rec.data.size() == 2; }));
    EXPECT_EQ(rec.data[0], std::make_pair(slot, QByteArray("a\r\nb")));
    EXPECT_EQ(rec.data[1].second, "split");
}

// A handler that waits: frames that come meanwhile on the same socket are read after
// the handler returns, in order and never nested, and the waiting socket does not keep
// the loop busy (its read events are off until its pass ends).
TEST_F(SoxTest, FramesThatComeWhileAHandlerWaitsFollowInOrderWithoutBusyWaiting)
{
    struct Waiting : Recorder {
        int depth = 0, deepest = 0;
        std::function<void()> during;
        void OnDataArrival(int slot, const QByteArray &p) override
        {
            // Counts the handler calls that are open at the same moment; a frame delivered from
            // inside the wait would raise deepest to 2.
            deepest = std::max(deepest, ++depth);
            Recorder::OnDataArrival(slot, p);
            // Only the first frame waits, so the later ones are just recorded.
            if (p == "first" && during)
                during();
            --depth;
        }
    } waiting;
    cSoxCtl own{waiting};
    RawClient client;
    ASSERT_GE(ConnectOwn(own, waiting, client), 0);
    double cpuInWait = 0;
    waiting.during = [&] {
        for (const char *text : {"second", "third", "fourth"})
            client.SendFrame(text);
        // clock() counts processor time, not elapsed time: a sleeping wait of 300 ms uses almost
        // none, while a loop woken again and again by the unread socket would use most of it.
        const clock_t before = clock();
        PumpWait(300);
        cpuInWait = double(clock() - before) / CLOCKS_PER_SEC;
    };
    client.SendFrame("first");
    ASSERT_TRUE(WaitFor([&] { return waiting.data.size() == 4; }));
    QByteArrayList texts;
    for (const auto &[slot, payload] : waiting.data)
        texts << payload;
    EXPECT_EQ(texts, (QByteArrayList{"first", "second", "third", "fourth"}));
    // One means that no frame was handed over while another was still being handled.
    EXPECT_EQ(waiting.deepest, 1);
    EXPECT_LT(cpuInWait, 0.15) << "the loop spun while the handler waited";
}

// A socket's reading waits for its own pass, its writing does not: what a handler
// of that socket sends while it waits reaches the client during the wait, in the
// order it was sent, a text larger than the socket's buffer included (the rest goes
// out on write events inside the wait).
class SendsDuringOwnPass : public SoxTest, public testing::WithParamInterface<int> {};

TEST_P(SendsDuringOwnPass, ReachTheClientWhileTheHandlerWaits)
{
    struct Sending : Recorder {
        std::function<void(int)> during;
        bool done = false;
        void OnDataArrival(int slot, const QByteArray &p) override
        {
            Recorder::OnDataArrival(slot, p);
            during(slot);
            done = true;
        }
    } sending;
    cSoxCtl own{sending};
    RawClient client;
    ASSERT_GE(ConnectOwn(own, sending, client), 0);

    const QByteArray big(GetParam(), 'n');
    std::vector<QByteArray> read;
    // Set by the reader thread after its last frame. The vector itself is looked at only after the
    // join.
    std::atomic<bool> allRead = false;
    bool readInsideTheWait = false;
    sending.during = [&](int slot) {
        // The slot stays in the receiving state for the whole handler call, and SendData must
        // accept texts in that state.
        EXPECT_EQ(own.State(slot), kSoxReceiving);
        EXPECT_EQ(own.SendData(slot, "first"), 0);
        EXPECT_EQ(own.SendData(slot, QString::fromLatin1(big)), 0);
        EXPECT_EQ(own.SendData(slot, "last"), 0);
        // ReadFrame blocks, and the rest of a large text goes out only while this thread pumps
        // events; reading here would leave both sides waiting.
        std::thread reader([&] {
            for (int i = 0; i < 3; ++i)
                if (auto frame = client.ReadFrame())
                    read.push_back(*frame);
            allRead = true;
        });
        // Runs the loop inside the handler. The result tells frames that arrived during the wait
        // from frames that arrived after the handler returned.
        readInsideTheWait = WaitFor([&] { return allRead.load(); }); // the handler's wait
        // Comes to an end even when frames are missing, since each ReadFrame has its own time-out.
        reader.join();
        EXPECT_EQ(own.State(slot), kSoxReceiving) << "still inside the pass";
    };
    client.SendFrame("request");
    ASSERT_TRUE(WaitFor([&] { return sending.done; }));
    EXPECT_TRUE(readInsideTheWait);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], "first");
    EXPECT_EQ(read[1], big);
    EXPECT_EQ(read[2], "last");
    EXPECT_TRUE(sending.errors.isEmpty()) << qPrintable(sending.errors.join('\n'));
}

// A short text, and one far larger than the socket's send buffer.
INSTANTIATE_TEST_SUITE_P(Sizes, SendsDuringOwnPass, testing::Values(10, 1000000));

// A client that never reads: once more than the bound would wait for it, it is
// closed (one close), while a client that reads gets every frame, in order.
TEST_F(SoxTest, AClientThatNeverReadsIsClosedAndTheOthersLoseNothing)
{
    RawClient stuck, reader;
    const int small = 4096; // the kernel holds little for it
    const int stuckSlot = AcceptOne(stuck);
    ::setsockopt(stuck.Descriptor(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(reader.Connect(port));
    ASSERT_TRUE(WaitFor([&] { return rec.connections.size() == 2 && ctl.State(rec.connections[1]) == kSoxConnected; }));
    const int readerSlot = rec.connections[1];
    std::atomic<int> sent = 0, read = 0;
    std::atomic<bool> inOrder = true;
    std::jthread reading([&](std::stop_token stop) {
        // After the stop request it reads on until it has caught up with the number sent, so
        // frames still under way are counted.
        while (!stop.stop_requested() || read < sent)
            if (const auto frame = reader.ReadFrame(2000)) {
                // Each text starts with its round number, which must equal the count of frames
                // read so far: the fourth frame starts with "3:". A lost or swapped frame breaks
                // the match.
                inOrder = inOrder && frame->startsWith(QByteArray::number(read.load()) + ':');
                ++read;
            } else if (stop.stop_requested()) {
                // A read that times out after the stop request ends the loop, so a lost frame
                // fails the test instead of hanging it.
                break;
            }
    });
    const QString pad(90000, 'p');
    const size_t closesBefore = rec.closes.size();
    int rounds = 0;
    // Ends with the first close; the limit of 1000 rounds keeps the test finite if none comes.
    for (; rounds < 1000 && rec.closes.size() == closesBefore; ++rounds) {
        const QString text = QString::number(rounds) + ':' + pad;
        // The result is left unchecked because this slot may be closed at any round, while the
        // reader's send below must succeed each time.
        ctl.SendData(stuckSlot, text);
        ASSERT_EQ(ctl.SendData(readerSlot, text), 0);
        ++sent;
        // Lets write events run between the rounds, so that the reader's frames drain while the
        // stuck client's pile up.
        PumpWait(1);
    }
    // The numbering continues from rounds, so the order check in the reading thread holds for
    // these five as well.
    for (int extra = 0; extra < 5; ++extra, ++rounds) { // the reader goes on
        ASSERT_EQ(ctl.SendData(readerSlot, QString::number(rounds) + ':' + pad), 0);
        ++sent;
    }
    WaitFor([&] { return read == sent; }, 30000);
    reading.request_stop();
    reading.join();
    // Exactly one close, and it belongs to the stuck client; the reader's slot must not appear.
    EXPECT_EQ(rec.closes, std::vector<int>{stuckSlot});
    EXPECT_EQ(ctl.State(stuckSlot), kSoxClosed);
    // The five extra rounds went to the reader alone and are taken off. What remains, times 90000
    // bytes, is the least that was handed over for the stuck client before it was closed.
    EXPECT_GE(qsizetype(rounds - 5) * 90000, cSoxCtl::kMaxUnsent) << "closed before the bound was passed";
    EXPECT_EQ(read.load(), sent.load());
    EXPECT_TRUE(inOrder);
    // Reads away what the kernel still held for this client and then finds the end of the
    // connection.
    EXPECT_TRUE(stuck.WaitClosed(10000));
}

TEST_F(SoxTest, SendsLargeTextsInChunksAndRefusesEmptyOnes)
{
    RawClient client;
    const int slot = AcceptOne(client);
    const QString big(300000, 'x');
    EXPECT_EQ(ctl.SendData(slot, big), 0);
    // Queued behind the large text, so it must arrive after it and not between its chunks.
    EXPECT_EQ(ctl.SendData(slot, "tail"), 0);
    EXPECT_EQ(ctl.SendData(slot, ""), -1);
    std::optional<QByteArray> first, second;
    // Read on a thread of its own, since the 300000 bytes leave in parts while this thread pumps.
    std::thread reader([&] { first = client.ReadFrame(); second = client.ReadFrame(); });
    WaitFor([&] { return ctl.State(slot) == kSoxConnected && ctl.Count() > 0; }, 2000);
    QElapsedTimer t;
    t.start();
    while (!second && t.elapsed() < 10000)
        PumpWait(5);
    reader.join();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 300000);
    EXPECT_EQ(*second, "tail");
    // Only the empty text raises an error; the two that were accepted leave none.
    EXPECT_EQ(rec.errors, QStringList{"0 Invalid Data. Possible cause: No Data to send eg. a blank string"});
}

TEST_F(SoxTest, PeerCloseRaisesOneCloseAndShutReportsIt)
{
    RawClient client;
    const int slot = AcceptOne(client);
    client.Close();
    ASSERT_TRUE(WaitFor([&] { return !rec.closes.empty(); }));
    // Pumps a little longer, so that a second close for the same slot would be caught.
    PumpWait(50);
    EXPECT_EQ(rec.closes, std::vector<int>{slot});
    // The slot is already closed by the peer: Shut and SendData both return -1 and each adds one
    // error line.
    EXPECT_EQ(ctl.Shut(slot), -1);
    EXPECT_EQ(ctl.SendData(slot, "x"), -1);
    EXPECT_EQ(rec.errors, (QStringList{"0 Sox: " + QString::number(slot) + " already closed", "0 Invalid Sox State: 0"}));
}

TEST_F(SoxTest, ShutClosesGracefullyAndShutDownStopsListening)
{
    RawClient client;
    const int slot = AcceptOne(client);
    EXPECT_EQ(ctl.Shut(slot), 0);
    // Blocks without pumping events, so the close has to reach the client without further help
    // from the loop.
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(ctl.ShutDown(), 0);
    EXPECT_EQ(ctl.Count(), 0);
    RawClient late;
    // Nothing listens any more, so each try within the 200 ms is refused.
    EXPECT_FALSE(late.Connect(port, 200));
}

// An accepted client is sent to from the moment it is accepted: what is sent before
// its connection completes waits for it and arrives first, in order.
TEST(SoxAccept, WhatIsSentAtAcceptArrivesFirst)
{
    struct Greeting : Recorder {
        // Filled in after construction, because the layer needs the event object first and the
        // handler needs the layer.
        cSoxCtl *ctl = nullptr;
        std::vector<int> results;
        void OnConnection(int slot) override
        {
            Recorder::OnConnection(slot);
            // Results are collected here and compared later: first the state at accept, then what
            // the two sends returned.
            results.push_back(ctl->State(slot));
            results.push_back(ctl->SendData(slot, "one"));
            results.push_back(ctl->SendData(slot, "two"));
        }
    } greeting;
    cSoxCtl own{greeting};
    greeting.ctl = &own;
    RawClient client;
    const int slot = ConnectOwn(own, greeting, client);
    ASSERT_GE(slot, 0);
    // Both sends are taken while the slot is still pending, so a handler may greet a client as
    // soon as it is accepted.
    EXPECT_EQ(greeting.results, (std::vector<int>{kSoxPending, 0, 0}));
    // Sent after the connection completed; it must still come behind the two texts that had
    // waited.
    EXPECT_EQ(own.SendData(slot, "three"), 0);
    std::optional<QByteArray> frames[3];
    std::atomic<bool> done = false;
    std::thread reader([&] {
        for (auto &frame : frames)
            frame = client.ReadFrame();
        done = true;
    });
    WaitFor([&] { return done.load(); }); // the loop runs while the client reads
    reader.join();
    EXPECT_EQ(frames[0], QByteArray("one"));
    EXPECT_EQ(frames[1], QByteArray("two"));
    EXPECT_EQ(frames[2], QByteArray("three"));
    EXPECT_TRUE(greeting.errors.isEmpty()) << qPrintable(greeting.errors.join('\n'));
}

TEST_F(SoxTest, SelfConnectionStaysPendingUntilItsFirstWriteEvent)
{
    // The layer connects to its own listener, so one object holds both ends.
    const int own = ctl.Connect("127.0.0.1", port);
    ASSERT_GE(own, 0);
    EXPECT_EQ(ctl.State(own), kSoxPending);
    // No events have run since Connect, so the slot is pending. An outgoing slot refuses to send
    // in that state, unlike an accepted one, which keeps the text for later.
    EXPECT_EQ(ctl.SendData(own, "test connection"), -1);
    EXPECT_EQ(ctl.Shut(own), 0);
    // One close for the connecting end and one for the end the listener accepted.
    ASSERT_TRUE(WaitFor([&] { return rec.closes.size() == 2; })) << "both ends close";
}

TEST(PeerOwner, FindsTheRowOfThePeerSocket)
{
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:7696 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:D431 0100007F:7696 01 00000000:00000000 00:00000000 00000000  1234        0 2 1\n";
    sockaddr_in peer{}, server{};
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(0xD431);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(30358);
    EXPECT_EQ(FindTcpOwner(table, false, peer, server), 1234u);
    // With the two ends swapped no row fits: the match goes by local and remote address together,
    // not by either alone.
    EXPECT_FALSE(FindTcpOwner(table, false, server, peer));
    // The IPv6 form of the table, where an IPv4 address stands mapped behind FFFF0000. The same
    // IPv4 peer and server must be found in it.
    const QByteArray table6 =
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 0000000000000000FFFF00000100007F:D431 0000000000000000FFFF00000100007F:7696 01 00000000:00000000 00:00000000 00000000   77\n";
    EXPECT_EQ(FindTcpOwner(table6, true, peer, server), 77u);
}

TEST_F(SoxTest, ConnectionsOfThisUserAreAccepted)
{
    // Client and layer live in one process and so belong to the same user; a refusal would show as
    // a missing connection or an error line.
    RawClient client;
    const int slot = AcceptOne(client);
    EXPECT_GE(slot, 0);
    EXPECT_TRUE(rec.errors.isEmpty());
}

} // namespace
