// timescale.h - the pace of the service's own waits, timers and clock.
//
// In use the pace is 1: a wait lasts as long as its constant says. A test that is
// not about the length of the service's waits starts it with DIALHOST_TIME_SCALE,
// a decimal in (0, 1]; every wait and timer of the service then lasts that fraction
// of its constant, and the millisecond clock runs as much faster, so intervals
// measured on it keep their constants too.
#pragma once

// The factor read from DIALHOST_TIME_SCALE at the first use; 1 when the variable
// is missing or not a decimal in (0, 1].
double TimeScale();

// The real milliseconds a service wait of ms milliseconds lasts: at least 1 when
// ms is positive, so that a short wait still yields to the event loop.
int ScaledMs(int ms);
