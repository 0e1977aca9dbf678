// eventsink.h - where outside components deliver their events: the sink copies
// each record at once, on the component's thread, and hands the copy to the
// handler on the service's own thread.
#pragma once
#include "dialhost/messagesink.h"

#include <functional>

// The sink to pass to a component as its "window".
MessageSink *HostSink();

// Handlers run on the event loop, one record at a time, in arrival order.
void SetDeviceEventHandler(std::function<void(const DeviceEvent &)> handler);
void SetSipEventHandler(std::function<void(const SipEvent &)> handler);
