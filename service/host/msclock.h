// msclock.h - the wrapping millisecond clock.
#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock as a 32-bit value that wraps, at the pace of
// TimeScale() (timescale.h).
uint32_t MsClock();

// Nanoseconds of the same monotonic clock, at its own pace (not scaled).
int64_t MonotonicNs();

// The distance between two readings: the absolute difference of the two values,
// as intervals of the clock are compared throughout the service.
uint32_t MsDistance(uint32_t a, uint32_t b);
