// sipfarend.h - the far end of the softphone line: sipp on loopback as the
// account's server (registrar, and far end of every call the softphone places)
// and as the caller of every incoming call, each call with the scenario of its
// outcome; an RTP peer of the tests as the far end's RTP port.
#pragma once
#include "../../tests/sipagent/peers.h"
#include "farend.h"
#include "portblock.h"

#include <optional>

class LinkClient;

class SipFarEnd : public FarEnd {
public:
    // timeScale: the service's pace, at which the rejecting scenarios ring (their
    // rings are measured on the service's clock). The client sends the digits
    // the far end hangs up on.
    // ports: the run's own (the server's, the callers', the service's SIP port).
    SipFarEnd(LinkClient &client, double timeScale, const PortBlock &ports);
    // The server before the first call, on the block's server port (the
    // softphone registers at it); false when sipp did not take its ports.
    bool Start();
    // The account at the server, on the component's null audio device.
    QByteArray Configure(ServiceProcess &service) override;
    // The softphone's own SIP port, where the callers call (config/sipagentN.ini
    // of instance N).
    QString LineReady(const QString &programFolder, int instance) override;

    void Prepare(Outcome outcome) override;
    void Answer() override {} // the server's scenario answers after its ring
    void Busy() override {}   // and rejects after its ring
    // The scenarios of the far end's hang-up end the call on the first digit
    // they get (SIP INFO: they offer no telephone events): the client sends one.
    void HangUp() override;
    void Ring(const QString &number) override;
    void StopRinging() override {} // the missing caller cancels after its ring
    bool RecordingEndsAtHangUp() const override { return true; }

private:
    bool Serve(Outcome outcome);
    // sipp with the scenario on the ports of one of the slots from..from+count-1,
    // beginning at slot (which is left at the slot used): a slot whose ports
    // something else holds, or where sipp could not bind, gives way to the next.
    // sip: the server's fixed port, 0 for the slot's own. False when no slot served.
    bool StartSipp(std::optional<sipagent::test::Sipp> &sipp, const std::string &scenario, int sip, int from, int count,
                   int &slot, const std::vector<std::string> &args);

    LinkClient &client;
    const PortBlock ports;
    // The slots of the server (its RTP and control ports; its SIP port stays)
    // and of the callers. Every caller calls from its slot's port, as calls that
    // come through one server do (the component keeps a channel per remote
    // address it has heard from), unless that port was taken meanwhile.
    static constexpr int kServerSlots = 3;
    int serverSlot = 0;
    int callerSlot = kServerSlots;
    const double timeScale;
    int softphonePort = 0;
    Outcome outcome = Outcome::OutgoingClientHangsUp;
    sipagent::test::TempDir files;
    sipagent::test::RtpPeer rtp;
    std::optional<sipagent::test::Sipp> server;
    std::optional<sipagent::test::Sipp> caller;
};
