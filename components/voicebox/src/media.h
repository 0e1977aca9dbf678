// media.h - a file playing into a channel and a recording of the line, both
// paced by the clock: a playback ends when its duration has passed outside
// pauses; a recording holds exactly as much audio as time has passed.
#pragma once
#include "linemodel.h"
#include <wavfile.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vbox {

inline constexpr int kLineRate = 8000;  // samples per second on the line

// The sound of the line at a moment given in ms of the clock, before it is
// clipped to 16 bits.
using LineSound = std::function<int(double atMs)>;

// A file playing into the line; the line hears it at its volume.
class Playback {
public:
    Playback(std::string hostPath, std::shared_ptr<const wavfile::Audio> audio, Ms now)
        : hostPath_(std::move(hostPath)), audio_(std::move(audio)), durationMs_(audio_->durationMs()),
          startedAt_(now) {}

    const std::string &hostPath() const { return hostPath_; }
    bool paused() const { return pausedAt_.has_value(); }
    int volume() const { return volume_; }
    void setVolume(int volume) { volume_ = volume; }
    void pause(Ms now);
    void resume(Ms now);
    uint64_t positionMs(Ms now) const;
    // When the file ends, unless it is paused.
    std::optional<Ms> endsAt() const;
    // What the line hears of it at a moment, as the playback stands now.
    int sampleAt(double atMs) const;

private:
    std::string hostPath_;
    std::shared_ptr<const wavfile::Audio> audio_;
    uint64_t durationMs_;
    Ms startedAt_;
    Ms pausedFor_ = 0;
    std::optional<Ms> pausedAt_;
    int volume_ = 100;
};

class Recording {
public:
    Recording(std::string hostPath, Ms now) : hostPath_(std::move(hostPath)), startedAt_(now) {}

    // Creates the file (never over an existing one).
    bool open(const std::string &fsPath) { return wav_.open(fsPath, kLineRate) == 0; }
    const std::string &hostPath() const { return hostPath_; }
    int volume() const { return volume_; }
    void setVolume(int volume) { volume_ = volume; }
    // Writes the line's sound from where the file ends up to now.
    void advance(Ms now, const LineSound &sound);
    void finish(Ms now, const LineSound &sound);

private:
    std::string hostPath_;
    Ms startedAt_;
    int volume_ = 100;
    wavfile::Writer wav_;
};

// The far end's voice as heard on the line: its file from the moment it
// started talking, silence before and after.
int FarSample(const wavfile::Audio *voice, std::optional<Ms> talkingSince, double atMs);

} // namespace vbox
