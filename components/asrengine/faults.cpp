/*
 * Looks the function up in an environment setting that is read afresh on each call; the first pair
 * whose whole key matches decides, and later duplicates are ignored.
 */
#include "faults.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace asrengine {

int FaultFor(const char *function)
{
    const char *setting = getenv("DIALHOST_ASR_FAIL");
    if (!setting)
        return 0;
    std::stringstream pairs(setting);
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
        const auto eq = pair.find('=');
        if (eq != std::string::npos && pair.compare(0, eq, function) == 0)
            return atoi(pair.c_str() + eq + 1);
    }
    return 0;
}

} // namespace asrengine
