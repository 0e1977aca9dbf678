#include "sipfarend.h"

#include "linkclient.h"
#include "sipagentini.h"

#include <cstdio>
#include <thread>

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

SipFarEnd::SipFarEnd(LinkClient &client, double timeScale, const PortBlock &ports)
    : client(client), ports(ports), timeScale(timeScale)
{
}

bool SipFarEnd::StartSipp(std::optional<Sipp> &sipp, const std::string &scenario, int sip, int from, int count,
                          int &slot, const std::vector<std::string> &args)
{
    for (int tried = 0; tried < count; ++tried, slot = from + (slot - from + 1) % count) {
        const PortBlock::Slot at = ports.SlotAt(slot);
        const int port = sip > 0 ? sip : at.sip;
        const std::vector<int> own{port, at.media, at.media + 2, at.control};
        bool free = true;
        for (int p : own)
            free = free && !PortBlock::Bound(p);
        if (!free) {
            std::fprintf(stderr, "sipp ports of slot %d (%d, %d, %d) held by another process, trying the next\n", slot,
                         port, at.media, at.control);
            continue;
        }
        std::vector<std::string> withPorts = args;
        withPorts.insert(withPorts.end(), {"-mp", std::to_string(at.media), "-cp", std::to_string(at.control)});
        sipp.emplace(scenario, port, withPorts);
        // Bound once all its ports are held and it still runs a moment later; a
        // sipp that could not bind one ends (status 254).
        const auto held = [&] {
            for (int p : own)
                if (!PortBlock::Bound(p))
                    return false;
            return true;
        };
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((status = sipp->wait(std::chrono::milliseconds(0))) < 0 && !held() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (status < 0)
            status = sipp->wait(std::chrono::milliseconds(100));
        if (status <= 0)
            return true; // running, or (a caller) already through its short scenario
        const std::string log = sipp->log();
        const size_t bind = log.find("Unable to bind");
        if (bind == std::string::npos) {
            std::fprintf(stderr, "sipp ended at once with status %d:\n%s\n", status, log.c_str());
            return true;
        }
        std::fprintf(stderr, "sipp on slot %d: %s; trying the next\n", slot,
                     log.substr(bind, log.find('\n', bind) - bind).c_str());
        sipp.reset();
    }
    return false;
}

bool SipFarEnd::Start()
{
    return Serve(Outcome::OutgoingClientHangsUp);
}

QByteArray SipFarEnd::Configure(ServiceProcess &service)
{
    service.SetEnvironment("SIPAGENT_BIND_ADDRESS", "127.0.0.1");
    return "softPhoneSipUrl=127.0.0.1:" + QByteArray::number(ports.ServerSip()) +
           "\r\nsipNullAudio=True\r\nrtpPort=" + QByteArray::number(ports.ServiceSip()) +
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
    const std::string scenario =
        filledScenario(files, std::string(play.folder) + "/" + play.scenario, play.placeholders);
    // The server's SIP port cannot move (the softphone registers there): while
    // another process holds it (a call's RTP port the SIP stack chose at random)
    // the server waits for it.
    for (int round = 0; round < 20; ++round) {
        if (round > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (StartSipp(server, scenario, ports.ServerSip(), 0, kServerSlots, serverSlot, args))
            return true;
    }
    return false;
}

void SipFarEnd::Prepare(Outcome next)
{
    outcome = next;
    // Without its server the call fails its steps and counts as unclean; this says why.
    if (Outgoing(next) && !Serve(next))
        std::fprintf(stderr, "sipp did not take the server's port %d\n", ports.ServerSip());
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
    if (!StartSipp(caller, scenario, 0, kServerSlots, PortBlock::kSlots - kServerSlots, callerSlot, args))
        std::fprintf(stderr, "no caller slot of ports %d.. was free\n", ports.First());
}
