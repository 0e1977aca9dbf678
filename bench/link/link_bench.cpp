// link_bench - round trips and notification delivery of the client link, side by side
// with a minimal server on the same framing (the floor).
//
//   link_bench [round trips, default 5000] [notifications per client count, default 300]
//
// Prints, for the real dialhost and for the floor: heartbeat round trips per second
// and median latency on one connection, and the median time until one notification
// has reached every one of 1, 10 and 50 clients.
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
#include <poll.h>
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

// The floor: one thread, poll over every connection, the same frames; a heartbeat is
// answered, a sipLogin is sent to every client and then answered.
class FloorServer {
public:
    FloorServer()
    {
        listener_ = ListenOnFreePort(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~FloorServer()
    {
        stop_ = true;
        thread_.join();
        for (auto &c : clients_)
            ::close(c.fd);
        ::close(listener_);
    }
    int Port() const { return port_; }

private:
    struct Conn {
        int fd;
        FrameSplitter frames;
    };
    void Send(int fd, const QByteArray &payload)
    {
        const QByteArray frame = EncodeFrame(payload);
        ::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL);
    }
    void Run()
    {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (auto &c : clients_)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                clients_.push_back({fd, {}});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char chunk[8192];
                const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    continue;
                Conn &c = clients_[i - 1];
                c.frames.Append(QByteArray(chunk, int(n)));
                while (auto step = c.frames.Next()) {
                    if (!step->complete)
                        break;
                    if (step->payload.contains("sipLogin")) {
                        for (auto &other : clients_)
                            Send(other.fd, "{\"type\":4, \"id\":1, \"code\":200, \"body\":0}\r\n");
                        Send(c.fd, "{\"type\":4,\"id\":1, \"code\":200, \"body\":{}}");
                    } else if (step->payload.contains("\"t\":0")) {
                        Send(c.fd, "{\"type\":1,\"sys\":{\"heartbeat\":600}, \"code\":200, \"body\":{}}");
                    } else {
                        Send(c.fd, "{\"type\":3}");
                    }
                }
            }
        }
    }
    int port_ = 0, listener_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<Conn> clients_;
    std::thread thread_;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct RoundTrips {
    double perSecond, medianUs;
};

RoundTrips MeasureRoundTrips(int port, int count)
{
    RawClient c;
    Open(c, port);
    for (int i = 0; i < 100; ++i) { // warm up
        c.SendFrame(kHeartbeat);
        c.ReadFrame();
    }
    std::vector<double> us;
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto t = Clock::now();
        c.SendFrame(kHeartbeat);
        c.ReadFrame();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {count / seconds, Median(us)};
}

// Median microseconds from sending the request until the last client holds the notification.
double MeasureNotify(int port, int clients, int count)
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
    return Median(us);
}

// Each figure is measured in rounds that alternate between the two servers, so that
// load from elsewhere on the machine hits both alike; the median round is shown.
const int kRounds = 5;

template <typename Measure>
std::pair<double, double> Alternate(Measure measure)
{
    std::vector<double> floor, service;
    for (int round = 0; round < kRounds; ++round) {
        floor.push_back(measure(0));
        service.push_back(measure(1));
    }
    return {Median(floor), Median(service)};
}

void Row(const char *what, std::pair<double, double> figures, const char *unit)
{
    std::printf("%-34s %10.1f %10.1f %8.2f  %s\n", what, figures.first, figures.second, figures.second / figures.first, unit);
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
    service.Start({"--l=" + QString::number(port), "--logsip=false", "--verbose=false"});
    RawClient probe;
    if (!probe.Connect(port, 30000)) {
        std::fprintf(stderr, "dialhost did not start\n");
        return 1;
    }
    probe.Close();
    const int ports[2] = {floor.Port(), port};
    std::printf("%-34s %10s %10s %8s\n", "", "floor", "dialhost", "ratio");
    const auto rate = Alternate([&](int i) { return MeasureRoundTrips(ports[i], roundTrips / kRounds).perSecond; });
    std::printf("%-34s %10.1f %10.1f %8.2f  per second (ratio: floor/dialhost)\n", "heartbeat round trips", rate.first, rate.second,
                rate.first / rate.second);
    Row("heartbeat median latency", Alternate([&](int i) { return MeasureRoundTrips(ports[i], roundTrips / kRounds).medianUs; }), "us");
    for (int clients : {1, 10, 50}) {
        const std::string what = "notification to " + std::to_string(clients) + " clients";
        Row(what.c_str(), Alternate([&](int i) { return MeasureNotify(ports[i], clients, notifications / kRounds); }), "us (median)");
    }
    return 0;
}
