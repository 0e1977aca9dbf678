// linkclient.h - a client of the service's link, as the desktop client speaks it:
// framed JSON requests, replies and notifications in the code page.
#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QElapsedTimer>
#include <QStringList>
#include <QTcpSocket>
#include <functional>

// A loopback port up to 32767 that is free now.
int FreeLoopbackPort();

class LinkClient {
public:
    // Connects (retrying while the service starts) and shakes hands.
    bool Connect(int port, int ms = 15000);
    void Close();

    // Sends a request (type 4) and returns its id.
    int Request(const QString &route, const QJsonObject &body = {});

    // Every message received so far, in order (replies and notifications).
    const QList<QJsonObject> &Received();
    // When message `index` was read, in ms of a clock that every client of the
    // process shares (-1: none such).
    qint64 ReceivedAtMs(int index) const;
    // Now, on the same clock.
    static qint64 ClockMs();
    // The text of a received message as it came, decoded from the code page.
    QString ReceivedText(int index) const { return texts.value(index); }
    // Waits for the first message from index `from` on that matches; its index or -1.
    int WaitFor(const std::function<bool(const QJsonObject &)> &match, int from = 0, int ms = 15000);
    // Waits for onCallStateChange with this state; its index or -1.
    int WaitForState(int state, int from = 0, int ms = 15000);
    // The states of the onCallStateChange notifications received, in order.
    QList<int> States();
    // Reads for ms milliseconds.
    void Drain(int ms);
    // Reads what comes within ms milliseconds (0: what is there now).
    void Poll(int ms);
    bool Connected() const { return socket.state() == QTcpSocket::ConnectedState; }

private:
    void Send(const QJsonObject &message);
    void ReadAvailable();

    QTcpSocket socket;
    QByteArray buffer;
    QList<QJsonObject> messages;
    QList<qint64> arrivals;
    QStringList texts; // the text of each message in messages
    int nextId = 1;
};

// A notification with this route (and, for a state change, this state).
bool IsState(const QJsonObject &message, int state);

// Reads every client in turn until done() holds or ms have passed; whether it held.
bool ReadEach(const QList<LinkClient *> &clients, const std::function<bool()> &done, int ms = 20000);

// A request's reply: the message without a route that carries its id.
std::function<bool(const QJsonObject &)> ReplyTo(int id);

// The notifications made while a handler waits reach every client at once, the one
// whose request waits included, not held back to the end of the wait. Reads both
// clients until the requester has a message that `until` matches (from index
// requesterFrom on: the reply to the waiting request, or a notification known to
// come later); then each notification the observer received from index
// observerFrom on, at least `waited` ms before that message reached the
// requester, must have reached the requester nearer to the observer's moment than
// to that message's. Fails (gtest) otherwise, and when no notification came that
// early (the wait the test stands on did not happen).
void ExpectNotifiedAtOnce(LinkClient &requester, int requesterFrom, LinkClient &observer, int observerFrom,
                          const std::function<bool(const QJsonObject &)> &until, int waited = 200);
