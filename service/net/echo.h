// echo.h - ICMP echo requests and replies. The unprivileged ICMP datagram socket
// is used where the kernel allows it (net.ipv4.ping_group_range), else a raw
// socket (root or CAP_NET_RAW). When neither opens, the log says so once and the
// callers go on without echoes.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class EchoSocket {
public:
    // nullptr when no ICMP socket can be opened.
    static std::unique_ptr<EchoSocket> Open();
    ~EchoSocket();
    EchoSocket(const EchoSocket &) = delete;
    EchoSocket &operator=(const EchoSocket &) = delete;

    int Descriptor() const { return fd_; }

    // One echo request to the IPv4 address (host byte order) with seq and payload.
    bool Send(uint32_t address, uint16_t seq, const QByteArray &payload);

    struct Reply {
        uint32_t address; // host byte order
        uint16_t seq;
    };
    // The next pending echo reply of ours carrying payload; nullopt when none is
    // pending (other ICMP traffic is read and dropped).
    std::optional<Reply> Receive(const QByteArray &payload);

private:
    EchoSocket(int fd, bool raw, uint16_t id) : fd_(fd), raw_(raw), id_(id) {}
    int fd_;
    bool raw_;
    uint16_t id_;
};

// Sends one echo to every address at once and collects the answers while the
// event loop keeps running: each request waits perHostMs, the round ends after
// limitMs at the latest. Returns the indexes of the addresses that answered, in
// the order of their answers; empty when no ICMP socket can be opened.
std::vector<int> EchoRound(const std::vector<uint32_t> &addresses, const QByteArray &payload, int perHostMs, int limitMs);

// One echo to address; true when it is answered within timeoutMs.
bool PingOnce(uint32_t address, const QByteArray &payload, int timeoutMs);

// Parses dotted IPv4 text (four decimal parts); nullopt when it is not one.
std::optional<uint32_t> ParseIPv4(const QString &text);
QString FormatIPv4(uint32_t address);

// A monotonic clock in milliseconds.
int64_t SteadyMs();
