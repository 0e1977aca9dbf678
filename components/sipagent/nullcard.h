/*
 * nullcard.h - the component's own sound devices, which every call uses.
 *
 * The tap device feeds the call from an AudioTap (the microphone, if there is
 * a card, plus the file being played) and hands it what the far end says; it
 * runs at the tap's clock and lets the media layer resample the codec to it.
 * With a real sound card, the tap device keeps the card open through its
 * CardLink while a call's audio runs; without one it is a null device. The
 * discard device takes the stack's own rings and tones and throws them away,
 * so they never reach a recording. Both are paced by the media clock, like a
 * real card, so a call goes on even when the real card goes away.
 */
#ifndef SIPAGENT_NULLCARD_H
#define SIPAGENT_NULLCARD_H

#include <string>

struct _MSFactory;

namespace sipagent {

class AudioTap;
class CardLink;

// What the tap device stands for: the tap, and the real card behind it
// (nullptr for none). Owned by the caller, it must outlive the factory's
// cards and every call.
struct TapDevice {
    AudioTap *tap = nullptr;
    CardLink *link = nullptr;
};

// Adds both devices to the factory's card manager and returns their ids.
struct NullCardIds {
    std::string tap;
    std::string discard;
};
NullCardIds addNullCards(_MSFactory *factory, const TapDevice *tap);

} // namespace sipagent

#endif
