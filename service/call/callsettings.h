// callsettings.h - the configured values that the call operations read. The
// configuration loader writes them.
#pragma once

struct CallSettings {
    bool closeMicBeforeDial = false;
    bool closeMicAfterDial = false;
    bool playOnLoudspeaker = false;
    bool playDigits = false;
    int speechTimeout = 10; // seconds
    int failToneDelay = 0;  // ms
    int idleToneDelay = 0;  // ms
    bool hangupWithoutDelay = true; // no call-end tone delay when the agent hangs up
};
