// ctlserver.h - the control socket: a Unix stream socket that takes one text
// line at a time from any number of local clients and sends back one line.
//
// Non-blocking; the owner polls the descriptors of pollFds() and then calls
// receive(), which accepts new clients and returns every complete line.
#pragma once
#include <poll.h>
#include <string>
#include <vector>

namespace vbox {

class ControlServer {
public:
    ControlServer() = default;
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;
    ~ControlServer() { stop(); }

    // Listens on path; a file left by a box that is gone is replaced. Returns
    // the reason on failure (path too long, another box listening there, ...).
    std::string listen(const std::string &path);
    // Closes every client and the listener and removes the socket file.
    void stop();
    bool listening() const { return listener_ >= 0; }

    std::vector<pollfd> pollFds() const;

    struct Line {
        int client;
        std::string text;
        std::string refusal;  // when set, the answer to give instead of running text
    };
    std::vector<Line> receive();
    void reply(int client, const std::string &text);

private:
    struct Client {
        int fd;
        std::string pending;
        bool closing = false;  // hung up or misbehaved: dropped next round
    };
    void drop(int fd);

    int listener_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

} // namespace vbox
