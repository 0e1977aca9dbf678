#include "echo.h"

#include "echosweep.h"
#include "log.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

uint16_t Checksum(const unsigned char *data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += uint32_t(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

std::atomic<uint16_t> nextId{uint16_t(getpid())};

} // namespace

std::unique_ptr<EchoSocket> EchoSocket::Open()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::unique_ptr<EchoSocket>(new EchoSocket(fd, false, 0));
    const int dgramError = errno;
    fd = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return std::unique_ptr<EchoSocket>(new EchoSocket(fd, true, nextId++));
    static bool told = false;
    if (!told) {
        told = true;
        TraceLine(QStringLiteral("ICMP echo unavailable (datagram: %1, raw: %2); host tests use TCP only")
                      .arg(QString::fromLocal8Bit(strerror(dgramError)), QString::fromLocal8Bit(strerror(errno))));
    }
    return nullptr;
}

EchoSocket::~EchoSocket()
{
    close(fd_);
}

bool EchoSocket::Send(uint32_t address, uint16_t seq, const QByteArray &payload)
{
    QByteArray packet(sizeof(icmphdr), '\0');
    packet += payload;
    auto *header = reinterpret_cast<icmphdr *>(packet.data());
    header->type = ICMP_ECHO;
    header->un.echo.id = htons(id_); // the kernel puts its own id on datagram sockets
    header->un.echo.sequence = htons(seq);
    header->checksum = htons(Checksum(reinterpret_cast<const unsigned char *>(packet.constData()), size_t(packet.size())));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    return sendto(fd_, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&to), sizeof to)
           == packet.size();
}

std::optional<EchoSocket::Reply> EchoSocket::Receive(const QByteArray &payload)
{
    unsigned char buffer[1500];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
        if (got < 0)
            return std::nullopt;
        size_t offset = 0;
        if (raw_) {
            if (size_t(got) < sizeof(iphdr))
                continue;
            offset = size_t(reinterpret_cast<const iphdr *>(buffer)->ihl) * 4;
        }
        if (size_t(got) < offset + sizeof(icmphdr))
            continue;
        icmphdr header;
        memcpy(&header, buffer + offset, sizeof header);
        if (header.type != ICMP_ECHOREPLY || (raw_ && ntohs(header.un.echo.id) != id_))
            continue;
        const QByteArray body(reinterpret_cast<const char *>(buffer + offset + sizeof header),
                              qsizetype(size_t(got) - offset - sizeof header));
        if (body != payload)
            continue;
        return Reply{ntohl(from.sin_addr.s_addr), ntohs(header.un.echo.sequence)};
    }
}

std::vector<int> EchoRound(const std::vector<uint32_t> &addresses, const QByteArray &payload, int perHostMs, int limitMs)
{
    auto socket = EchoSocket::Open();
    if (!socket)
        return {};
    EchoSweep round(int(addresses.size()), perHostMs, limitMs, SteadyMs());
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (socket->Send(addresses[i], uint16_t(i), payload))
            round.Sent(int(i), SteadyMs());
    }
    QEventLoop loop;
    QTimer check;
    check.setSingleShot(true);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (round.Done(SteadyMs()))
            loop.quit();
        else
            check.start(round.WaitMs(SteadyMs()));
    });
    QSocketNotifier readable(socket->Descriptor(), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, [&] {
        while (auto reply = socket->Receive(payload)) {
            if (reply->seq < addresses.size() && addresses[reply->seq] == reply->address)
                round.Answered(reply->seq, SteadyMs());
        }
        if (round.Done(SteadyMs()))
            loop.quit();
    });
    if (!round.Done(SteadyMs())) {
        check.start(round.WaitMs(SteadyMs()));
        loop.exec();
    }
    return round.Found();
}

bool PingOnce(uint32_t address, const QByteArray &payload, int timeoutMs)
{
    return !EchoRound({address}, payload, timeoutMs, timeoutMs).empty();
}

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<uint32_t> ParseIPv4(const QString &text)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text.toLatin1().constData(), &parsed) != 1)
        return std::nullopt;
    return ntohl(parsed.s_addr);
}

QString FormatIPv4(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg(address >> 16 & 255).arg(address >> 8 & 255).arg(address & 255);
}
