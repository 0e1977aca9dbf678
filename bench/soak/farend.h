// farend.h - what the far end of the soak's calls does, as the driver asks it:
// each line plays it with its own peers (the voice box's control channel, sipp,
// the fake cloud services).
#pragma once
#include "soakplan.h"

#include <QString>

class FarEnd {
public:
    virtual ~FarEnd() = default;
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
