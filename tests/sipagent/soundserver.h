// A PulseAudio sound server of the test's own, in a folder of its own, so the
// component finds a real capture and playback device on a machine without
// one. Two setups: the speaker a pipe sink ("headset", 8 kHz mono, timed by
// the system clock) whose output the test keeps, and the microphone a sine
// source ("mic", 700 Hz); or, as a desktop without a headset has it, a null
// sink ("headset") whose monitor is the only capture device, which hears
// what the speaker plays (the test keeps nothing). Whatever sound server the
// machine runs is left alone: the component reaches this one through
// PULSE_SERVER, which the test sets for its own process.
#pragma once

#include "peers.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace sipagent::test {

class SoundServer {
public:
    static constexpr double kMicHz = 700;
    static constexpr int kSpeakerRate = 8000;

    enum class Setup { PipeSinkAndSine, NullSinkAndMonitor };
    explicit SoundServer(Setup setup = Setup::PipeSinkAndSine);
    ~SoundServer();
    // False when pulseaudio could not start here; why() tells.
    bool running() const { return running_; }
    std::string why() const;

    // Points this process's sound clients (the component) at the server.
    void useInThisProcess() const;
    // Runs pactl against the server; true on success.
    bool pactl(const std::vector<std::string> &args) const;
    // Removes the headset (speaker and microphone), as when it is unplugged.
    bool unplug() const;

    // What the speaker plays from now on, at kSpeakerRate.
    class Recording {
    public:
        explicit Recording(const SoundServer &server);
        std::vector<int16_t> played() const; // recorded so far
        std::vector<int16_t> stop() { return played(); }

    private:
        const SoundServer &server_;
        size_t from_;
    };

private:
    std::vector<std::pair<std::string, std::string>> clientEnv() const;
    void readSpeaker();
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
    bool running_ = false;
    int speakerFd_ = -1;
    std::atomic<bool> stopReading_{false};
    std::thread speakerReader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> speaker_;
};

} // namespace sipagent::test
