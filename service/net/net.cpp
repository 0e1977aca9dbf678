#include "net.h"

#include "echo.h"
#include "log.h"
#include "pumpwait.h"
#include "timescale.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScanPerHostMs = 100;
constexpr int kScanLimitMs = 12750;
constexpr int kNeighbourWaitMs = 1000;
constexpr int kWaitStepMs = 5;

// Runs the event loop until done() holds, limitMs (at the service's pace) have
// passed or the service exits; whether done() holds.
bool WaitFor(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    const int limit = ScaledMs(limitMs);
    while (!done() && waited.elapsed() < limit && !Exiting())
        PumpWait(kWaitStepMs);
    return done();
}

// The first IPv4 address of the host's name that is not a loopback address (a
// Debian host's own line in /etc/hosts names 127.0.1.1). The resolver runs on a
// thread of Qt's (DNS may take seconds), waited on at most kLookupLimitMs.
QString ResolveHostName()
{
    QObject context;
    QList<QHostAddress> found;
    bool answered = false;
    const int lookup = QHostInfo::lookupHost(QHostInfo::localHostName(), &context, [&](const QHostInfo &info) {
        found = info.addresses();
        answered = true;
    });
    if (!WaitFor([&] { return answered; }, kLookupLimitMs)) {
        QHostInfo::abortHostLookup(lookup);
        return {};
    }
    for (const QHostAddress &address : found) {
        bool ipv4 = false;
        const quint32 value = address.toIPv4Address(&ipv4);
        if (ipv4 && !address.isLoopback())
            return FormatIPv4(value);
    }
    return {};
}

// The interface of the default route with the lowest metric, from the kernel's
// routing table.
QString DefaultRouteInterface()
{
    QFile routes("/proc/net/route");
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    QString best;
    long bestMetric = -1;
    routes.readLine(); // the column names
    while (!routes.atEnd()) {
        const QStringList columns = QString::fromLatin1(routes.readLine()).split('\t', Qt::SkipEmptyParts);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (columns.size() < 8 || columns[1] != "00000000" || columns[7] != "00000000")
            continue;
        const long metric = columns[6].toLong();
        if (bestMetric < 0 || metric < bestMetric) {
            best = columns[0];
            bestMetric = metric;
        }
    }
    return best;
}

QString InterfaceAddress(const QString &interface)
{
    ifaddrs *list = nullptr;
    if (interface.isEmpty() || getifaddrs(&list) != 0)
        return {};
    QString address;
    for (ifaddrs *it = list; it; it = it->ifa_next) {
        if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET && interface == QString::fromLocal8Bit(it->ifa_name)) {
            address = FormatIPv4(ntohl(reinterpret_cast<const sockaddr_in *>(it->ifa_addr)->sin_addr.s_addr));
            break;
        }
    }
    freeifaddrs(list);
    return address;
}

// A non-blocking connect, waited on with the event loop running.
bool Connects(uint32_t address, int port, int limitMs)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(address);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    if (!connected && errno == EINPROGRESS) {
        bool answered = false;
        QSocketNotifier writable(fd, QSocketNotifier::Write);
        QObject::connect(&writable, &QSocketNotifier::activated, [&] {
            writable.setEnabled(false);
            int error = 0;
            socklen_t size = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            answered = true;
        });
        WaitFor([&] { return answered; }, limitMs);
    }
    close(fd);
    return connected;
}

// The hardware address of a complete entry for address in the kernel's
// neighbour table, as 12 upper-case hex digits; empty when there is none.
QString NeighbourEntry(const QString &address)
{
    QFile table("/proc/net/arp");
    if (!table.open(QIODevice::ReadOnly))
        return {};
    table.readLine(); // the column names
    while (!table.atEnd()) {
        // IP address, HW type, Flags, HW address, Mask, Device
        const QStringList columns = QString::fromLatin1(table.readLine()).simplified().split(' ');
        if (columns.size() < 4 || columns[0] != address)
            continue;
        const bool complete = columns[2].toUInt(nullptr, 16) & 0x2;
        const QString hardware = QString(columns[3]).remove(':').toUpper();
        if (complete && hardware.size() == 12 && hardware != "000000000000")
            return hardware;
    }
    return {};
}

// A datagram to the discard port makes the kernel resolve the neighbour.
void ProvokeResolution(uint32_t address)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(address);
    sendto(fd, "", 0, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), sizeof to);
    close(fd);
}

} // namespace

QString LocalAddress()
{
    const QString address = ResolveHostName();
    return address.isEmpty() ? InterfaceAddress(DefaultRouteInterface()) : address;
}

bool PortOpen(const QString &host, int port)
{
    const auto address = ParseIPv4(host);
    if (!address || port <= 0 || port > 65535)
        return false;
    PingOnce(*address, "tanaya", 50);
    return Connects(*address, port, kConnectLimitMs);
}

QString ScanDevices()
{
    const auto local = ParseIPv4(LocalAddress());
    if (!local)
        return "[]";
    std::vector<uint32_t> addresses;
    for (uint32_t host = 1; host <= 254; ++host)
        addresses.push_back((*local & 0xffffff00u) | host);
    QStringList devices;
    for (int index : EchoRound(addresses, "PINGDATAMESSAGE", kScanPerHostMs, kScanLimitMs)) {
        const QString ip = FormatIPv4(addresses[size_t(index)]);
        TraceLine("ping connected:", ip);
        if (PortOpen(ip, 80))
            devices << "{\"ip\":\"" + ip + "\",\"mac\":\"" + MacOf(ip) + "\"}";
    }
    return "[" + devices.join(',') + "]";
}

QString MacOf(const QString &address)
{
    const auto parsed = ParseIPv4(address);
    if (LocalAddress().isEmpty() || !parsed)
        return {};
    QString hardware = NeighbourEntry(address);
    if (!hardware.isEmpty())
        return hardware;
    ProvokeResolution(*parsed);
    WaitFor(
        [&] {
            hardware = NeighbourEntry(address);
            return !hardware.isEmpty();
        },
        kNeighbourWaitMs);
    return hardware;
}
