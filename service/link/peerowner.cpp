// peerowner.cpp - reads the kernel's TCP tables.
#include "peerowner.h"

#include <QFile>
#include <QList>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An address as the tables print it: the raw 32-bit words in hex, then ":" and the
// port in hex (host order).
QByteArray Endpoint(const sockaddr_in &a, bool v6)
{
    const QByteArray ip = QByteArray::number(quint32(a.sin_addr.s_addr), 16).toUpper().rightJustified(8, '0');
    const QByteArray port = QByteArray::number(ntohs(a.sin_port), 16).toUpper().rightJustified(4, '0');
    QByteArray mappedPrefix;
    if (v6) // ::ffff:a.b.c.d
        mappedPrefix = QByteArray::number(quint32(htonl(0x0000ffff)), 16).toUpper().rightJustified(8, '0').prepend("0000000000000000");
    return mappedPrefix + ip + ':' + port;
}

// Asks the kernel for the one TCP socket with these ends (a hash lookup, not a walk
// over every socket as reading the tables is): nullopt when the kernel has no socket
// diagnostics or no such socket.
std::optional<uint> AskTheKernel(const sockaddr_in &local, const sockaddr_in &remote)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct {
        nlmsghdr head;
        inet_diag_req_v2 req;
    } ask{};
    ask.head.nlmsg_len = sizeof ask;
    ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.head.nlmsg_flags = NLM_F_REQUEST;
    ask.req.sdiag_family = AF_INET;
    ask.req.sdiag_protocol = IPPROTO_TCP;
    ask.req.idiag_states = ~0u;
    ask.req.id.idiag_sport = local.sin_port;
    ask.req.id.idiag_dport = remote.sin_port;
    ask.req.id.idiag_src[0] = local.sin_addr.s_addr;
    ask.req.id.idiag_dst[0] = remote.sin_addr.s_addr;
    ask.req.id.idiag_cookie[0] = ask.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<uint> uid;
    alignas(nlmsghdr) char answer[8192];
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel) == ssize_t(sizeof ask)) {
        const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
        const auto *head = reinterpret_cast<const nlmsghdr *>(answer);
        if (n > 0 && NLMSG_OK(head, size_t(n)) && head->nlmsg_type == SOCK_DIAG_BY_FAMILY
            && head->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            uid = static_cast<const inet_diag_msg *>(NLMSG_DATA(head))->idiag_uid;
    }
    ::close(fd);
    return uid;
}

} // namespace

std::optional<uint> FindTcpOwner(const QByteArray &table, bool v6, const sockaddr_in &local, const sockaddr_in &remote)
{
    const QByteArray wantLocal = Endpoint(local, v6);
    const QByteArray wantRemote = Endpoint(remote, v6);
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> f = lines[i].simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid ...
        if (f.size() > 7 && f[1] == wantLocal && f[2] == wantRemote) {
            bool ok = false;
            const uint uid = f[7].toUInt(&ok);
            if (ok)
                return uid;
        }
    }
    return std::nullopt;
}

std::optional<uint> PeerOwner(int fd)
{
    sockaddr_in ours{}, theirs{};
    socklen_t len = sizeof ours;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&ours), &len) != 0 || ours.sin_family != AF_INET)
        return std::nullopt;
    len = sizeof theirs;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&theirs), &len) != 0)
        return std::nullopt;
    if (const auto uid = AskTheKernel(theirs, ours))
        return uid;
    for (bool v6 : {false, true}) {
        QFile file(v6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto uid = FindTcpOwner(file.readAll(), v6, theirs, ours))
            return uid;
    }
    return std::nullopt;
}
