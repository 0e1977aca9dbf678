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
// A sound card whose microphone has delivered nothing for 4 s counts as
// lost. A sound server hands capture over in blocks as long as its device's
// latency: PulseAudio's virtual devices (a null sink's monitor, a sine
// source) work in blocks of 2 s, and a monitor's first block comes that late
// when the sink was idle, so a shorter wait takes a working card for gone.
// SIPAGENT_CARD_LOST_MS (whole milliseconds, 1 to 4000) shortens it for tests.
#pragma once
#include <chrono>

namespace sipagent {

std::chrono::milliseconds timerT1();
std::chrono::milliseconds inviteTimeout();
std::chrono::milliseconds registerRetryInterval();
std::chrono::milliseconds cardLostAfter();

} // namespace sipagent
