// netprobe.h - the two network questions the softphone asks, as a seam its tests
// fill in: the local IPv4 address, and whether a TCP port of a host takes a
// connection. The service answers them with the network helpers (net.h).
#pragma once
#include "net.h"

#include <QString>

class NetProbe {
public:
    virtual ~NetProbe() = default;
    virtual QString LocalAddress() = 0;
    virtual bool PortOpen(const QString &host, int port) = 0;
};

class SystemNetProbe : public NetProbe {
public:
    QString LocalAddress() override { return ::LocalAddress(); }
    bool PortOpen(const QString &host, int port) override { return ::PortOpen(host, port); }
};
