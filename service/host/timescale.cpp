#include "timescale.h"

#include <QByteArray>

#include <algorithm>

#include <cmath>

double TimeScale()
{
    static const double scale = [] {
        bool ok = false;
        const double value = qgetenv("DIALHOST_TIME_SCALE").toDouble(&ok);
        return ok && value > 0 && value <= 1 ? value : 1.0;
    }();
    return scale;
}

int ScaledMs(int ms)
{
    if (ms <= 0)
        return ms;
    return std::max(1, int(std::lround(ms * TimeScale())));
}
