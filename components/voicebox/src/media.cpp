/*
 * Computes playback positions, playback samples and recorded audio from the clock times passed in,
 * with no timers of its own. A recording asks its sound callback for each missing sample and
 * appends the results. Times given to a playback must not run backwards, since the arithmetic is
 * unsigned.
 */
#include "media.h"

#include <algorithm>
#include <vector>

namespace vbox {

void Playback::pause(Ms now)
{
    if (!pausedAt_)
        pausedAt_ = now;
}

void Playback::resume(Ms now)
{
    if (pausedAt_) {
        pausedFor_ += now - *pausedAt_;
        pausedAt_.reset();
    }
}

uint64_t Playback::positionMs(Ms now) const
{
    Ms until = pausedAt_ ? *pausedAt_ : now;
    // Time spent paused does not count: started at 1000 and paused from 3000 to 5000, the position
    // at 6000 is 6000 - 1000 - 2000 = 3000, capped at the duration.
    return std::min<uint64_t>(durationMs_, until - startedAt_ - pausedFor_);
}

std::optional<Ms> Playback::endsAt() const
{
    if (pausedAt_)
        return std::nullopt;
    return startedAt_ + pausedFor_ + durationMs_;
}

int Playback::sampleAt(double atMs) const
{
    if (pausedAt_)
        return 0;
    double position = atMs - double(startedAt_ + pausedFor_);
    if (position < 0)
        return 0;
    auto index = uint64_t(position * audio_->rate / 1000.0);
    return index < audio_->samples.size() ? audio_->samples[index] * volume_ / 100 : 0;
}

void Recording::advance(Ms now, const LineSound &sound)
{
    // A file the disk refused more keeps what it holds.
    if (!wav_.isOpen() || wav_.error() != 0 || now < startedAt_)
        return;
    // The target comes from the whole elapsed time, so irregular calls cannot add up to a drift:
    // after 250 ms it is 2000 samples, and with 1600 in the file 400 are added.
    uint64_t target = (now - startedAt_) * kLineRate / 1000;
    uint64_t have = wav_.frames();
    if (target <= have)
        return;
    std::vector<int16_t> samples(target - have);
    for (size_t i = 0; i < samples.size(); ++i) {
        double atMs = double(startedAt_) + double(have + i) * 1000.0 / kLineRate;
        int v = sound(atMs) * volume_ / 100;  // the line's sound may exceed 16 bits
        samples[i] = int16_t(std::clamp(v, -32768, 32767));
    }
    wav_.append(samples.data(), samples.size());
}

void Recording::finish(Ms now, const LineSound &sound)
{
    // The sound since the last advance has to be written before the file closes.
    advance(now, sound);
    wav_.close();
}

int FarSample(const wavfile::Audio *voice, std::optional<Ms> talkingSince, double atMs)
{
    if (!voice || voice->samples.empty() || !talkingSince || atMs < double(*talkingSince))
        return 0;
    auto index = uint64_t((atMs - double(*talkingSince)) * voice->rate / 1000.0);
    return index < voice->samples.size() ? voice->samples[index] : 0;
}

} // namespace vbox
