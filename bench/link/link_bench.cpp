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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <thread>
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
const QByteArray kBroadcastRequest = "{\"t\":4,\"r\":\"sipLogin\",\"i\":1,\"b\":{\"sipUrl\":\"h\",\"userName\":\"u\",\"password\":\"p\"}}";

// The floor: one thread, epoll over every connection, the same frames; a heartbeat is
// answered, a sipLogin is sent to every client and then answered.
class FloorServer {
public:
    FloorServer()
    {
        listener_ = ListenOnFreePort(port_);
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        Watch(listener_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FloorServer()
    {
        stop_ = true;
        thread_.join();
        for (auto &c : clients_)
            ::close(c.fd);
        ::close(listener_);
        ::close(epoll_);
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
    void Send(int fd, const QByteArray &payload)
    {
        const QByteArray frame = EncodeFrame(payload);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
    }
    void Run()
    {
        epoll_event events[64];
        while (!stop_) {
            const int ready = ::epoll_wait(epoll_, events, 64, 50);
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
                            Send(other.fd, "{\"type\":4, \"id\":1, \"code\":200, \"body\":0}\r\n");
                        Send(fd, "{\"type\":4,\"id\":1, \"code\":200, \"body\":{}}");
                    } else if (step->payload.contains("\"t\":0")) {
                        Send(fd, "{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
                    } else {
                        Send(fd, "{\"type\":3}");
                    }
                }
            }
        }
    }
    int port_ = 0, listener_ = -1, epoll_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<Conn> clients_;
    std::thread thread_;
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
std::vector<double> MeasureNotify(int port, int clients, int count)
{
    std::vector<std::unique_ptr<RawClient>> all;
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_unique<RawClient>());
        Open(*all.back(), port);
    }
    std::vector<double> us;
    for (int i = 0; i < count + 10; ++i) {
        const auto t = Clock::now();
        all[0]->SendFrame(kBroadcastRequest);
        for (auto &c : all)
            c->ReadFrame();
        const double elapsed = std::chrono::duration<double, std::micro>(Clock::now() - t).count();
        all[0]->ReadFrame(); // the requester's reply
        if (i >= 10)
            us.push_back(elapsed);
    }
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
    QCoreApplication app(argc, argv);
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int notifications = argc > 2 ? std::atoi(argv[2]) : 300;
    FloorServer floor;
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
