// events.h - what the voice box reports, and how the line answers each event: one
// table of rows (events.cpp), each with its code, its operator message, whether
// the message only goes to the log, and the steps the line takes before and after
// the message. The steps drive the box's channel and report to call control in
// the events every line shares (callcontrolevents.h).
#pragma once
#include "dialhost/messagesink.h"

#include <QString>

class BoxChannel;
class CallClock;
class CallControlEvents;

// One event as the handler reads it: the record copied and its text converted.
struct BoxEvent {
    int channel = 0;
    int code = 0;
    int result = 0;
    QString data; // NULs removed, blanks trimmed
};

BoxEvent ReadDeviceEvent(const DeviceEvent &record);

// The operator message of an event (after the channel prefix); empty for codes
// that have none.
QString EventMessage(const BoxEvent &event);

class BoxEvents {
public:
    BoxEvents(CallControlEvents &line, BoxChannel &box, CallClock &clock) : line(line), box(box), clock(clock) {}

    void ProcEvent(const DeviceEvent &record);
    // The table's handling of one event read from its record; false when the
    // handling ends without its closing log line.
    bool Handle(const BoxEvent &event);

private:
    CallControlEvents &line;
    BoxChannel &box;
    CallClock &clock;
};
