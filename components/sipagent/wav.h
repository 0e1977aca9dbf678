/*
 * wav.h - WAV files of the component: reading a prompt for playback
 * (PCM 8/16-bit, A-law, mu-law; mono or stereo; any rate) as mono 16-bit at
 * the call clock, and writing a recording as mono 16-bit PCM whose header is
 * brought up to date about once a second, so a file cut short stays readable.
 */
#ifndef SIPAGENT_WAV_H
#define SIPAGENT_WAV_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sipagent {

struct WavAudio {
    int rate = 0;
    std::vector<int16_t> samples; // mono
};

// 0 when read, else a status code (NotFound, NotSupported, InvalidArgument).
int readWav(const std::string &path, WavAudio &out);

// Changes the rate of mono audio (linear interpolation, averaged when lowering).
std::vector<int16_t> resample(const std::vector<int16_t> &in, int fromRate, int toRate);

// The 44-byte header of a mono 16-bit PCM file with dataBytes of samples.
std::vector<uint8_t> wavHeader(int rate, uint32_t dataBytes);

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    int open(const std::string &path, int rate); // 0 or a status code
    void write(const int16_t *samples, size_t count);
    void close();
    bool isOpen() const { return file_ != nullptr; }

private:
    void writeHeader();
    FILE *file_ = nullptr;
    int rate_ = 0;
    uint32_t dataBytes_ = 0;
    uint32_t unsavedBytes_ = 0;
};

} // namespace sipagent

#endif
