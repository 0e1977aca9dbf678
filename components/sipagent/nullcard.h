/*
 * nullcard.h - sound devices for a machine without a sound card.
 *
 * The tap device feeds the call from an AudioTap (silence plus the file being
 * played) and hands it what the far end says; it runs at the tap's clock and
 * lets the media layer resample the codec to it. The discard device takes
 * rings and local tones and throws them away, so they never reach a
 * recording. Both are paced by the media clock, like a real card.
 */
#ifndef SIPAGENT_NULLCARD_H
#define SIPAGENT_NULLCARD_H

#include <string>

struct _MSFactory;

namespace sipagent {

class AudioTap;

// Adds both devices to the factory's card manager and returns their ids.
struct NullCardIds {
    std::string tap;
    std::string discard;
};
NullCardIds addNullCards(_MSFactory *factory, AudioTap *tap);

} // namespace sipagent

#endif
