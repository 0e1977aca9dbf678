/*
 * options.h - the component's settings beyond PjsipInit's parameters.
 *
 * PjsipSetOption stores a setting by name for the next PjsipInit:
 *   "noRtpTimeout"  whole seconds, 0 or more (30 unless set): a call whose
 *                   far end sends no RTP or RTCP for this long is ended by
 *                   the stack (status 503); 0 never ends a call for silence
 */
#ifndef SIPAGENT_OPTIONS_H
#define SIPAGENT_OPTIONS_H

#include <string>

namespace sipagent {

struct ExtraOptions {
    int noRtpTimeoutSeconds = 30;
};

// False for an unknown name or a value the setting cannot take.
bool setExtraOption(ExtraOptions &options, const std::string &name, const std::string &value);

} // namespace sipagent

#endif
