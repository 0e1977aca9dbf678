// peerowner.h - which local user owns the other end of a loopback TCP connection.
//
// The kernel's socket diagnostics (netlink) look up the peer's socket by its two ends
// and give its owner's uid. Without them, the kernel's TCP tables (/proc/net/tcp and
// tcp6) list every socket with its owner's uid; the peer's socket is the row whose
// local end is our remote end and whose remote end is our local end.
#pragma once
#include <QByteArray>
#include <netinet/in.h>
#include <optional>

// The owner's uid from the text of one table (v6: the tcp6 form with IPv4-mapped
// addresses). local/remote are the ends as the peer's socket sees them.
std::optional<uint> FindTcpOwner(const QByteArray &table, bool v6, const sockaddr_in &local, const sockaddr_in &remote);

// The owner of the socket at the other end of the connected socket fd.
std::optional<uint> PeerOwner(int fd);
