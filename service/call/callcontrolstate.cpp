#include "callcontrolstate.h"

#include <array>

QString CallStateName(int state)
{
    static const std::array<const char *, 9> names = {"Initializing", "NoRington", "Ready",
                                                      "WaitOffHook",  "Offhook",   "Calling",
                                                      "Ring",         "Initialized", "Conversation"};
    return state >= 0 && state < int(names.size()) ? QString(names[size_t(state)]) : QString::number(state);
}
