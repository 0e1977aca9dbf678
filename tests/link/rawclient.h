// rawclient.h - a plain blocking TCP client and free-port helper for the link tests.
#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// A loopback port that is free now (bound and released).
int FreePort();

// A listening socket on a free loopback port; port receives the number.
int ListenOnFreePort(int &port);

class RawClient {
public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool Connect(int port, int timeoutMs = 10000); // retries until the port accepts
    void Write(const QByteArray &bytes);
    void SendFrame(const QByteArray &payload);
    // The next frame's payload (length word minus one, little-endian), or nullopt
    // when none arrives in time or the connection closed.
    std::optional<QByteArray> ReadFrame(int timeoutMs = 10000);
    // True when the peer closed the connection within the time.
    bool WaitClosed(int timeoutMs = 10000);
    void Close();
    int Descriptor() const { return fd_; }

private:
    bool Fill(qsizetype size, int timeoutMs);
    int fd_ = -1;
    QByteArray buffer_;
};
