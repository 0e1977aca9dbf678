// rawclient.cpp - blocking sockets with poll time-outs.
#include "rawclient.h"

#include "../../launcher/showrequest.h" // kClientPort
#include "../support/portclaim.h"

#include <QtEndian>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Gives the tests loopback ports and a blocking TCP peer that needs no event loop. FreePort draws
// random ports until one is both claimed for this process and bindable, and ListenOnFreePort turns
// such a port into a listener. RawClient collects received bytes in buffer_ through Fill, and
// ReadFrame cuts whole frames from its front, so bytes read ahead wait for the next call.
int FreePort()
{
    // Below the kernel's ephemeral range (the service keeps ports as 16-bit signed
    // numbers), away from the service's automatic range 30358 and up and from the
    // client's fixed port that the launcher's tests hold.
    static std::mt19937 rng(std::random_device{}());
    for (;;) {
        const int port = std::uniform_int_distribution<int>(20000, 29999)(rng);
        if (port == kClientPort || !ClaimPortForThisProcess(port))
            continue;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without SO_REUSEADDR the bind also fails while old connections on the port linger, so
        // such a port is passed over.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (free)
            return port;
    }
}

int ListenOnFreePort(int &port)
{
    for (;;) {
        // FreePort has released its probe socket by now, so another process may take the port
        // first. Bind then fails and a new port is drawn.
        port = FreePort();
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd, 64) == 0)
            return fd;
        ::close(fd);
    }
}

RawClient::~RawClient() { Close(); }

void RawClient::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the descriptor as gone, so Connect, the destructor and a test may each call Close
    // without closing a number twice.
    fd_ = -1;
}

bool RawClient::Connect(int port, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    do {
        // Each try gets a new socket, since the state of a socket is unspecified after a failed
        // connect. The loop tries at least once, whatever the time-out.
        Close();
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            // Small writes leave at once instead of being held back to be joined with later ones.
            const int on = 1;
            ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (t.elapsed() < timeoutMs);
    Close();
    return false;
}

void RawClient::Write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error result instead of a signal that ends the test program.
        const ssize_t n = ::send(fd_, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += n;
    }
}

void RawClient::SendFrame(const QByteArray &payload)
{
    QByteArray word(4, '\0');
    // The word holds the payload size minus one: 5 bytes are announced as 4.
    qToLittleEndian<qint32>(qint32(payload.size() - 1), word.data());
    Write(word + payload);
}

// Size is the total wanted in buffer_, not the number of further bytes, and the time-out covers
// all the reads together.
bool RawClient::Fill(qsizetype size, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (buffer_.size() < size) {
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer_.append(chunk, int(n));
    }
    return true;
}

std::optional<QByteArray> RawClient::ReadFrame(int timeoutMs)
{
    if (!Fill(4, timeoutMs))
        return std::nullopt;
    // Widened before adding one, so the largest 32-bit length does not overflow.
    const qint64 length = qint64(qFromLittleEndian<qint32>(buffer_.constData())) + 1;
    if (!Fill(4 + length, timeoutMs))
        return std::nullopt;
    const QByteArray payload = buffer_.mid(4, length);
    // Removed only once the frame is whole; after a time-out the part already received stays and
    // the next call carries on from it.
    buffer_.remove(0, 4 + length);
    return payload;
}

bool RawClient::WaitClosed(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeoutMs - t.elapsed())) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // Both an orderly end and a reset count as closed. Data that comes before it is kept for
        // ReadFrame.
        if (n <= 0)
            return true;
        buffer_.append(chunk, int(n));
    }
    return false;
}
