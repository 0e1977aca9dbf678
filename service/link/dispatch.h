// dispatch.h - ProcessMessage: one client message in, replies out.
//
// Handshake (t 0), login (t 2), heartbeat (t 3) and requests (t 4) are handled
// here; a request's route is looked up in the request table of dispatch.cpp, its
// parameters are read from b and the owning operation (operations.h) is called.
// A parameter that is missing or cannot be converted skips the step that needs it,
// the rest of the row runs, and the reply carries code 500 with the description.
// The dispatcher does no I/O of its own: replies and notifications go through
// LinkOutput.
#pragma once
#include "operations.h"

#include <QString>

class LinkOutput {
public:
    virtual ~LinkOutput() = default;
    virtual void Reply(int slot, const QString &text) = 0; // to the requesting client
    virtual void Notify(const QString &text) = 0;          // to every client (NotifyClient)
    virtual void SetHandshaked() = 0;
};

class Dispatcher {
public:
    Dispatcher(LinkOutput &out, LinkOperations &ops) : out_(out), ops_(ops) {}

    void ProcessMessage(int slot, const QString &text);

    const QString &UserName() const { return userName_; }
    const QString &Cid() const { return cid_; } // the call id of the last makeCall that had one

    // A member whose value the verbose log never shows, at any depth of a message:
    // a secret parameter of the request table, or a secret setting (the settings
    // table's answer, through LinkOperations); case ignored.
    bool IsSecretMember(const QString &key);

private:
    friend struct RowContext;
    LinkOutput &out_;
    LinkOperations &ops_;
    QString userName_;
    QString cid_;
};

// The process's executable name without folder and suffix; the "plix" build always
// selects device option 2.
QString ExecutableName();
