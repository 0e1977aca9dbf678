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

} // namespace

const QList<Scenario> &Scenarios()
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

const Scenario &ScenarioOf(int call)
{
    return Scenarios()[call % Scenarios().size()];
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
