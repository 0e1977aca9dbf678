/*
 * Runs real programs as the far ends of the softphone tests: Kamailio as SIP server, baresip as a
 * second phone and turnserver for STUN, plus openssl to make certificates for TLS. Each class
 * writes its files into its own folder, dir_, starts a Child that logs there, and waits in its
 * constructor until ports or log show it is ready. Kamailio, StunServer and TestCertificate keep
 * the outcome in a flag, so a test has to ask for it before relying on the peer. Logs are read
 * anew from disk on each call, which lets the waits poll them.
 */
#include "realpeers.h"

#include <QFile>
#include <QStandardPaths>

#include <wavfile.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

using namespace sipagent::test;

namespace softphone::test {

namespace {

// A file that is missing or cannot be opened gives an empty string, so a log can be polled before
// its program has created it.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The search goes on behind the inserted value, so a value that contains the key is not replaced
// again and the loop ends. The key must not be empty, as an empty one matches everywhere.
void Replace(std::string &text, const std::string &key, const std::string &value)
{
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

// Whether a TCP socket on the loopback port succeeds in bind or connect.
template <typename Op>
bool TcpOnLoopback(int port, Op op)
{
    // The socket is closed before returning, so a successful bind only tests the port and does not
    // keep it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool done = op(fd, reinterpret_cast<sockaddr *>(&address), socklen_t(sizeof address)) == 0;
    close(fd);
    return done;
}

// A successful connect shows that some program listens there, not which one.
bool TcpPortListening(int port)
{
    return TcpOnLoopback(port, connect);
}

// Sends a STUN binding request from a socket of its own and waits briefly
// for the answer.
bool AnswersBinding(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // 200000 microseconds, so 0.2 seconds: without a limit recv would block for good when nothing
    // answers. The caller simply asks again.
    timeval wait{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding request, no attributes, magic cookie, a fixed transaction id.
    const unsigned char request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42, 't', 'e', 's', 't',
                                       'b', 'i', 'n', 'd', 'i', 'n', 'g', '1'};
    char answer[512];
    // An answer counts from 20 bytes up, the length of a STUN header, and must begin with 0x0101,
    // the type of a binding success response. The transaction id is not compared.
    const bool answered = sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&address), sizeof address) ==
                              ssize_t(sizeof request) &&
                          recv(fd, answer, sizeof answer, 0) >= 20 && answer[0] == 0x01 && answer[1] == 0x01;
    close(fd);
    return answered;
}

} // namespace

// The system folders are a second choice, since servers are often installed there while a user's
// PATH may leave them out. The result is empty when the program is in neither place.
QString FindProgram(const QString &name)
{
    const QString onPath = QStandardPaths::findExecutable(name);
    return onPath.isEmpty() ? QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/local/sbin"}) : onPath;
}

int FreeUdpAndTcpPort()
{
    for (;;) {
        const int port = freeUdpPort();
        // The next port up must be free for TCP as well, hence the limit: 65535 has no next port.
        // Nothing is reserved, so another process can still take the port before the caller's
        // program binds it.
        if (port < 65535 && TcpOnLoopback(port, bind) && TcpOnLoopback(port + 1, bind))
            return port;
    }
}

TestCertificate::TestCertificate()
{
    const std::string openssl = FindProgram("openssl").toStdString();
    if (openssl.empty())
        return;
    // The last step reads this file through -extfile. It names the address both as a DNS name and
    // as an IP, so a client finds it whichever way it compares.
    std::ofstream(dir_.file("server.ext")) << "subjectAltName=DNS:127.0.0.1,IP:127.0.0.1\n";
    // The order matters: the first step makes the authority's key and certificate, the second the
    // server's key and request, and the third signs that request with the authority's files.
    const std::vector<std::vector<std::string>> steps{
        {openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir_.file("ca.key"), "-out", CaFile(),
         "-days", "2", "-subj", "/CN=dialhost test authority"},
        {openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", KeyFile(), "-out", dir_.file("server.csr"),
         "-subj", "/CN=127.0.0.1"},
        {openssl, "x509", "-req", "-in", dir_.file("server.csr"), "-CA", CaFile(), "-CAkey", dir_.file("ca.key"),
         "-CAcreateserial", "-out", CertificateFile(), "-days", "2", "-extfile", dir_.file("server.ext")},
    };
    made_ = true;
    // A step counts if it exits with 0 within 30 seconds. After one failure made_ stays false, and
    // the later steps are no longer waited for.
    for (const auto &step : steps) {
        Child run(step, dir_.path(), dir_.file("openssl.log"), dir_.file("openssl.log"));
        made_ = made_ && run.wait(30s) == 0;
    }
}

Kamailio::Kamailio(const KamailioPorts &ports, const std::map<std::string, std::string> &credentials,
                   const TestCertificate *certificate)
{
    // The template has three marks, CREDENTIALS, LISTEN and TLS, each replaced together with its
    // line end. An empty replacement thus leaves no stray line behind.
    std::string config = ReadAll(REALPEERS_DIR "/kamailio.cfg");
    std::string table;
    for (const auto &[user, password] : credentials)
        table += "    $sht(credentials=>" + user + ") = \"" + password + "\";\n";
    Replace(config, "CREDENTIALS\n", table);
    std::string listen;
    // A port of 0 or below switches its transport off. The alias makes Kamailio treat the address
    // with that port as its own domain.
    for (const auto &[transport, port] : {std::pair{"udp", ports.udp}, {"tcp", ports.tcp}, {"tls", ports.tls}})
        if (port > 0)
            listen += std::string("listen=") + transport + ":127.0.0.1:" + std::to_string(port) + "\nalias=\"" +
                      transport + ":127.0.0.1:" + std::to_string(port) + "\"\n";
    std::string tls;
    if (ports.tls > 0 && certificate) {
        listen += "enable_tls=yes\n";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before Kamailio reads it.
        std::ofstream(dir_.file("tls.cfg")) << "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                            << "require_certificate = no\nprivate_key = " << certificate->KeyFile()
                                            << "\ncertificate = " << certificate->CertificateFile() << "\n"
                                            << "[client:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                            << "require_certificate = no\n";
        tls = "loadmodule \"tls.so\"\nmodparam(\"tls\", \"config\", \"" + dir_.file("tls.cfg") + "\")\n";
    }
    Replace(config, "LISTEN\n", listen);
    Replace(config, "TLS\n", tls);
    std::ofstream(dir_.file("kamailio.cfg")) << config;
    // In the foreground, logging to stderr, its runtime files in the test's folder.
    process_ = std::make_unique<Child>(
        std::vector<std::string>{FindProgram("kamailio").toStdString(), "-f", dir_.file("kamailio.cfg"), "-DD", "-E",
                                 "-Y", dir_.path(), "-P", dir_.file("kamailio.pid"), "-m", "32", "-M", ports.tls > 0 ? "8" : "4"},
        dir_.path(), dir_.file("kamailio.log"), dir_.file("kamailio.log"));
    // Started once it serves on every port, and still runs: it ends when a port it
    // was given is taken (the port then serves another program).
    const auto serving = [&] {
        // A transport that is switched off counts as serving. The zero timeout makes the UDP check
        // a single look, as the outer wait does the repeating.
        return (ports.udp <= 0 || waitUntilUdpPortTaken(ports.udp, 0ms)) && (ports.tcp <= 0 || TcpPortListening(ports.tcp)) &&
               (ports.tls <= 0 || TcpPortListening(ports.tls));
    };
    // A wait of zero length returns -1 while the process still runs.
    const auto ended = [&] { return process_->wait(0ms) != -1; };
    // An early end stops the wait at once instead of using up the 15 seconds, and the second check
    // of ended() then turns it into a failed start.
    started_ = waitUntil([&] { return serving() || ended(); }, 15s) && !ended();
}

std::string Kamailio::Log() const
{
    return ReadAll(dir_.file("kamailio.log"));
}

Baresip::Baresip(int port, const std::string &user, const std::string &password, int serverPort, double toneHz,
                 const std::string &displayName, const std::string &mediaEncryption)
    : serverPort_(serverPort)
{
    // A minute of the tone: longer than any call of the test.
    const std::vector<int16_t> samples = tone(toneHz, 8000, 60, 8000);
    wavfile::Writer source;
    source.open(dir_.file("tone.wav"), 8000);
    source.append(samples.data(), samples.size());
    source.close();

    // With answermode=auto baresip picks up incoming calls itself, so a test needs no command for
    // it. The display name and the media encryption are left out of the line when empty.
    std::ofstream(dir_.file("accounts")) << (displayName.empty() ? "" : "\"" + displayName + "\" ") << "<sip:" << user << "@127.0.0.1:" << serverPort << ">;auth_pass=" << password
                                         << ";answermode=auto;regint=600"
                                         << (mediaEncryption.empty() ? "" : ";mediaenc=" + mediaEncryption) << "\n";
    // Its console is a FIFO the test keeps open for writing: end of input would
    // make it spin.
    const std::string fifo = dir_.file("console");
    mkfifo(fifo.c_str(), 0600);
    // Opening for reading and writing does not block on Linux, whereas opening for writing alone
    // would wait for a reader, and baresip is started only further down.
    input_ = open(fifo.c_str(), O_RDWR);
    // A port found free may be taken by another program before baresip binds it:
    // it then starts again on a new one.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The first attempt keeps the caller's port.
        if (attempt > 0)
            port = FreeUdpAndTcpPort();
        std::ofstream(dir_.file("config"))
            << "sip_listen 127.0.0.1:" << port << "\n"
            << "module_path /usr/lib/baresip/modules\n"
            << "module stdio.so\nmodule g711.so\nmodule aufile.so\nmodule menu.so\nmodule srtp.so\nmodule account.so\n"
            << "audio_source aufile," << dir_.file("tone.wav") << "\n"
            << "audio_player aufile," << dir_.file("heard.wav") << "\n"
            << "audio_alert aufile," << dir_.file("alert.wav") << "\n";
        // The old process has to go first: the assignment below would build the new Child before
        // destroying the old one, and both use the same folder, log and FIFO.
        process_.reset();
        process_ = std::make_unique<Child>(std::vector<std::string>{FindProgram("baresip").toStdString(), "-f", dir_.path()},
                                           dir_.path(), dir_.file("baresip.log"), dir_.file("baresip.log"),
                                           std::vector<std::pair<std::string, std::string>>{{"HOME", dir_.path()}}, fifo);
        // Either text ends the wait, so a failed start does not cost the full 15 seconds.
        waitUntil(
            [&] {
                const std::string out = Output();
                return out.find("baresip is ready.") != std::string::npos || out.find("init failed") != std::string::npos;
            },
            15s);
        // Only a taken port is worth another attempt. Any other outcome, a timeout included, also
        // returns here, and the caller sees it in Output().
        if (Output().find("Address already in use") == std::string::npos)
            return;
    }
}

Baresip::~Baresip()
{
    // Ends the process while the FIFO is still open for writing, so it does not meet the end of
    // its input.
    process_.reset();
    close(input_);
}

void Baresip::Command(const std::string &line)
{
    const std::string text = line + "\n";
    // The result is ignored on purpose of the attribute: a command that did not get through shows
    // only in the missing output.
    [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
}

void Baresip::Dial(const std::string &user)
{
    // The call goes to the server's port, so the server has to find the user; the other phone is
    // not addressed directly.
    Command("/dial sip:" + user + "@127.0.0.1:" + std::to_string(serverPort_));
}

std::string Baresip::Output() const
{
    return ReadAll(dir_.file("baresip.log"));
}

bool Baresip::WaitForOutput(const std::string &text, int ms) const
{
    // The whole log is searched from its start, so a text already printed by an earlier call
    // matches at once.
    return waitUntil([&] { return Output().find(text) != std::string::npos; }, std::chrono::milliseconds(ms));
}

StunServer::StunServer(int port)
{
    // The log goes to standard output because that is the stream stdbuf sets to line buffering;
    // the Child writes it to turnserver.log, where Bindings() counts.
    process_ = std::make_unique<Child>(
        // Its log is written through stdio: line-buffered, each request is there as it is answered.
        std::vector<std::string>{FindProgram("stdbuf").toStdString(), "-oL", FindProgram("turnserver").toStdString(),
                                 "-n", "--stun-only", "-v", "--log-binding",
                                 "-L", "127.0.0.1", "-p", std::to_string(port), "--no-tls", "--no-dtls", "--no-cli",
                                 "--log-file", "stdout", "--simple-log", "--db", dir_.file("turndb"), "--pidfile",
                                 dir_.file("turnserver.pid")},
        dir_.path(), dir_.file("turnserver.log"), dir_.file("turnserver.log"));
    // Ready once it answers a binding request of the test's own (its port is
    // bound before its listeners run); that one is not counted.
    started_ = waitUntilUdpPortTaken(port, 15s) && waitUntil([&] { return AnswersBinding(port); }, 15s) &&
               waitUntil([&] { return Bindings() > 0; }, 15s);
    // Taken after the wait has seen the test's own request in the log; from here on Bindings()
    // leaves it out.
    ownBindings_ = Bindings();
}

std::string StunServer::Log() const
{
    return ReadAll(dir_.file("turnserver.log"));
}

int StunServer::Bindings() const
{
    const std::string log = Log();
    // Starts below zero by the test's own requests: with one of those and three matches in the
    // log, the result is 2.
    int count = -ownBindings_;
    for (size_t at = log.find("BINDING processed, success"); at != std::string::npos;
         at = log.find("BINDING processed, success", at + 1))
        ++count;
    return count;
}

} // namespace softphone::test
