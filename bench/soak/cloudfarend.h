// cloudfarend.h - the far end of the call-centre line: the tests' fake of the
// cloud services (tests/cloud/fakecloud.py) on loopback ports of its own, whose
// agent-state answers play each call: calling, in a call, idle again.
#pragma once
#include "farend.h"
#include "fakecloud.h"

class CloudFarEnd : public FarEnd {
public:
    CloudFarEnd(); // starts the fake; the service may start meanwhile
    // The fake listens; false when it could not start.
    bool Running() { return cloud.Running(); }
    // The call-centre line on the fake, with the tests' account sets in the
    // service's accounts.conf.
    QByteArray Configure(ServiceProcess &service) override;

    // Each call gets a call id of its own and the agent reads as calling.
    void Prepare(Outcome outcome) override;
    void Answer() override;      // the customer answers: the agent in a call
    void Busy() override;        // the call is not connected: the agent idle while calling
    void HangUp() override;      // the customer hangs up: the agent idle
    void Ring(const QString &) override {} // the call-centre line takes no incoming calls
    void StopRinging() override {}
    void AgentHungUp() override; // the cancel ends the call: the agent idle

private:
    void AgentState(int status);

    FakeCloud cloud;
    int calls = 0;
};
