// net.h - the network helpers of the softphone, the cloud lines and the service
// window: the local IPv4 address, a host-and-port test, the scan of the local /24
// network for web devices, and neighbour hardware addresses. Every wait is
// bounded and runs the event loop, so the client link keeps answering.
#pragma once
#include <QString>

// The first IPv4 address of the host's name that is no loopback address; else
// the address of the interface that carries the default route; empty when
// neither. The name's lookup is given up after kLookupLimitMs.
QString LocalAddress();
constexpr int kLookupLimitMs = 2000;

// Echoes the host once ("tanaya", 50 ms; the answer only primes the neighbour
// entry), then tries a TCP connection, bounded by kConnectLimitMs. True when it
// connects; false for text that is no dotted IPv4 address or a port out of range.
bool PortOpen(const QString &host, int port);
constexpr int kConnectLimitMs = 3000;

// Echoes every address of the local /24 network at once ("PINGDATAMESSAGE",
// 100 ms each, at most 12750 ms in all) and returns the answering hosts that
// accept connections on port 80, in the order of their answers, as
// [{"ip":"a.b.c.d","mac":"001122AABBCC"},...] without blanks.
QString ScanDevices();

// The neighbour's hardware address as 12 upper-case hex digits, empty when the
// local address is unknown, the text is no IPv4 address or no neighbour answers.
QString MacOf(const QString &address);
