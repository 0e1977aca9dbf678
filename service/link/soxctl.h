// soxctl.h - cSoxCtl: the event-driven TCP layer under the client link.
//
// Single-threaded on the Qt event loop: each socket has one notifier per direction,
// switched on and off the way the layer asks for events. A socket is known by its
// slot number (its row in the socket table). Reads and writes move at most 8192
// bytes per event; received bytes are cut into frames (framing.h) and delivered in
// order, never nested for one socket; sends go out as they are made, also during
// the socket's own receive pass (only its reading waits for the pass). A receive
// pass processes the pending events
// after its recv; a socket that becomes readable during that processing is queued
// and read by the outermost pass once its own step is done, in the order the
// sockets became readable, so the stack stays flat however many sockets are ready. Failures are raised through OnError with the
// WinSock error number and text (soxerrors.h); nothing throws.
//
// States: 0 closed, 1 listening, 2 connection pending, 3 connected and idle,
// 4 sending, 5 receiving, 6 closing (own side shut down), 10 bound.
#pragma once
#include "framing.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <netinet/in.h>
#include <vector>

enum SoxState { kSoxClosed = 0, kSoxListening = 1, kSoxPending = 2, kSoxConnected = 3, kSoxSending = 4,
                kSoxReceiving = 5, kSoxClosing = 6, kSoxBound = 10 };

class cSoxCtlEvents {
public:
    virtual ~cSoxCtlEvents() = default;
    virtual void OnClose(int slot) = 0;
    virtual void OnConnection(int slot) = 0;
    virtual void OnDataArrival(int slot, const QByteArray &payload) = 0;
    virtual void OnError(int slot, int code, const QString &description, const QString &source, const QString &snippet) = 0;
    virtual void OnRecvProgress(int slot, qint64 received, qint64 remaining) = 0;
    virtual void OnState(int slot, int state) = 0;
    virtual void OnStatus(int slot, const QString &source, const QString &status) = 0;
};

class cSoxCtl {
public:
    // What may wait for one socket beyond what the kernel holds: a send that would
    // queue more closes the socket (one log line); the other sockets go on.
    static constexpr qsizetype kMaxUnsent = 4 * 1024 * 1024;

    explicit cSoxCtl(cSoxCtlEvents &events);
    ~cSoxCtl(); // closes every socket without raising events
    cSoxCtl(const cSoxCtl &) = delete;
    cSoxCtl &operator=(const cSoxCtl &) = delete;

    int Listen(const QString &address, int port);  // slot, or -1
    int Connect(const QString &host, int port);    // slot, or -1 (connects synchronously)
    int SendData(int slot, const QString &text);   // 0 when queued, or -1
    // SendData of a text encoded once for many sockets (Frame: code page and length word).
    static QByteArray Frame(const QString &text);
    int SendFrame(int slot, const QByteArray &frame);
    int Shut(int slot);                            // 0, or -1
    int ShutDown();                                // 0 when every socket is closed, else -1
    int State(int slot) const;                     // -1 for an unknown slot
    int Count() const { return int(slots_.size()); }

private:
    struct Slot {
        int fd = -1;
        sockaddr_in addr{};
        int state = kSoxClosed;
        bool server = true; // listening and accepted sockets; else an outgoing one
        FrameSplitter received;
        QByteArray unsent; // frames not yet sent
        std::unique_ptr<QSocketNotifier> reader, writer;
    };

    bool Valid(int slot) const { return slot >= 0 && slot < int(slots_.size()); }
    // Sends may go out: idle, or receiving (only a socket's reading waits for its pass).
    static bool Writable(int state) { return state == kSoxConnected || state == kSoxReceiving; }
    int TakeSlot(int fd, const sockaddr_in &addr, bool server, int state);
    void SetState(int slot, int state);
    void Error(int slot, int code, const QString &source, const QString &snippet);
    void Status(int slot, const QString &source, const QString &status);
    void RequestEvents(int slot);
    void CloseSlot(int slot);
    void OnReadable(int slot);
    void OnWritable(int slot);
    void Accept(int slot);
    void ReceivePass(int slot);
    void ReceiveOnce(int slot);
    void RunPasses(int first);
    void DrainDeferred();
    void SendPass(int slot);
    void SendNow(int slot);

    cSoxCtlEvents &events_;
    std::vector<Slot> slots_;
    // The event loop level whose pending events a receive pass is processing (-1:
    // none); a pass asked for at that level is queued in deferred_ instead of nesting.
    int pumpingLevel_ = -1;
    std::deque<int> deferred_;
    QTimer drainTimer_; // zero-time, single shot: DrainDeferred
};
