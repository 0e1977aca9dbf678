#include "sipfarend.h"

#include "linkclient.h"
#include "sipagentini.h"

#include <cstdio>

#include <string>
#include <vector>

using namespace sipagent::test;

namespace {

// How sipp plays each outcome: the scenario (of the softphone's or the SIP
// component's tests, or the soak's own), its placeholders, and the ring before
// a rejection or a cancel. A rejection rings on the service's clock: the 486
// comes after the quick-busy window (6 s, in which the service restarts and
// calls again) and is reported as the far end's busy; the 480 after 58 s is
// the service's "not answered for long".
struct SipPlay {
    Outcome outcome;
    const char *folder;
    const char *scenario;
    std::vector<std::pair<std::string, std::string>> placeholders;
    int serviceRingMs; // -d of a rejecting server, on the service's clock; 0: none
    int ringMs;        // -d of a cancelling caller, real time; 0: none
};

const std::vector<SipPlay> &Plays()
{
    static const std::vector<SipPlay> plays{
        {Outcome::OutgoingClientHangsUp, SOFTPHONE_SCENARIOS, "server_hold.xml", {}, 0, 0},
        {Outcome::OutgoingFarHangsUp, SOFTPHONE_SCENARIOS, "server_hangup_on_digit.xml", {}, 0, 0},
        {Outcome::OutgoingBusy, SOFTPHONE_SCENARIOS, "server_reject.xml", {{"REJ_CODE", "486"}, {"REJ_REASON", "Busy Here"}}, 15000, 0},
        {Outcome::OutgoingNoAnswer, SOFTPHONE_SCENARIOS, "server_reject.xml",
         {{"REJ_CODE", "480"}, {"REJ_REASON", "Temporarily Unavailable"}}, 58000, 0},
        {Outcome::IncomingClientHangsUp, SOAK_SCENARIOS, "uac_hold.xml", {}, 0, 0},
        {Outcome::IncomingFarHangsUp, SOFTPHONE_SCENARIOS, "uac_hangup_on_digit.xml", {}, 0, 0},
        {Outcome::IncomingMissed, SIPAGENT_SCENARIOS, "uac_cancel.xml", {}, 0, 1000},
    };
    return plays;
}

const SipPlay &PlayOf(Outcome outcome)
{
    for (const SipPlay &play : Plays())
        if (play.outcome == outcome)
            return play;
    return Plays().front();
}

} // namespace

SipFarEnd::SipFarEnd(LinkClient &client, double timeScale) : client(client), timeScale(timeScale) {}

bool SipFarEnd::Start()
{
    return Serve(Outcome::OutgoingClientHangsUp);
}

QByteArray SipFarEnd::Configure(ServiceProcess &service)
{
    service.SetEnvironment("SIPAGENT_BIND_ADDRESS", "127.0.0.1");
    return "softPhoneSipUrl=127.0.0.1:" + QByteArray::number(serverPort) +
           "\r\nsipNullAudio=True\r\nrtpPort=" + QByteArray::number(freeUdpPort()) +
           "\r\nlocalSipMode=False\r\nsoftPhoneUserName=8001\r\nsoftPhonePassword=pw\r\n";
}

QString SipFarEnd::LineReady(const QString &programFolder, int instance)
{
    const QString ini = SipAgentIni::PathFor(programFolder, instance);
    softphonePort = SipAgentIni::Load(ini).Value("Port").toInt();
    return softphonePort > 0 ? QString() : "no softphone port in " + ini;
}

// One sipp at the server's port at a time, with the scenario of the next
// outgoing call; it answers the softphone's registrations too.
bool SipFarEnd::Serve(Outcome next)
{
    const SipPlay &play = PlayOf(next);
    server.reset();
    std::vector<std::string> args{"-key", "rtp_port", std::to_string(rtp.port()), "-m", "1000000"};
    if (play.serviceRingMs > 0)
        args.insert(args.end(), {"-d", std::to_string(int(play.serviceRingMs * timeScale))});
    server.emplace(filledScenario(files, std::string(play.folder) + "/" + play.scenario, play.placeholders), serverPort,
                   args);
    return waitUntilUdpPortTaken(serverPort);
}

void SipFarEnd::Prepare(Outcome next)
{
    outcome = next;
    // Without its server the call fails its steps and counts as unclean; this says why.
    if (Outgoing(next) && !Serve(next))
        std::fprintf(stderr, "sipp did not take the server's port %d\n", serverPort);
}

void SipFarEnd::HangUp()
{
    client.Request("sendDTMF", {{"dtmf", "1"}});
}

void SipFarEnd::Ring(const QString &number)
{
    const SipPlay &play = PlayOf(outcome);
    caller.reset();
    std::vector<std::string> args{"127.0.0.1:" + std::to_string(softphonePort), "-s", "8001", "-key", "rtp_port",
                                  std::to_string(rtp.port())};
    if (play.ringMs > 0)
        args.insert(args.end(), {"-d", std::to_string(play.ringMs)});
    auto placeholders = play.placeholders;
    placeholders.push_back({"13900000000", number.toStdString()});
    const std::string scenario = filledScenario(files, std::string(play.folder) + "/" + play.scenario, placeholders);
    // The port was free when chosen, but nothing holds it between calls: with many
    // runs side by side another one's peer may have taken it. A caller that cannot
    // bind ends at once; it then calls from a new port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        caller.emplace(scenario, callerPort, args);
        if (caller->wait(std::chrono::milliseconds(100)) <= 0)
            return;
        std::fprintf(stderr, "sipp caller could not take port %d, calling from another\n", callerPort);
        caller.reset();
        callerPort = freeUdpPort();
    }
}
