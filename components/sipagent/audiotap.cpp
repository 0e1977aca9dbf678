#include "audiotap.h"

#include "levels.h"
#include "status.h"

#include <algorithm>

namespace sipagent {

namespace {

void append(std::deque<int16_t> &to, const int16_t *samples, size_t count)
{
    to.insert(to.end(), samples, samples + count);
}

// Moves count samples from the front of from to out, or gives silence (false):
// a queue that holds less than a block is left to fill up, so a card
// delivering in bursts gives whole blocks rather than crackle.
bool takeBlock(std::deque<int16_t> &from, int16_t *out, size_t count)
{
    if (from.size() < count) {
        std::fill(out, out + count, int16_t(0));
        return false;
    }
    std::copy_n(from.begin(), count, out);
    from.erase(from.begin(), from.begin() + long(count));
    return true;
}

// Appends to a device queue, dropping the oldest samples beyond its limit;
// the number dropped.
size_t appendBounded(std::deque<int16_t> &to, const int16_t *samples, size_t count, size_t limit)
{
    append(to, samples, count);
    if (to.size() <= limit)
        return 0;
    const size_t dropped = to.size() - limit;
    to.erase(to.begin(), to.begin() + long(dropped));
    return dropped;
}

// How many samples two streams of the call give together: as many as both have;
// once one is more than maxLag ahead (the other stopped flowing: no RTP, a
// media thread that got no processor for a while), or at the end (flush), as
// many as the longer, the shorter one counting as silence. So a recording
// keeps the call's time and nothing piles up.
size_t alignedCount(size_t a, size_t b, size_t maxLag, bool flush)
{
    const size_t ahead = std::max(a, b);
    return flush || ahead > maxLag ? ahead : std::min(a, b);
}

} // namespace

AudioTap::AudioTap(int rate, std::function<void(const std::string &)> playedOut,
                   std::function<void(const std::string &, int)> recordFailed, std::function<Clock::time_point()> now)
    : rate_(rate), playedOut_(std::move(playedOut)), recordFailed_(std::move(recordFailed)), now_(std::move(now)),
      tones_(rate)
{
}

void AudioTap::padToOpenTime(wavfile::Writer &writer, const std::string &path, Clock::time_point opened)
{
    const auto open = std::chrono::duration_cast<std::chrono::microseconds>(now_() - opened).count();
    const size_t due = open > 0 ? size_t(open * rate_ / 1000000) : 0;
    if (due > writer.frames()) {
        const std::vector<int16_t> silence(size_t(due - writer.frames()), 0);
        record(writer, path, silence.data(), silence.size());
    }
}

void AudioTap::record(wavfile::Writer &writer, const std::string &path, const int16_t *samples, size_t count)
{
    const bool failedBefore = writer.error() != 0;
    if (!writer.append(samples, count) && !failedBefore && writer.error() != 0)
        failed_.emplace_back(path, writer.error());
}

void AudioTap::finishRecording(wavfile::Writer &writer, const std::string &path)
{
    const bool failedBefore = writer.error() != 0;
    if (!writer.close() && !failedBefore && writer.error() != 0)
        failed_.emplace_back(path, writer.error());
}

// Called without the lock: the callback may post an event.
void AudioTap::reportFailures()
{
    std::vector<std::pair<std::string, int>> failed;
    {
        std::lock_guard lock(mutex_);
        failed.swap(failed_);
    }
    if (recordFailed_)
        for (const auto &[path, err] : failed)
            recordFailed_(path, err);
}

void AudioTap::capture(int16_t *out, size_t count)
{
    std::string finished;
    {
        std::lock_guard lock(mutex_);
        if (takeBlock(micPending_, out, count))
            applyGain(out, count, micGain_);
        micLargestBurst_ = std::max(micLargestBurst_, micBurst_);
        micBurst_ = 0;
        if (playing_ && !paused_) {
            const size_t n = std::min(count, playSamples_.size() - playPos_);
            const int16_t *file = playSamples_.data() + playPos_;
            for (size_t i = 0; i < n; ++i)
                out[i] = int16_t(std::clamp(out[i] + withGain(file[i], playGain_), -32768, 32767));
            playPos_ += n;
            if (playPos_ >= playSamples_.size()) {
                playing_ = false;
                finished = playPath_;
            }
        }
        sentPeak_ = peakOf(out, count);
        if (farRecord_.isOpen()) {
            farDue_ += count;
            writeFarRecord(false);
        }
        if (allRecord_.isOpen()) {
            append(sentPending_, out, count);
            mixAllRecord(false);
        }
    }
    if (!finished.empty() && playedOut_)
        playedOut_(finished);
    reportFailures();
}

void AudioTap::playback(const int16_t *in, size_t count)
{
    {
        std::lock_guard lock(mutex_);
        heardPeak_ = peakOf(in, count);
        if (farRecord_.isOpen()) {
            for (size_t i = 0; i < count; ++i)
                farPending_.push_back(withGain(in[i], recordGain_));
            writeFarRecord(false);
        }
        if (allRecord_.isOpen()) {
            append(heardPending_, in, count);
            mixAllRecord(false);
        }
        if (device_) {
            block_.assign(in, in + count);
            applyGain(block_.data(), count, spkGain_);
            appendBounded(speakerPending_, block_.data(), count, speakerQueueLimit());
        }
    }
    reportFailures();
}

void AudioTap::writeFarRecord(bool flush)
{
    // What the far end said, on the clock of what is sent (the capture side
    // runs on the media clock): heard audio that never came is silence.
    const size_t n = alignedCount(farDue_, farPending_.size(), maxLag(), flush);
    if (n == 0)
        return;
    block_.assign(n, 0);
    const size_t heard = std::min(n, farPending_.size());
    std::copy_n(farPending_.begin(), heard, block_.begin());
    farPending_.erase(farPending_.begin(), farPending_.begin() + long(heard));
    farDue_ -= std::min(n, farDue_);
    record(farRecord_, farPath_, block_.data(), n);
}

void AudioTap::mixAllRecord(bool flush)
{
    // The two directions arrive in blocks of their own size; mix what both have.
    const size_t n = alignedCount(sentPending_.size(), heardPending_.size(), maxLag(), flush);
    if (n == 0)
        return;
    const size_t sent = std::min(n, sentPending_.size()), heard = std::min(n, heardPending_.size());
    block_.assign(n, 0);
    std::copy_n(sentPending_.begin(), sent, block_.begin());
    auto from = heardPending_.begin();
    for (size_t i = 0; i < heard; ++i, ++from)
        block_[i] = int16_t(std::clamp(block_[i] + *from, -32768, 32767));
    applyGain(block_.data(), n, recordGain_);
    sentPending_.erase(sentPending_.begin(), sentPending_.begin() + long(sent));
    heardPending_.erase(heardPending_.begin(), heardPending_.begin() + long(heard));
    record(allRecord_, allPath_, block_.data(), n);
}

int AudioTap::startPlay(const std::string &path)
{
    wavfile::Audio audio;
    if (const int st = readWav(path, audio); st != Ok)
        return st;
    // Reading and resampling are done before the lock is taken, so a long file does not hold up
    // the media thread. A read error has already returned, leaving a running playback untouched.
    std::vector<int16_t> samples = resample(audio.samples, audio.rate, rate_);
    std::lock_guard lock(mutex_);
    playPath_ = path;
    playSamples_ = std::move(samples);
    playPos_ = 0;
    playing_ = true;
    paused_ = false;
    return Ok;
}

void AudioTap::stopPlay()
{
    std::lock_guard lock(mutex_);
    playing_ = false;
    paused_ = false;
    playSamples_.clear();
}

int AudioTap::pausePlay()
{
    std::lock_guard lock(mutex_);
    if (!playing_)
        return InvalidOperation;
    paused_ = true;
    return Ok;
}

int AudioTap::resumePlay()
{
    std::lock_guard lock(mutex_);
    if (!playing_)
        return InvalidOperation;
    paused_ = false;
    return Ok;
}

void AudioTap::setPlayGain(double gain)
{
    std::lock_guard lock(mutex_);
    playGain_ = gain;
}

int AudioTap::startFarRecord(const std::string &path)
{
    std::lock_guard lock(mutex_);
    farDue_ = 0;
    farPending_.clear();
    farPath_ = path;
    farOpened_ = now_();
    return openRecording(farRecord_, path, rate_);
}

void AudioTap::stopFarRecord()
{
    {
        std::lock_guard lock(mutex_);
        if (farRecord_.isOpen()) {
            writeFarRecord(true);
            padToOpenTime(farRecord_, farPath_, farOpened_);
            finishRecording(farRecord_, farPath_);
        }
    }
    reportFailures();
}

int AudioTap::startAllRecord(const std::string &path)
{
    std::lock_guard lock(mutex_);
    sentPending_.clear();
    heardPending_.clear();
    allPath_ = path;
    allOpened_ = now_();
    return openRecording(allRecord_, path, rate_);
}

void AudioTap::stopAllRecord()
{
    {
        std::lock_guard lock(mutex_);
        if (allRecord_.isOpen()) {
            mixAllRecord(true);
            padToOpenTime(allRecord_, allPath_, allOpened_);
            finishRecording(allRecord_, allPath_);
        }
    }
    reportFailures();
}

void AudioTap::setRecordGain(double gain)
{
    std::lock_guard lock(mutex_);
    recordGain_ = gain;
}

void AudioTap::signalLevels(int &sent, int &heard) const
{
    std::lock_guard lock(mutex_);
    sent = signalLevel(sentPeak_);
    heard = signalLevel(heardPeak_);
}

void AudioTap::attachDevice(bool attached)
{
    std::lock_guard lock(mutex_);
    device_ = attached;
    speakerRun_ = 0;
    micBurst_ = micLargestBurst_ = 0;
    micPending_.clear();
    speakerPending_.clear();
}

size_t AudioTap::micQueueLimit() const
{
    const size_t least = size_t(rate_) * 3 / 10, most = size_t(rate_) * 8;
    return std::clamp(2 * std::max(micLargestBurst_, micBurst_), least, most);
}

size_t AudioTap::microphone(const int16_t *in, size_t count)
{
    std::lock_guard lock(mutex_);
    if (!device_)
        return 0;
    micBurst_ += count;
    return appendBounded(micPending_, in, count, micQueueLimit());
}

void AudioTap::speaker(int16_t *out, size_t count)
{
    std::lock_guard lock(mutex_);
    takeBlock(speakerPending_, out, count);
    // The card's stream takes a moment to open; a short tone such as one
    // digit would be lost in it, so tones wait that long.
    if (speakerRun_ >= size_t(rate_) / 10)
        tones_.mixInto(out, count);
    // Counted after the test above: at 8000 Hz with blocks of 80, the first ten blocks carry no
    // tones and the eleventh does.
    speakerRun_ += count;
}

void AudioTap::setDeviceGains(double mic, double spk)
{
    std::lock_guard lock(mutex_);
    micGain_ = mic;
    spkGain_ = spk;
}

void AudioTap::setTone(ToneKind kind, bool on)
{
    std::lock_guard lock(mutex_);
    tones_.set(kind, on);
}

void AudioTap::playDigits(const std::string &digits)
{
    std::lock_guard lock(mutex_);
    tones_.playDigits(digits);
}

void AudioTap::stopDigits()
{
    std::lock_guard lock(mutex_);
    tones_.stopDigits();
}

bool AudioTap::tonesPlaying() const
{
    std::lock_guard lock(mutex_);
    return tones_.playing();
}

} // namespace sipagent
