// timers.h - the component's SIP time-outs.
//
// The stack gives up a transaction that gets no answer after 64 times its base
// retransmission interval T1 (500 ms: 32 s, a silent registrar or callee); the
// component gives up an INVITE answered only by "100 Trying" after 120 times T1
// (60 s). An account whose registration was up and then failed (a refresh
// that timed out or was refused) is registered again every 64 times T1 (32 s)
// until the registrar answers. SIPAGENT_T1_MS (whole milliseconds, 1 to 500) shortens T1 and with it
// every one of these time-outs, for tests; anything else keeps 500 ms.
//
// A sound card whose microphone has delivered nothing for 1.5 s counts as
// lost; SIPAGENT_CARD_LOST_MS (whole milliseconds, 1 to 1500) shortens that
// wait for tests.
#pragma once
#include <chrono>

namespace sipagent {

std::chrono::milliseconds timerT1();
std::chrono::milliseconds inviteTimeout();
std::chrono::milliseconds registerRetryInterval();
std::chrono::milliseconds cardLostAfter();

} // namespace sipagent
