#include "msclock.h"

#include "timescale.h"

#include <algorithm>
#include <time.h>

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

uint32_t MsClock()
{
    const uint64_t ms = uint64_t(MonotonicNs()) / 1000000u;
    if (TimeScale() == 1.0)
        return uint32_t(ms);
    return uint32_t(uint64_t(double(ms) / TimeScale()));
}

uint32_t MsDistance(uint32_t a, uint32_t b)
{
    // Modulo 2^32, so that two readings on either side of the wrap stay close.
    const uint32_t forward = a - b;
    const uint32_t backward = b - a;
    return std::min(forward, backward);
}
