// soakplan.h - the calls of the soak: the outcomes it mixes, the notifications
// each outcome must give the client, and the check of one call's notifications.
// No I/O: the driver (soak_bench.cpp) plays the far end and collects the messages.
#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

enum class Outcome {
    OutgoingClientHangsUp, // the far end answers, the client hangs up
    OutgoingFarHangsUp,    // the far end answers and hangs up
    OutgoingBusy,          // the far end is busy (the cloud: the call is not connected)
    OutgoingNoAnswer,      // nobody answers; the network gives busy tone (the box) or gives up (SIP 480)
    IncomingClientHangsUp, // a call comes in, the client answers and hangs up
    IncomingFarHangsUp,    // a call comes in, the client answers, the caller hangs up
    IncomingMissed,        // a call comes in, the caller gives up before an answer
};

struct Scenario {
    const char *name;
    Outcome outcome;
    // The notifications the client must receive, in order, as NotificationKey gives them.
    QStringList expected;
};

// The line the service drives in the soak.
enum class Line {
    Box,       // the virtual voice box
    Softphone, // the SIP softphone against sipp
    Cloud,     // the call-centre line against the fake cloud services
};

// The mix of a line, one row per outcome the line can play; call i takes row i
// modulo the count.
const QList<Scenario> &Scenarios(Line line);
const Scenario &ScenarioOf(Line line, int call);

bool Outgoing(Outcome outcome);
bool Answered(Outcome outcome);

// "route" or "route:state" of a notification (onCallStateChange carries its state);
// empty for a reply.
QString NotificationKey(const QJsonObject &message);

// What one call gave the client beyond or short of its scenario.
struct CallCheck {
    QStringList missing;
    QStringList extra;
    bool Clean() const { return missing.isEmpty() && extra.isEmpty(); }
};

// Compares the notifications received during the call with the scenario's, as
// multisets (a difference in order only is no loss).
CallCheck CheckCall(const Scenario &scenario, const QStringList &received);
