// link_bench - round trips and notification delivery of the client link, side by side
// with a minimal server on the same framing (the floor).
//
//   link_bench [round trips, default 5000] [notifications per client count, default 300]
//
// Prints, for the real dialhost (default options: verbose lines on) and for the floor
// (one thread, epoll, the same framing): the median and 99th percentile of heartbeat
// round trips on one connection, and of the time until one notification has reached
// every one of 1, 10 and 50 clients. Floor and service alternate in every round.
#include "framing.h"
#include "rawclient.h"
#include "service.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <chrono>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kHeartbeat = "{\"t\":3}";
const QByteArray kHandshake = "{\"t\":0,\"b\":{\"user\":\"bench\"}}";

// Connects and shakes hands, as every client does first.
void Open(RawClient &c, int port)
{
    c.Connect(port);
    c.SendFrame(kHandshake);
    c.ReadFrame();
}
// A sipLogin without parameters: the service sends its result (0) to every client
// and answers with code 500, without starting the softphone, whose start (and, on a
// machine without a sound card, its failure) would be timed instead of the fan-out.
const QByteArray kBroadcastRequest = "{\"t\":4,\"r\":\"sipLogin\",\"i\":1}";
const QByteArray kNotificationStart = "{\"type\":4, \"id\""; // the generic reply has no blank

// The floor: a process of its own with one thread, epoll over every connection, the
// same frames; a heartbeat is answered, a sipLogin is sent to every client and then
// answered. It is a process, as the service is, so that neither shares the client's.
class FloorServer {
public:
    // Forks; made before any other thread exists.
    FloorServer()
    {
        listener_ = ListenOnFreePort(port_);
        child_ = ::fork();
        if (child_ == 0) {
            epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
            Watch(listener_);
            Run();
            ::_exit(0);
        }
        ::close(listener_);
    }
    ~FloorServer()
    {
        if (child_ > 0) {
            ::kill(child_, SIGTERM);
            ::waitpid(child_, nullptr, 0);
        }
    }
    int Port() const { return port_; }

private:
    struct Conn {
        int fd;
        FrameSplitter frames;
    };
    void Watch(int fd)
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
    }
    static void Send(int fd, const QByteArray &frame) { ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL); }
    void Run()
    {
        // Every answer is encoded once: the floor does nothing it need not do.
        const QByteArray notification = EncodeFrame("{\"type\":4, \"id\":1, \"code\":200, \"body\":0}\r\n");
        const QByteArray reply = EncodeFrame("{\"type\":4,\"id\":1, \"code\":200, \"body\":{}}");
        const QByteArray handshake = EncodeFrame("{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
        const QByteArray heartbeat = EncodeFrame("{\"type\":3}");
        epoll_event events[64];
        for (;;) {
            const int ready = ::epoll_wait(epoll_, events, 64, -1);
            for (int e = 0; e < ready; ++e) {
                const int fd = events[e].data.fd;
                if (fd == listener_) {
                    const int accepted = ::accept(listener_, nullptr, nullptr);
                    const int on = 1;
                    ::setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    clients_.push_back({accepted, {}});
                    Watch(accepted);
                    continue;
                }
                char chunk[8192];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                auto conn = std::find_if(clients_.begin(), clients_.end(), [fd](const Conn &c) { return c.fd == fd; });
                if (n <= 0) {
                    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    clients_.erase(conn);
                    continue;
                }
                conn->frames.Append(QByteArray(chunk, int(n)));
                while (auto step = conn->frames.Next()) {
                    if (!step->complete)
                        break;
                    if (step->payload.contains("sipLogin")) {
                        for (auto &other : clients_)
                            Send(other.fd, notification);
                        Send(fd, reply);
                    } else if (step->payload.contains("\"t\":0")) {
                        Send(fd, handshake);
                    } else {
                        Send(fd, heartbeat);
                    }
                }
            }
        }
    }
    int port_ = 0, listener_ = -1, epoll_ = -1;
    pid_t child_ = -1;
    std::vector<Conn> clients_;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Microseconds of each heartbeat round trip on one connection.
std::vector<double> MeasureRoundTrips(int port, int count)
{
    RawClient c;
    Open(c, port);
    for (int i = 0; i < 100; ++i) { // warm up
        c.SendFrame(kHeartbeat);
        c.ReadFrame();
    }
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        const auto t = Clock::now();
        c.SendFrame(kHeartbeat);
        c.ReadFrame();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    return us;
}

// Microseconds from sending the request until the last client holds the notification.
// The clients are read as a client of many connections reads them: each connection
// whose data has arrived (epoll), with one receive, not one blocking read after the
// other, so that the reader's own wake-ups are not what is timed.
std::vector<double> MeasureNotify(int port, int clients, int count)
{
    struct Reader {
        RawClient client;
        FrameSplitter frames;
    };
    std::vector<std::unique_ptr<Reader>> all;
    const int ready = ::epoll_create1(EPOLL_CLOEXEC);
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_unique<Reader>());
        Open(all.back()->client, port);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        ::epoll_ctl(ready, EPOLL_CTL_ADD, all.back()->client.Descriptor(), &e);
    }
    std::vector<double> us;
    std::vector<epoll_event> events(static_cast<size_t>(clients));
    for (int i = 0; i < count + 10; ++i) {
        int notified = 0;
        bool replied = false;
        const auto t = Clock::now();
        double elapsed = 0;
        all[0]->client.SendFrame(kBroadcastRequest);
        while (notified < clients || !replied) {
            const int n = ::epoll_wait(ready, events.data(), clients, 10000);
            if (n <= 0) {
                std::fprintf(stderr, "a notification did not arrive\n");
                std::exit(1);
            }
            for (int e = 0; e < n; ++e) {
                Reader &r = *all[events[size_t(e)].data.u32];
                char chunk[65536];
                const ssize_t got = ::recv(r.client.Descriptor(), chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0)
                    r.frames.Append(QByteArray(chunk, int(got)));
                while (auto step = r.frames.Next()) {
                    if (!step->complete)
                        break;
                    if (step->payload.startsWith(kNotificationStart))
                        ++notified;
                    else
                        replied = true;
                }
            }
            if (notified == clients && elapsed == 0)
                elapsed = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
        }
        if (i >= 10)
            us.push_back(elapsed);
    }
    ::close(ready);
    return us;
}

// Each figure is measured in rounds that alternate between the two servers, so that
// load from elsewhere on the machine hits both alike; the samples of all rounds count.
const int kRounds = 5;

template <typename Measure>
void Row(const char *what, Measure measure)
{
    std::vector<double> floor, service;
    for (int round = 0; round < kRounds; ++round) {
        const auto f = measure(0), s = measure(1);
        floor.insert(floor.end(), f.begin(), f.end());
        service.insert(service.end(), s.begin(), s.end());
    }
    const double fm = Percentile(floor, 0.5), sm = Percentile(service, 0.5);
    const double f99 = Percentile(floor, 0.99), s99 = Percentile(service, 0.99);
    std::printf("%-28s %9.1f %9.1f %6.2f   %9.1f %9.1f %6.2f\n", what, fm, sm, sm / fm, f99, s99, s99 / f99);
}

} // namespace

int main(int argc, char **argv)
{
    FloorServer floor;
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int notifications = argc > 2 ? std::atoi(argv[2]) : 300;
    const int port = FreePort();
    ServiceProcess service;
    service.Start({"--l=" + QString::number(port)}); // default options: verbose lines on
    RawClient probe;
    if (!probe.Connect(port, 30000)) {
        std::fprintf(stderr, "dialhost did not start\n");
        return 1;
    }
    probe.Close();
    const int ports[2] = {floor.Port(), port};
    std::printf("%-28s %9s %9s %6s   %9s %9s %6s   (microseconds)\n", "", "floor", "dialhost", "ratio", "floor p99",
                "dh p99", "ratio");
    Row("heartbeat round trip", [&](int i) { return MeasureRoundTrips(ports[i], roundTrips / kRounds); });
    for (int clients : {1, 10, 50}) {
        const std::string what = "broadcast to " + std::to_string(clients) + " clients";
        Row(what.c_str(), [&](int i) { return MeasureNotify(ports[i], clients, notifications / kRounds); });
    }
    return 0;
}
