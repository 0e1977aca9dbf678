// netprobe.h - the two network questions the softphone asks: the local IPv4
// address, and whether a TCP port of a host takes a connection.
#pragma once
#include <QString>

class NetProbe {
public:
    virtual ~NetProbe() = default;
    // The first IPv4 address of the local host name; empty when it does not resolve.
    virtual QString LocalAddress() = 0;
    // A TCP connection to host:port is accepted.
    virtual bool PortOpen(const QString &host, int port) = 0;
};

// The machine's own answers. A connection that is neither accepted nor refused
// within kConnectTimeoutMs counts as not open.
class SystemNetProbe : public NetProbe {
public:
    static constexpr int kConnectTimeoutMs = 500;
    QString LocalAddress() override;
    bool PortOpen(const QString &host, int port) override;
};
