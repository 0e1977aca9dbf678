/*
 * Answers the softphone's network questions with POSIX sockets. PortOpen starts a non-blocking
 * connect and lets poll limit the wait, so a silent host cannot hold the caller for the system's
 * own connect timeout.
 */
#include "netprobe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QString SystemNetProbe::LocalAddress()
{
    char name[256] = {};
    // One byte is held back so that the zero-filled buffer stays terminated even if the name is
    // cut.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return QString::fromLatin1(text);
}

bool SystemNetProbe::PortOpen(const QString &host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // inet_pton takes dotted IPv4 text only, so a host name gives false without a lookup.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool open = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (!open && errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        if (poll(&waiting, 1, kConnectTimeoutMs) == 1) {
            // A refused connection also wakes poll, so SO_ERROR decides whether the connect
            // succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            open = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    close(fd);
    return open;
}
