// dialctl - a command-line client of the dialhost client link.
//
// Connects to the service on 127.0.0.1, shakes hands, sends the request given on the
// command line and prints every message that arrives, one per line. See
// docs/link.md for the options and exit statuses.
#include "framing.h"
#include "json.h"
#include "protocol.h"

#include <QElapsedTimer>
#include <QStringConverter>
#include <QStringList>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These numbers are the process's exit statuses and are repeated in kUsageText, so both must
// change together. kUsage also covers a code page that Qt does not know, and kClosed covers a
// failed send as well as a connection that ends before the awaited message.
enum Status { kDone = 0, kUsage = 1, kTimeout = 2, kRefused = 3, kClosed = 4 };

const char *const kUsageText =
    "usage: dialctl -p PORT [options] [ROUTE [key=text | key:=json]...]\n"
    "  -p, --port PORT      the service port (required)\n"
    "  -u, --user NAME      user name of the handshake (default $USER)\n"
    "  -n, --no-handshake   send no handshake\n"
    "  -l, --login          log in after the handshake\n"
    "  -b, --heartbeat      send one heartbeat\n"
    "  -i, --id N           id of the request (default 1)\n"
    "  -m, --no-reply       ask for no generic reply (m=1) and exit once sent\n"
    "  -r, --raw TEXT       send TEXT as one framed message (repeatable)\n"
    "  -w, --wait ROUTE     exit 0 once a notification with this route arrives\n"
    "  -f, --follow         print until the service closes the connection\n"
    "  -t, --timeout SEC    give up after SEC seconds (default 10), status 2\n"
    "  -c, --codepage NAME  code page of the link (default GBK)\n"
    "exit status: 0 done, 1 usage, 2 time-out, 3 connection refused, 4 connection closed\n";

struct Options {
    int port = 0;
    QString user = QString::fromLocal8Bit(qgetenv("USER"));
    bool handshake = true, login = false, heartbeat = false, noReply = false, follow = false;
    qint64 id = 1;
    QStringList raw;
    QString waitRoute;
    int timeoutMs = 10000;
    QByteArray codepage = "GBK";
    QString route;
    // Each piece is already JSON text, so Messages only joins them with commas.
    QStringList fields; // "key":value pieces of b
};

// Returns nullopt for a bad command line, which main answers with the usage text. An option that
// lacks its value fails its own test, falls through the chain to the startsWith('-') branch and is
// rejected there.
std::optional<Options> Parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        // Advances i past the value it takes, so the loop does not read it again as an argument. A
        // value may itself begin with a dash.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= argc)
                return std::nullopt;
            return QString::fromLocal8Bit(argv[++i]);
        };
        auto is = [&](const char *s, const char *l) { return a == QLatin1String(s) || a == QLatin1String(l); };
        std::optional<QString> v;
        if (is("-p", "--port") && (v = value()))
            o.port = v->toInt();
        else if (is("-u", "--user") && (v = value()))
            o.user = *v;
        else if (is("-n", "--no-handshake"))
            o.handshake = false;
        else if (is("-l", "--login"))
            o.login = true;
        else if (is("-b", "--heartbeat"))
            o.heartbeat = true;
        else if (is("-i", "--id") && (v = value())) {
            // An id of 0 is valid, so only the flag can tell it from text that is no number. The
            // port and time-out need no flag: failed conversions give 0, which the range check at
            // the end rejects.
            bool ok = false;
            o.id = v->toLongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
        else if (is("-m", "--no-reply"))
            o.noReply = true;
        else if (is("-r", "--raw") && (v = value()))
            o.raw << *v;
        else if (is("-w", "--wait") && (v = value()))
            o.waitRoute = *v;
        else if (is("-f", "--follow"))
            o.follow = true;
        else if (is("-t", "--timeout") && (v = value()))
            o.timeoutMs = int(v->toDouble() * 1000);
        else if (is("-c", "--codepage") && (v = value()))
            o.codepage = v->toLatin1();
        else if (a.startsWith('-'))
            return std::nullopt;
        else if (o.route.isEmpty())
            o.route = a;
        else if (const int eq = int(a.indexOf('=')); eq > 0) {
            // The first '=' splits the argument, so the value may contain more of them. "n:=5" has
            // eq = 2 and a ':' before it, giving key n and the bare value 5; "n=5" gives the
            // string "5".
            const bool json = a[eq - 1] == ':';
            const QString key = a.left(json ? eq - 1 : eq);
            const QString val = a.mid(eq + 1);
            o.fields << JsonString(key) + ':' + (json ? val : JsonString(val));
        } else {
            return std::nullopt;
        }
    }
    // The default port of 0 makes this check also catch a missing -p. A time-out below one
    // millisecond truncates to 0 and is refused too.
    if (o.port <= 0 || o.port > 65535 || o.timeoutMs <= 0)
        return std::nullopt;
    return o;
}

// The messages to send, in order.
QStringList Messages(const Options &o)
{
    QStringList out;
    if (o.handshake)
        out << QStringLiteral("{\"t\":0,\"b\":{\"user\":") + JsonString(o.user) + QStringLiteral("}}");
    if (o.login)
        out << QStringLiteral("{\"t\":2}");
    if (o.heartbeat)
        out << QStringLiteral("{\"t\":3}");
    out << o.raw;
    // Parse takes the first plain argument as the route, so fields cannot exist without one. Route
    // x with n=5 and the default id gives {"t":4,"r":"x","i":1,"b":{"n":"5"}}.
    if (!o.route.isEmpty())
        out << QStringLiteral("{\"t\":4,\"r\":") + JsonString(o.route) + QStringLiteral(",\"i\":") + QString::number(o.id)
                   + (o.noReply ? QStringLiteral(",\"m\":1") : QString()) + QStringLiteral(",\"b\":{")
                   + o.fields.join(',') + QStringLiteral("}}");
    return out;
}

// What ends the run once a message has arrived.
bool Finished(const Options &o, const JsonValue &msg, bool &handshakeSeen)
{
    // The tests below run in order of precedence: --wait, --follow, a request, --login,
    // --heartbeat, then the bare handshake. The first that applies decides alone, apart from a
    // heartbeat still unanswered, which falls through to the last line.
    const QString route = msg[QStringLiteral("route")].Text().value_or(QString());
    if (!o.waitRoute.isEmpty())
        return route == o.waitRoute;
    if (o.follow)
        return false;
    const int type = int(msg[QStringLiteral("type")].Number());
    if (!o.route.isEmpty()) // the request's reply: its id and an object body
        return type == 4 && route.isEmpty() && msg[QStringLiteral("id")].Text() == QString::number(o.id)
            && msg[QStringLiteral("body")].IsObject();
    // The caller owns this flag, so it lasts from one message to the next.
    if (type == 1)
        handshakeSeen = true;
    if (o.login) // login ends with the version message
        return route == QLatin1String("onMessage") && msg[QStringLiteral("body")][QStringLiteral("version")].IsString();
    if (o.heartbeat && type == 3)
        return true;
    // With raw messages and no other condition nothing counts as the end, so the run lasts until
    // the time-out or the close.
    return handshakeSeen && !o.heartbeat && o.raw.isEmpty();
}

void Print(const QString &text)
{
    for (const QString &line : SplitMessages(text)) {
        std::fputs(line.toLocal8Bit().constData(), stdout);
        std::fputc('\n', stdout);
    }
    // Standard output is block-buffered when piped; flushing lets a reader see each message as it
    // arrives.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const auto options = Parse(argc, argv);
    if (!options) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const Options &o = *options;
    QStringEncoder encode(o.codepage.constData());
    QStringDecoder decode(o.codepage.constData());
    // Checked before the socket is opened, so a bad name ends the run without touching the
    // service.
    if (!encode.isValid() || !decode.isValid()) {
        std::fprintf(stderr, "dialctl: unknown code page %s\n", o.codepage.constData());
        return kUsage;
    }

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(o.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "dialctl: cannot connect to 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
        return kRefused;
    }
    // All messages go out back to back; the request does not wait for the handshake's answer.
    QByteArray out;
    for (const QString &m : Messages(o))
        out += EncodeFrame(encode(m));
    // send may accept only part of the buffer, so the loop continues from what is done.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill
    // the process before it could report status 4.
    for (qsizetype done = 0; done < out.size();) {
        const ssize_t n = ::send(fd, out.constData() + done, size_t(out.size() - done), MSG_NOSIGNAL);
        if (n <= 0) {
            std::fprintf(stderr, "dialctl: connection closed while sending\n");
            return kClosed;
        }
        done += n;
    }
    if (o.noReply && o.waitRoute.isEmpty() && !o.follow)
        return kDone;

    FrameSplitter frames;
    bool handshakeSeen = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // The limit covers the whole wait, not each gap: with 10000 ms, a message at 4000 leaves
        // 6000 for the next poll. It bounds --follow as well.
        const qint64 left = o.timeoutMs - clock.elapsed();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) {
            std::fprintf(stderr, "dialctl: time-out\n");
            return kTimeout;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // With --follow the service closing the connection is the expected end, hence status 0.
        if (n <= 0)
            return o.follow ? kDone : kClosed;
        frames.Append(QByteArray(chunk, int(n)));
        // One read may bring several frames or only part of one, so this drains what is complete
        // before polling again; frames lives outside the loop to keep the remainder.
        while (auto step = frames.Next()) {
            if (!step->complete)
                break;
            const QString text = decode(step->payload);
            // Printed before the test, so the message that ends the run is shown too. Lines that
            // do not parse as JSON are printed but cannot end it.
            Print(text);
            for (const QString &line : SplitMessages(text))
                if (const auto msg = ParseJson(line); msg && Finished(o, *msg, handshakeSeen))
                    return kDone;
        }
    }
}
