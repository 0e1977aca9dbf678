// clientlink.h - the client link as the main window uses it.
//
// ClientLink owns the socket object Sox, the tables of connected clients and the
// dispatcher. The load handler calls ChooseServicePort once; the release path
// calls StopServer. Every notification of the service goes through NotifyClient
// (the link is the service's Notifier), to every connected client in connection
// order.
#pragma once
#include "dictionary.h"
#include "dispatch.h"
#include "notifier.h"
#include "sox.h"

#include <QPointer>
#include <functional>

class ClientLink : public Notifier, private cSoxEvents, private LinkOutput {
public:
    explicit ClientLink(LinkOperations &ops);
    ~ClientLink() override;

    // Opens the listening socket on 127.0.0.1: the --l= port (one attempt), else
    // 30358 and up (ten attempts); connects once to itself as a self-test; waits
    // 3000 ms and announces the port to the client when --p= was given. Returns the
    // port, or -1 when none could be opened (the caller then ends the program).
    int ChooseServicePort();

    // Closes every client and the listening socket; the link stays down.
    void StopServer();

    void NotifyClient(const QString &text);
    void Notify(const QString &text) override { NotifyClient(text); }

    int Port() const { return port_; }
    const Dispatcher &dispatcher() const { return dispatcher_; }

    // How an error that ends the program is shown to the operator (a message box in
    // the service window); the default only logs it.
    std::function<void(const QString &)> showError;

private:
    void Sox_OnError(const QString &description) override;
    void Sox_OnClose(int slot) override;
    void Sox_OnConnection(int slot) override;
    void Sox_OnDataArrival(int slot, const QByteArray &payload) override;
    void Reply(int slot, const QString &text) override;
    void SetHandshaked() override;
    QString ClientName(int slot) const;

    Dispatcher dispatcher_;
    QPointer<cSox> Sox;
    int port_ = 0;
    int testSocket_ = -1;
    Dictionary<int> clientSet_; // every connected client (closed at shutdown)
    Dictionary<int> notifySet_; // the receivers of notifications
};
