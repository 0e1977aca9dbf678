// Real SIP peers nobody here wrote, each a process of the test's own on
// loopback: Kamailio as registrar and proxy with digest authentication from a
// credentials table, and baresip as a far end that answers by itself and plays
// a tone from a file.
#pragma once
#include "../sipagent/peers.h"

#include <QString>
#include <map>
#include <memory>
#include <string>

namespace softphone::test {

// The path of an installed program (PATH, then the system folders), or empty.
QString FindProgram(const QString &name);

// A loopback port free for UDP and TCP both, and the next one for TCP
// (baresip listens on UDP and TCP at the port, and TLS at the next).
int FreeUdpAndTcpPort();

// A certificate authority of the test's own and a server certificate it
// signed for 127.0.0.1 (subject alternative name), made with openssl.
class TestCertificate {
public:
    TestCertificate();
    bool Made() const { return made_; }
    std::string CaFile() const { return dir_.file("ca.pem"); }
    std::string CertificateFile() const { return dir_.file("server.pem"); }
    std::string KeyFile() const { return dir_.file("server.key"); }

private:
    sipagent::test::TempDir dir_;
    bool made_ = false;
};

// The loopback ports a Kamailio serves on; 0 leaves that transport out.
struct KamailioPorts {
    int udp = 0;
    int tcp = 0;
    int tls = 0; // needs the certificate
};

class Kamailio {
public:
    // Serves on 127.0.0.1 at each port given; credentials maps user to password;
    // TLS with the certificate.
    Kamailio(const KamailioPorts &ports, const std::map<std::string, std::string> &credentials,
             const TestCertificate *certificate = nullptr);
    bool Started() const { return started_; }
    std::string Log() const;

private:
    sipagent::test::TempDir dir_;
    std::unique_ptr<sipagent::test::Child> process_;
    bool started_ = false;
};

// A STUN server (coturn's turnserver, STUN only, no TLS, no admin console) on
// a loopback UDP port, logging each binding request it answers.
class StunServer {
public:
    explicit StunServer(int port);
    bool Started() const { return started_; }
    std::string Log() const;
    // Binding requests answered so far.
    int Bindings() const;

private:
    sipagent::test::TempDir dir_;
    std::unique_ptr<sipagent::test::Child> process_;
    bool started_ = false;
    int ownBindings_ = 0;
};

class Baresip {
public:
    // Listens on 127.0.0.1:port (a new free one when another program took it
    // first), registers user at the server with the password
    // (under the display name, when one is given), answers every call at once
    // and sends a sine of toneHz from its file source. mediaEncryption: its
    // account's media encryption ("srtp-mand": SDES keys, RTP/SAVP only), or none.
    Baresip(int port, const std::string &user, const std::string &password, int serverPort, double toneHz,
            const std::string &displayName = {}, const std::string &mediaEncryption = {});
    ~Baresip();
    // Sends one line to its console ("/sndcode 3", "/hangup").
    void Command(const std::string &line);
    // Calls a user of the server.
    void Dial(const std::string &user);
    // Stops answering anything until let go on (what came meanwhile waits in its socket).
    void Pause(bool paused) { process_->pause(paused); }
    std::string Output() const;
    bool WaitForOutput(const std::string &text, int ms = 15000) const;

private:
    sipagent::test::TempDir dir_;
    int input_ = -1;
    int serverPort_ = 0;
    std::unique_ptr<sipagent::test::Child> process_;
};

} // namespace softphone::test
