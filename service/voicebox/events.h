// events.h - what the voice box reports, and how the line answers each event.
#pragma once
#include "dialhost/messagesink.h"

#include <QString>

class CallControl;
class VoiceBoxDevice;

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
    BoxEvents(CallControl &call, VoiceBoxDevice &box) : call(call), box(box) {}

    void ProcEvent(const DeviceEvent &record);

private:
    // Returns false when the handler leaves without its closing log line.
    bool Handle(const BoxEvent &event, const QString &prefix);
    void WaitThenHookOn(int ms);

    CallControl &call;
    VoiceBoxDevice &box;
};
