/*
 * cardlink.h - the real sound card behind the component's tap device.
 *
 * The calls never open the sound card themselves: they run on the tap device
 * (nullcard.h), paced by the media clock, and the link moves audio between
 * the tap and the card on a media clock of its own: the card's capture into
 * AudioTap::microphone, AudioTap::speaker into the card's playback, resampled
 * and mixed down to mono when the card will not run at the tap's clock.
 *
 * The card is open while somebody uses it (a call's audio, a local tone):
 * acquire() opens it on the first use, release() closes it after the last.
 * When the capture side has delivered nothing for a while (the headset was
 * unplugged, the sound server went away), `lost` is called once on the
 * link's media thread; the call goes on with silence from the microphone.
 */
#ifndef SIPAGENT_CARDLINK_H
#define SIPAGENT_CARDLINK_H

#include <functional>
#include <memory>
#include <mutex>

struct _MSSndCard;

namespace sipagent {

class AudioTap;

class CardLink {
public:
    CardLink(_MSSndCard *capture, _MSSndCard *playback, AudioTap &tap, std::function<void()> lost);
    ~CardLink();
    CardLink(const CardLink &) = delete;
    CardLink &operator=(const CardLink &) = delete;

    void acquire();
    void release();

    struct Graph;

private:
    _MSSndCard *capture_;
    _MSSndCard *playback_;
    AudioTap &tap_;
    std::function<void()> lost_;
    std::mutex mutex_;
    int users_ = 0;
    std::unique_ptr<Graph> graph_;
};

} // namespace sipagent

#endif
