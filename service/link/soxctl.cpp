// soxctl.cpp - sockets, notifiers, the receive and send passes.
#include "soxctl.h"

#include "codepage.h"
#include "log.h"
#include "peerowner.h"
#include "pumpwait.h"
#include "soxerrors.h"

#include <QSocketNotifier>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Transient(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

bool ParsePort(int port, sockaddr_in &addr)
{
    if (port < 0 || port >= 65535) // 65535 reads as -1 in the 16-bit port field
        return false;
    addr.sin_port = htons(quint16(port));
    return true;
}

bool ParseAddress(const QString &text, sockaddr_in &addr)
{
    addr.sin_family = AF_INET;
    return inet_pton(AF_INET, text.toLatin1().constData(), &addr.sin_addr) == 1;
}

} // namespace

cSoxCtl::cSoxCtl(cSoxCtlEvents &events) : events_(events)
{
    drainTimer_.setSingleShot(true);
    drainTimer_.setInterval(0);
    QObject::connect(&drainTimer_, &QTimer::timeout, [this] { DrainDeferred(); });
}

cSoxCtl::~cSoxCtl()
{
    for (Slot &s : slots_) {
        s.reader.reset();
        s.writer.reset();
        if (s.state != kSoxClosed)
            ::close(s.fd);
    }
}

void cSoxCtl::Error(int slot, int code, const QString &source, const QString &snippet)
{
    events_.OnError(slot, code, SoxErrorText(code), source, snippet);
}

void cSoxCtl::Status(int slot, const QString &source, const QString &status)
{
    events_.OnStatus(slot, source, status);
}

void cSoxCtl::SetState(int slot, int state)
{
    slots_[slot].state = state;
    events_.OnState(slot, state);
}

int cSoxCtl::State(int slot) const
{
    return Valid(slot) ? slots_[slot].state : -1;
}

// The slot for a new socket: the one that held the same descriptor number, else the
// first that never held one, else a new one.
int cSoxCtl::TakeSlot(int fd, const sockaddr_in &addr, bool server, int state)
{
    int slot = -1;
    for (int i = 0; i < Count() && slot < 0; ++i)
        if (slots_[i].fd == fd)
            slot = i;
    for (int i = 0; i < Count() && slot < 0; ++i)
        if (slots_[i].fd < 0)
            slot = i;
    if (slot < 0) {
        slot = Count();
        slots_.emplace_back();
    }
    Slot &s = slots_[slot];
    if (state != kSoxListening) { // each frame is one write: send it now, not after the last one's ack
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    s.fd = fd;
    s.addr = addr;
    s.server = server;
    s.received.Clear();
    s.unsent.clear();
    s.reader = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    s.writer = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    QObject::connect(s.reader.get(), &QSocketNotifier::activated, [this, slot] { OnReadable(slot); });
    QObject::connect(s.writer.get(), &QSocketNotifier::activated, [this, slot] { OnWritable(slot); });
    SetState(slot, state);
    RequestEvents(slot);
    return slot;
}

// Reads are wanted while listening, idle or closing; a write event when a pending
// connection completes, data waits, or a closing socket is to be closed. A socket's
// read notifier stays as it is during its receive pass: switching a notifier on or
// off wakes the event loop (a write and a read of its wake-up descriptor), so it is
// switched off only when it fires during the pass (OnReadable), and on again after.
void cSoxCtl::RequestEvents(int slot)
{
    Slot &s = slots_[slot];
    if (!s.reader)
        return;
    if (s.state != kSoxReceiving)
        s.reader->setEnabled(s.state == kSoxListening || s.state == kSoxConnected || s.state == kSoxClosing);
    s.writer->setEnabled(s.state == kSoxPending || s.state == kSoxClosing || (Writable(s.state) && !s.unsent.isEmpty()));
}

int cSoxCtl::Listen(const QString &address, int port)
{
    sockaddr_in addr{};
    if (!ParsePort(port, addr)) {
        Error(-1, 0, QStringLiteral("Listen"), QStringLiteral("Invalid Port: "));
        return -1;
    }
    if (!ParseAddress(address, addr)) {
        Error(-1, 0, QStringLiteral("Listen"), QStringLiteral("Invalid NL Address: "));
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Error(-1, WinSockCode(errno), QStringLiteral("Listen"), QStringLiteral("On Creation"));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on); // a port in TIME_WAIT is free; a listening one is not
    const char *step = nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0)
        step = "On Bind";
    else if (::listen(fd, 5) != 0)
        step = "On Listen";
    if (step) {
        Error(-1, WinSockCode(errno), QStringLiteral("Listen"), QLatin1String(step));
        ::close(fd);
        return -1;
    }
    const int slot = TakeSlot(fd, addr, true, kSoxListening);
    Status(slot, QStringLiteral("Listen"), QStringLiteral("Listening"));
    return slot;
}

int cSoxCtl::Connect(const QString &host, int port)
{
    sockaddr_in addr{};
    if (!ParsePort(port, addr)) {
        Error(-1, 0, QStringLiteral("Connect"), QStringLiteral("Port: "));
        return -1;
    }
    if (!ParseAddress(host, addr)) {
        Error(-1, 0, QStringLiteral("Connect"), QStringLiteral("NL Address: "));
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Error(-1, WinSockCode(errno), QStringLiteral("Connect"), QStringLiteral("On Socket Creation"));
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        Error(-1, WinSockCode(errno), QStringLiteral("Connect"), QStringLiteral("On Connect"));
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int slot = TakeSlot(fd, addr, false, kSoxPending);
    Status(slot, QStringLiteral("Connect"), QStringLiteral("Connecting"));
    return slot;
}

void cSoxCtl::OnReadable(int slot)
{
    Slot &s = slots_[slot];
    const QString prefix = QLatin1String(s.server ? "Server received: " : "Client received: ");
    if (s.state == kSoxListening) {
        Status(slot, QStringLiteral("WndProc"), prefix + QStringLiteral("FD_ACCEPT"));
        Accept(slot);
        return;
    }
    if (s.state == kSoxReceiving) { // its own pass reads it: no read events until the pass ends
        s.reader->setEnabled(false);
        return;
    }
    Status(slot, QStringLiteral("WndProc"), prefix + QStringLiteral("FD_READ"));
    if (!Valid(slot) || slots_[slot].state == kSoxClosed)
        return;
    if (slots_[slot].state == kSoxClosing) { // the peer answered our shutdown
        CloseSlot(slot);
        return;
    }
    ReceivePass(slot);
}

void cSoxCtl::OnWritable(int slot)
{
    Slot &s = slots_[slot];
    s.writer->setEnabled(false); // one write event per request
    Status(slot, QStringLiteral("WndProc"), QLatin1String(s.server ? "Server received: " : "Client received: ") + QStringLiteral("FD_WRITE"));
    if (!Valid(slot))
        return;
    switch (slots_[slot].state) {
    case kSoxPending:
        SetState(slot, kSoxConnected);
        SendNow(slot); // what waits goes out; data that came while pending is read now
        break;
    case kSoxConnected:
    case kSoxReceiving: SendPass(slot); break;
    case kSoxClosing: CloseSlot(slot); break;
    default: Error(slot, 0, QStringLiteral("SendBuffer"), QStringLiteral("Invalid Sox State: ") + QString::number(slots_[slot].state));
    }
}

void cSoxCtl::Accept(int slot)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(slots_[slot].fd, reinterpret_cast<sockaddr *>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        if (!Transient(errno))
            Error(slot, WinSockCode(errno), QStringLiteral("Accept"), QStringLiteral("On Accept"));
        return;
    }
    // Only the user who runs the service may drive it.
    const auto owner = PeerOwner(fd);
    if (!owner || *owner != ::getuid()) {
        TraceLine(QStringLiteral("拒绝其他用户的连接: ") + QString::fromLatin1(inet_ntoa(peer.sin_addr)) + ':'
                  + QString::number(ntohs(peer.sin_port)) + QStringLiteral(", uid:")
                  + (owner ? QString::number(*owner) : QStringLiteral("未知")));
        ::close(fd);
        return;
    }
    const int accepted = TakeSlot(fd, peer, true, kSoxPending);
    Status(accepted, QStringLiteral("Accept"), QStringLiteral("New Connection"));
    events_.OnConnection(accepted);
}

// A pass asked for while an outer pass processes pending events on the same event
// loop level is queued: the outer pass reads it when its own step is done, so the
// stack does not grow with the number of sockets that are ready at once. A pass
// inside a wait that a handler started (a deeper loop level) runs at once, and also
// reads what waits in the queue: the handler expects events to be served while it
// waits, and the drain timer makes sure of it even when no other socket stirs.
void cSoxCtl::ReceivePass(int slot)
{
    if (pumpingLevel_ == QThread::currentThread()->loopLevel()) {
        slots_[slot].reader->setEnabled(false); // read once, when its turn comes
        deferred_.push_back(slot);
        drainTimer_.start();
        return;
    }
    RunPasses(slot);
}

void cSoxCtl::DrainDeferred()
{
    if (deferred_.empty())
        return;
    if (pumpingLevel_ == QThread::currentThread()->loopLevel()) {
        drainTimer_.start(); // the pass of this level reads them; look again in a deeper wait
        return;
    }
    RunPasses(-1);
}

void cSoxCtl::RunPasses(int first)
{
    const int outer = pumpingLevel_;
    pumpingLevel_ = QThread::currentThread()->loopLevel();
    if (first >= 0)
        ReceiveOnce(first);
    while (!deferred_.empty()) {
        const int next = deferred_.front();
        deferred_.pop_front();
        if (Valid(next) && slots_[next].reader) // closed meanwhile: nothing to read
            ReceiveOnce(next);
    }
    pumpingLevel_ = outer;
}

void cSoxCtl::ReceiveOnce(int slot)
{
    if (slots_[slot].state != kSoxConnected) { // read again when events are requested again
        slots_[slot].reader->setEnabled(false);
        return;
    }
    SetState(slot, kSoxReceiving);
    char chunk[kChunkSize];
    const ssize_t n = ::recv(slots_[slot].fd, chunk, sizeof chunk, 0);
    const int err = errno;
    ProcessPosted(); // see docs/link.md: the event pass of a receive pass
    if (!Valid(slot) || slots_[slot].state != kSoxReceiving) // closed while events ran
        return;
    if (n < 0 && !Transient(err)) {
        Error(slot, WinSockCode(err), QStringLiteral("GetData"), QStringLiteral("On apiRecv"));
    } else if (n == 0) {
        Status(slot, QStringLiteral("GetData"), QStringLiteral("Gracefully Closed"));
        CloseSlot(slot);
        return;
    } else if (n > 0) {
        slots_[slot].received.Append(QByteArray(chunk, int(n)));
        while (slots_[slot].received.Buffered() > 3) {
            const auto step = slots_[slot].received.Next();
            events_.OnRecvProgress(slot, step->received, step->remaining);
            if (!step->complete)
                break;
            events_.OnDataArrival(slot, step->payload);
            if (!Valid(slot) || slots_[slot].state != kSoxReceiving)
                return;
            if (slots_[slot].received.Buffered() > 3) { // events run before the next frame is taken out
                ProcessPosted();
                if (!Valid(slot) || slots_[slot].state != kSoxReceiving)
                    return;
            }
        }
    }
    SetState(slot, kSoxConnected);
    SendNow(slot);
}

// A connected socket is writable nearly always: what waits goes out at once, as if
// the write event had come, also while the socket's own receive pass runs (its
// reading waits for the pass, its writing does not: a reply or notification made
// while a handler of that socket waits reaches the client as soon as it is made);
// a full socket buffer leaves the rest to the write event.
void cSoxCtl::SendNow(int slot)
{
    if (Writable(slots_[slot].state) && !slots_[slot].unsent.isEmpty())
        SendPass(slot);
    else
        RequestEvents(slot);
}

QByteArray cSoxCtl::Frame(const QString &text)
{
    const QByteArray bytes = ToAnsi(text);
    return bytes.isEmpty() ? QByteArray() : EncodeFrame(bytes);
}

int cSoxCtl::SendData(int slot, const QString &text)
{
    return SendFrame(slot, Frame(text));
}

int cSoxCtl::SendFrame(int slot, const QByteArray &frame)
{
    if (!Valid(slot)) {
        Error(slot, 0, QStringLiteral("SendData"), QStringLiteral("Invalid Sox: ") + QString::number(slot));
        return -1;
    }
    const int state = slots_[slot].state;
    // An accepted connection is a client from the start (it is told of every
    // notification from then on): what is sent before its first write event waits
    // for that event. The service's own outgoing connection refuses until then.
    const bool accepted = state == kSoxPending && slots_[slot].server;
    if (state != kSoxConnected && state != kSoxSending && state != kSoxReceiving && !accepted) {
        Error(slot, 0, QStringLiteral("SendData"), QStringLiteral("Invalid Sox State: ") + QString::number(state));
        return -1;
    }
    if (frame.isEmpty()) {
        Error(slot, 0, QStringLiteral("SendData"), QStringLiteral("Invalid Data. Possible cause: No Data to send eg. a blank string"));
        return -1;
    }
    if (slots_[slot].unsent.size() + frame.size() > kMaxUnsent) {
        // A client that does not read would keep every later message in memory.
        TraceLine(QStringLiteral("客户端 ") + QString::number(slot) + QStringLiteral(" 未读取的数据超过 ")
                  + QString::number(kMaxUnsent) + QStringLiteral(" 字节，已断开连接"));
        const linger reset{1, 0}; // what the kernel still holds for it goes too
        ::setsockopt(slots_[slot].fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        CloseSlot(slot);
        return -1;
    }
    slots_[slot].unsent.append(frame);
    SendNow(slot);
    return 0;
}

void cSoxCtl::SendPass(int slot)
{
    Slot &s = slots_[slot];
    if (s.unsent.isEmpty())
        return;
    const int resume = s.state; // idle, or inside its receive pass
    SetState(slot, kSoxSending); // nothing runs events during the pass: no need to stop them
    const qsizetype size = std::min<qsizetype>(s.unsent.size(), kChunkSize);
    const ssize_t n = ::send(s.fd, s.unsent.constData(), size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    const int err = errno;
    if (n < 0 && !Transient(err)) {
        // The peer is gone: what waits can never arrive, and asking for write events
        // again would only repeat the error until the receive pass sees the close.
        s.unsent.clear();
        Error(slot, WinSockCode(err), QStringLiteral("SendBuffer"), QStringLiteral("On apiSend"));
    } else if (n > 0)
        s.unsent.remove(0, n);
    if (s.state == kSoxSending)
        SetState(slot, resume);
    RequestEvents(slot);
}

int cSoxCtl::Shut(int slot)
{
    if (!Valid(slot)) {
        Error(slot, 0, QStringLiteral("Shut"), QStringLiteral("Invalid Sox: ") + QString::number(slot));
        return -1;
    }
    const int state = slots_[slot].state;
    if (state == kSoxClosed || state == kSoxClosing) {
        Error(slot, 0, QStringLiteral("Shut"),
              QStringLiteral("Sox: ") + QString::number(slot) + QLatin1String(state == kSoxClosed ? " already closed" : " already closing"));
        return -1;
    }
    if (state == kSoxListening || state == kSoxBound) {
        CloseSlot(slot);
        return 0;
    }
    int pending = 0;
    socklen_t len = sizeof pending;
    if (::getsockopt(slots_[slot].fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
        Error(slot, WinSockCode(errno), QStringLiteral("Shut"), QStringLiteral("On apiGetSockOpt"));
    if (::shutdown(slots_[slot].fd, SHUT_WR) != 0) {
        Error(slot, WinSockCode(errno), QStringLiteral("Shut"), QStringLiteral("On apiShutDown"));
        CloseSlot(slot);
        return -1;
    }
    SetState(slot, kSoxClosing);
    RequestEvents(slot);
    return 0;
}

void cSoxCtl::CloseSlot(int slot)
{
    if (!Valid(slot)) {
        Error(slot, 0, QStringLiteral("Closed"), QStringLiteral("Critical Error, Detected an Invalid Sox: ") + QString::number(slot));
        return;
    }
    Slot &s = slots_[slot];
    s.reader.reset(); // notifiers go before the descriptor: its number may come back at once
    s.writer.reset();
    if (::close(s.fd) != 0)
        Error(slot, WinSockCode(errno), QStringLiteral("Closed"), QStringLiteral("On apiCloseSocket"));
    s.received.Clear();
    s.unsent.clear();
    SetState(slot, kSoxClosed);
    Status(slot, QStringLiteral("Closed"), QStringLiteral("Successfully Closed"));
    events_.OnClose(slot);
}

int cSoxCtl::ShutDown()
{
    for (int slot = 0; slot < Count(); ++slot) {
        const int state = slots_[slot].state;
        if (state == kSoxListening || state == kSoxBound) {
            CloseSlot(slot);
        } else if (state != kSoxClosed && state != kSoxClosing) {
            if (::shutdown(slots_[slot].fd, SHUT_WR) != 0) {
                Error(slot, WinSockCode(errno), QStringLiteral("ShutDown"), QStringLiteral("On apiShutDown"));
                CloseSlot(slot);
            } else {
                SetState(slot, kSoxClosing);
                RequestEvents(slot);
            }
        }
    }
    ProcessPending();
    for (const Slot &s : slots_)
        if (s.state != kSoxClosed) {
            Error(-1, 0, QStringLiteral("ShutDown"), QStringLiteral("ShutDown Pending!"));
            return -1;
        }
    slots_.clear();
    return 0;
}
