// sox.h - cSox: the socket layer as the service uses it.
//
// Forwards to its cSoxCtl, traces the layer's status until the first client has
// shaken hands (Handshaked), drops errors of code 0 (refusals of the layer itself,
// such as sending on a connection that is still pending) and passes close,
// connection, data and error events to its owner.
#pragma once
#include "soxctl.h"

#include <QObject>

class cSoxEvents {
public:
    virtual ~cSoxEvents() = default;
    virtual void Sox_OnError(const QString &description) = 0;
    virtual void Sox_OnClose(int slot) = 0;
    virtual void Sox_OnConnection(int slot) = 0;
    virtual void Sox_OnDataArrival(int slot, const QByteArray &payload) = 0;
};

class cSox : public QObject, private cSoxCtlEvents {
public:
    explicit cSox(cSoxEvents &owner) : owner_(owner), ctl_(*this) {}

    int Listen(const QString &address, int port) { return ctl_.Listen(address, port); }
    int Connect(const QString &host, int port) { return ctl_.Connect(host, port); }
    int SendData(int slot, const QString &text) { return ctl_.SendData(slot, text); }
    int SendFrame(int slot, const QByteArray &frame) { return ctl_.SendFrame(slot, frame); }
    int Shut(int slot) { return ctl_.Shut(slot); }
    int ShutDown() { return ctl_.ShutDown(); }
    int State(int slot) const { return ctl_.State(slot); }
    void Init() { Handshaked = false; }

    bool Handshaked = false; // a client has shaken hands (one flag for all connections)

private:
    void OnClose(int slot) override { owner_.Sox_OnClose(slot); }
    void OnConnection(int slot) override { owner_.Sox_OnConnection(slot); }
    void OnDataArrival(int slot, const QByteArray &payload) override { owner_.Sox_OnDataArrival(slot, payload); }
    void OnError(int slot, int code, const QString &description, const QString &source, const QString &snippet) override;
    void OnRecvProgress(int slot, qint64 received, qint64 remaining) override;
    void OnState(int slot, int state) override;
    void OnStatus(int slot, const QString &source, const QString &status) override;

    cSoxEvents &owner_;
    cSoxCtl ctl_;
};
