// wav.h - reading PCM WAV files and writing 16-bit mono PCM WAV files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vbox {

struct WavAudio {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    std::vector<int16_t> mono;  // the channels mixed down, 16 bits

    uint64_t durationMs() const { return sampleRate ? uint64_t(mono.size()) * 1000 / sampleRate : 0; }
};

// Reads an 8- or 16-bit integer PCM file (plain or extensible format). A data
// chunk that claims more than the file holds is cut to what is there. On
// failure returns false and says why in error.
bool ReadWav(const std::string &path, WavAudio &out, std::string &error);

// Writes a growing 16-bit mono PCM file; the header is kept right after each
// append, so the file is valid at every moment.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;
    ~WavWriter() { close(); }

    bool open(const std::string &path, int sampleRate);
    void append(const int16_t *samples, size_t count);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    uint64_t frames() const { return dataBytes_ / 2; }

private:
    void writeHeader();
    FILE *file_ = nullptr;
    int sampleRate_ = 0;
    uint32_t dataBytes_ = 0;
};

} // namespace vbox
