#include "soakplan.h"

#include <QHash>

namespace {

// onCallStateChange states (CallState).
const QString kReady = "onCallStateChange:2";
const QString kWaitOffHook = "onCallStateChange:3";
const QString kOffhook = "onCallStateChange:4";
const QString kCalling = "onCallStateChange:5";
const QString kRing = "onCallStateChange:6";
const QString kConversation = "onCallStateChange:8";

const QList<Scenario> &BoxScenarios()
{
    // Outgoing with a headset: the headset check (onMessage micIn), then the hook
    // toggle dials (Offhook is reported before the WaitOffHook it follows).
    const QStringList dialled{"onMessage", kOffhook, kWaitOffHook, kCalling};
    // Every answered call is recorded: the recording starts as the call is answered
    // and is reported when it ends.
    const QStringList recorded{"onStartRecord", kConversation, "onRecorded", kReady};
    static const QList<Scenario> rows{
        {"outgoing, answered, client hangs up", Outcome::OutgoingClientHangsUp, dialled + recorded},
        {"outgoing, answered, far end hangs up", Outcome::OutgoingFarHangsUp, dialled + recorded},
        {"outgoing, busy", Outcome::OutgoingBusy, dialled + QStringList{kReady}},
        {"outgoing, no answer", Outcome::OutgoingNoAnswer, dialled + QStringList{kReady}},
        // Answering reports Conversation at once and again 50 ms later.
        {"incoming, answered, client hangs up", Outcome::IncomingClientHangsUp, QStringList{kRing, kConversation} + recorded},
        {"incoming, answered, caller hangs up", Outcome::IncomingFarHangsUp, QStringList{kRing, kConversation} + recorded},
        {"incoming, missed", Outcome::IncomingMissed, {kRing, kReady}},
        // EXTENSION POINT (playback): a call with a playback expects onStartPlay and
        // onPlayed.
    };
    return rows;
}

const QList<Scenario> &SoftphoneScenarios()
{
    // The softphone reports Calling as the call is placed; an incoming call
    // reports Ring and, still ringing, Calling at once (OnRing). Every call ends
    // with the idle line's headset check (onMessage micIn) and Ready.
    const QStringList ended{"onMessage", kReady};
    // The component records every answered call: the recording starts as the
    // call is answered; the conversation's end and the file's end are reported
    // as the call ends.
    const QStringList recorded = QStringList{"onStartRecord", kConversation, "onConversationFinish", "onRecorded"} + ended;
    // The far end's rejection: onCallFailed with its status (486, 480).
    const QStringList failed = QStringList{"onCallFailed"} + ended;
    static const QList<Scenario> rows{
        {"outgoing, answered, client hangs up", Outcome::OutgoingClientHangsUp, QStringList{kCalling} + recorded},
        {"outgoing, answered, far end hangs up", Outcome::OutgoingFarHangsUp, QStringList{kCalling} + recorded},
        {"outgoing, busy (486 after 15 s)", Outcome::OutgoingBusy, QStringList{kCalling} + failed},
        {"outgoing, no answer (480 after 58 s)", Outcome::OutgoingNoAnswer, QStringList{kCalling} + failed},
        {"incoming, answered, client hangs up", Outcome::IncomingClientHangsUp, QStringList{kRing, kCalling} + recorded},
        {"incoming, answered, caller hangs up", Outcome::IncomingFarHangsUp, QStringList{kRing, kCalling} + recorded},
        {"incoming, missed (caller cancels)", Outcome::IncomingMissed, QStringList{kRing, kCalling} + ended},
    };
    return rows;
}

const QList<Scenario> &CloudScenarios()
{
    // The call-out reports Calling; the agent's state polled in a call starts the
    // conversation and the provider's recording (a URL); the idle agent ends it.
    // As on the softphone, every call ends with the headset check and Ready.
    const QStringList ended{"onMessage", kReady};
    const QStringList recorded = QStringList{"onStartRecord", kConversation, "onRecorded"} + ended;
    static const QList<Scenario> rows{
        {"call-out, answered, agent hangs up", Outcome::OutgoingClientHangsUp, QStringList{kCalling} + recorded},
        {"call-out, answered, customer hangs up", Outcome::OutgoingFarHangsUp, QStringList{kCalling} + recorded},
        // The agent reads idle while calling: a failed call, 408.
        {"call-out, idle while calling (408)", Outcome::OutgoingBusy, QStringList{kCalling, "onCallFailed"} + ended},
    };
    return rows;
}

} // namespace

const QList<Scenario> &Scenarios(Line line)
{
    switch (line) {
    case Line::Softphone:
        return SoftphoneScenarios();
    case Line::Cloud:
        return CloudScenarios();
    default:
        return BoxScenarios();
    }
}

const Scenario &ScenarioOf(Line line, int call)
{
    return Scenarios(line)[call % Scenarios(line).size()];
}

bool Outgoing(Outcome outcome)
{
    return outcome == Outcome::OutgoingClientHangsUp || outcome == Outcome::OutgoingFarHangsUp ||
           outcome == Outcome::OutgoingBusy || outcome == Outcome::OutgoingNoAnswer;
}

bool Answered(Outcome outcome)
{
    return outcome != Outcome::OutgoingBusy && outcome != Outcome::OutgoingNoAnswer &&
           outcome != Outcome::IncomingMissed;
}

QString NotificationKey(const QJsonObject &message)
{
    const QString route = message.value("route").toString();
    if (route != "onCallStateChange")
        return route;
    return route + ':' + QString::number(message.value("body").toObject().value("state").toInt());
}

CallCheck CheckCall(const Scenario &scenario, const QStringList &received)
{
    QHash<QString, int> balance;
    for (const QString &key : scenario.expected)
        ++balance[key];
    for (const QString &key : received)
        --balance[key];
    CallCheck check;
    for (auto it = balance.cbegin(); it != balance.cend(); ++it)
        for (int i = 0; i < qAbs(it.value()); ++i)
            (it.value() > 0 ? check.missing : check.extra) << it.key();
    return check;
}
