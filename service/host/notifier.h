// notifier.h - where the service's notifications to its clients go.
//
// The client link implements it (every connected client receives each text, in
// order); the subsystems that report to clients receive one, so that their tests
// read the notifications without a socket.
#pragma once
#include <QString>

class Notifier {
public:
    virtual ~Notifier() = default;
    // Sends one notification (JSON text, without the line end) to every client.
    virtual void Notify(const QString &text) = 0;
};
