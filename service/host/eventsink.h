// eventsink.h - where outside components deliver their events: the sink copies
// each record at once, on the component's thread, and hands the copy to the
// handler on the service's own thread.
#pragma once
#include "dialhost/messagesink.h"

#include <functional>

// The sink to pass to a component as its "window".
MessageSink *HostSink();

// Handlers run on the event loop in arrival order. A handler that waits (PumpWait,
// ProcessPending) runs the records that arrived meanwhile inside its wait, before
// it returns: handlers re-read the state they depend on after every wait.
void SetDeviceEventHandler(std::function<void(const DeviceEvent &)> handler);
void SetSipEventHandler(std::function<void(const SipEvent &)> handler);
