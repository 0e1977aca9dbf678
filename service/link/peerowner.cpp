// peerowner.cpp - reads the kernel's TCP tables.
#include "peerowner.h"

#include <QFile>
#include <QList>
#include <sys/socket.h>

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
    for (bool v6 : {false, true}) {
        QFile file(v6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto uid = FindTcpOwner(file.readAll(), v6, theirs, ours))
            return uid;
    }
    return std::nullopt;
}
