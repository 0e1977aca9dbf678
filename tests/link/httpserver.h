// httpserver.h - a tiny HTTP server of the tests' own on 127.0.0.1: answers every
// request with a fixed status and records what came.
#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class HttpServer {
public:
    struct Request {
        QByteArray head; // request line and headers
        QByteArray body;
        qint64 atMs;     // since the server started
    };

    explicit HttpServer(int status);
    ~HttpServer();
    int Port() const { return port_; }
    std::vector<Request> Requests();
    // Waits until count requests have come (generous time-out).
    bool WaitFor(size_t count, int timeoutMs = 30000);

private:
    void Serve();
    int status_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Request> requests_;
    QElapsedTimer clock_;
    std::thread thread_;
};
