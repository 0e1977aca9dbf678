// httpserver.cpp - accept, read head and body, answer, close.
#include "httpserver.h"

#include "rawclient.h"

#include <QList>

#include <arpa/inet.h>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Accepts connections on a background thread, one at a time, and stores each request before
// answering it with the fixed status. The constructor has the port listening before the thread
// starts, so a client may connect as soon as it returns. Requests() and WaitFor() read the stored
// list from the test's thread under the same mutex that Serve() takes to add to it.
HttpServer::HttpServer(int status) : status_(status)
{
    clock_.start();
    fd_ = ListenOnFreePort(port_);
    thread_ = std::thread([this] { Serve(); });
}

HttpServer::~HttpServer()
{
    // Serve() looks at the flag between connections, waking at least every 50 ms when idle. The
    // socket is closed after the join because the thread still polls it until then.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<HttpServer::Request> HttpServer::Requests()
{
    // Returns a copy, so the caller can go through it while Serve() adds more.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool HttpServer::WaitFor(size_t count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (Requests().size() < count && t.elapsed() < timeoutMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Counts once more, so a request that came during the last sleep still counts.
    return Requests().size() >= count;
}

void HttpServer::Serve()
{
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            continue;
        QByteArray data;
        qsizetype headEnd = -1, length = 0;
        char chunk[4096];
        while (true) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 5000) <= 0)
                break;
            const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            data.append(chunk, int(n));
            // The head may arrive in pieces, so the search runs over all data so far until the
            // blank line is found, and the length is read just once.
            if (headEnd < 0 && (headEnd = data.indexOf("\r\n\r\n")) >= 0) {
                for (const QByteArray &line : data.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank line's own bytes. Without a Content-Length header length stays 0
            // and the request ends with its head.
            if (headEnd >= 0 && data.size() >= headEnd + 4 + length)
                break;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Stored before the answer goes out, so a client that has its reply can already find
            // its request in the list.
            requests_.push_back({data.left(headEnd), data.mid(headEnd + 4), clock_.elapsed()});
        }
        const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        ::send(c, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        ::close(c);
    }
}
