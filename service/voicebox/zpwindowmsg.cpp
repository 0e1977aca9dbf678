/*
 * Installs the given function as the device event handler and removes it again; the hooked flag
 * makes a second ShutDown, such as the destructor's, do nothing.
 */
#include "zpwindowmsg.h"

#include "eventsink.h"
#include "log.h"

CZpWindowMsg::CZpWindowMsg()
{
    TraceLine("cZPWindowsMsg initialize");
}

CZpWindowMsg::~CZpWindowMsg()
{
    ShutDown();
    TraceLine("cZPWindowsMsg Terminate");
}

int CZpWindowMsg::Init(std::function<void(const DeviceEvent &)> procEvent)
{
    SetDeviceEventHandler(std::move(procEvent));
    hooked = true;
    TraceLine("HookZp");
    return 0;
}

void CZpWindowMsg::ShutDown()
{
    if (!hooked)
        return;
    hooked = false;
    SetDeviceEventHandler({});
    TraceLine("UnHookZp");
}
