// zpwindowmsg.h - the hook that brings the voice box's events (message 3024) to
// the event handler while a box is open.
#pragma once
#include "dialhost/messagesink.h"

#include <functional>

class CZpWindowMsg {
public:
    CZpWindowMsg();
    ~CZpWindowMsg();
    CZpWindowMsg(const CZpWindowMsg &) = delete;
    CZpWindowMsg &operator=(const CZpWindowMsg &) = delete;

    // Every event record from now on goes to procEvent. Returns 0.
    int Init(std::function<void(const DeviceEvent &)> procEvent);
    // Lets go of the events; also done on destruction.
    void ShutDown();

private:
    bool hooked = false;
};
