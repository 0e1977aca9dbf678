// farend.h - what the far end of the soak's calls does, as the driver asks it:
// each line plays it with its own peers (the voice box's control channel, sipp,
// the fake cloud services).
#pragma once
#include "service.h"
#include "soakplan.h"

#include <QString>

class FarEnd {
public:
    virtual ~FarEnd() = default;
    // Before the service starts: its configuration for the line (config.ini lines;
    // files and environment of its own in the service).
    virtual QByteArray Configure(ServiceProcess &service) = 0;
    // Once the line is ready: what the far end still learns of the service (in
    // its program folder, as instance number instance); an error text, empty when none.
    virtual QString LineReady(const QString &, int) { return {}; }
    // Before each call: the outcome it is to play (a far end scripted per call
    // chooses its script here).
    virtual void Prepare(Outcome) {}
    virtual void Answer() = 0;
    virtual void Busy() = 0;
    virtual void HangUp() = 0;
    virtual void Ring(const QString &number) = 0;
    virtual void StopRinging() = 0;
    // After the client's hangUp request: what the far end does when the agent hung up.
    virtual void AgentHungUp() {}
    // True when a recording ends as the far end is told to hang up; false when
    // it ends only once the service notices the hang-up (the box's line keeps
    // its busy tone in the recording until then).
    virtual bool RecordingEndsAtHangUp() const { return false; }
};
