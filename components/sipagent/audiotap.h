/*
 * audiotap.h - the audio of the call as the component's own sound device
 * sees it, at the call clock (8 or 16 kHz, mono 16-bit).
 *
 * capture() is asked for what the far end will hear: the microphone (silent
 * on the null device) plus the file being played into the call.
 * playback() receives what the far end said. From these two streams the tap
 * writes the far-end recording, the both-parties recording (the two streams
 * mixed), and keeps the signal levels. Both recordings keep the call's time:
 * capture() comes at the media clock, and heard audio that never arrives (no
 * RTP, a media thread starved of the processor) is written as silence once
 * the other side is 200 ms ahead, and at the end. A media clock that lags
 * when the recording stops (its thread has had no processor for a while) is
 * made up with silence to the time the recording was open (by now()).
 *
 * With a real sound card behind the tap (attachDevice), the card's side runs
 * on a clock of its own: microphone() queues what the microphone hears for
 * capture(), and speaker() gives the card what the far end said (after the
 * speaker gain) plus the local tones. The microphone gain applies before the
 * played file is added, the speaker gain after the recordings are written:
 * a muted microphone leaves the playback into the call alone, a muted
 * speaker leaves the recordings alone.
 *
 * The speaker's queue holds at most 300 ms (the call and the card's link both
 * run on the system's clock). The microphone's queue takes the bursts its
 * source delivers: a sound server hands capture over in blocks as long as
 * its device's latency (2 s for PulseAudio's virtual sources), so the queue
 * holds twice the largest burst that arrived between two blocks the call
 * took, at least 300 ms and at most 8 s. Beyond that (a source whose clock
 * runs ahead of the call's) the oldest samples go, and microphone() returns
 * how many.
 *
 * capture() and playback() run on the media thread, microphone() and
 * speaker() on the card's; everything else may be called from any thread.
 * playedOut is called on the media thread when a played file reaches its end,
 * recordFailed when a recording cannot be written on (the disk is full, the
 * folder went away), once per recording, with the errno: the file keeps what
 * was written before, and the call goes on.
 */
#ifndef SIPAGENT_AUDIOTAP_H
#define SIPAGENT_AUDIOTAP_H

#include "tones.h"
#include "agentwav.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sipagent {

class AudioTap {
public:
    using Clock = std::chrono::steady_clock;
    AudioTap(int rate, std::function<void(const std::string &)> playedOut,
             std::function<void(const std::string &, int)> recordFailed = {},
             std::function<Clock::time_point()> now = Clock::now);

    int rate() const { return rate_; }

    void capture(int16_t *out, size_t count);
    void playback(const int16_t *in, size_t count);

    int startPlay(const std::string &path);
    void stopPlay();
    int pausePlay();
    int resumePlay();
    void setPlayGain(double gain);

    int startFarRecord(const std::string &path);
    void stopFarRecord();
    int startAllRecord(const std::string &path);
    void stopAllRecord();
    void setRecordGain(double gain);

    // Peaks of the last block each way, 0..255: what we send, what we hear.
    void signalLevels(int &sent, int &heard) const;

    // The real sound card's side.
    void attachDevice(bool attached);
    size_t microphone(const int16_t *in, size_t count); // the samples dropped
    void speaker(int16_t *out, size_t count);
    void setDeviceGains(double mic, double spk); // amplitude gains, 0 mutes
    void setTone(ToneKind kind, bool on);
    void playDigits(const std::string &digits);
    void stopDigits();
    bool tonesPlaying() const;

private:
    void writeFarRecord(bool flush);
    void mixAllRecord(bool flush);
    // Appends to a recording; remembers its failure for reportFailures().
    void record(wavfile::Writer &writer, const std::string &path, const int16_t *samples, size_t count);
    // Writes the rest of a recording and closes it; remembers its failure as record().
    void finishRecording(wavfile::Writer &writer, const std::string &path);
    // Silence at the end of a recording that holds less than the time it was open.
    void padToOpenTime(wavfile::Writer &writer, const std::string &path, Clock::time_point opened);
    void reportFailures();
    size_t speakerQueueLimit() const { return size_t(rate_) * 3 / 10; }
    size_t micQueueLimit() const;
    size_t maxLag() const { return size_t(rate_) / 5; } // 200 ms between the two directions

    const int rate_;
    const std::function<void(const std::string &)> playedOut_;
    const std::function<void(const std::string &, int)> recordFailed_;
    const std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;

    std::string playPath_;
    std::vector<int16_t> playSamples_;
    size_t playPos_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    double playGain_ = 1.0;

    wavfile::Writer farRecord_;
    wavfile::Writer allRecord_;
    std::string farPath_, allPath_;
    Clock::time_point farOpened_, allOpened_;
    std::vector<std::pair<std::string, int>> failed_; // recordings that broke off, not yet reported
    size_t farDue_ = 0;                // samples sent since the far recording started, not yet matched
    std::deque<int16_t> farPending_;   // heard, not yet written to the far recording
    std::deque<int16_t> sentPending_;
    std::deque<int16_t> heardPending_;
    double recordGain_ = 1.0;
    std::vector<int16_t> block_; // a block on its way to a recording or the speaker

    int sentPeak_ = 0;
    int heardPeak_ = 0;

    bool device_ = false;
    std::deque<int16_t> micPending_;
    size_t micBurst_ = 0;        // microphone samples since the call last took a block
    size_t micLargestBurst_ = 0; // since the card opened
    std::deque<int16_t> speakerPending_;
    size_t speakerRun_ = 0; // samples the card has taken since it opened
    double micGain_ = 1.0;
    double spkGain_ = 1.0;
    LocalTones tones_;
};

} // namespace sipagent

#endif
