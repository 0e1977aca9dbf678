/*
 * wavfile.h - WAV files: reading one (PCM 8/16-bit, A-law, mu-law; any rate
 * and channel count) as mono 16-bit with its rate, and writing a growing mono
 * 16-bit PCM file whose header is kept valid while it grows, so a file cut
 * short stays readable.
 */
#ifndef WAVFILE_H
#define WAVFILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavfile {

struct Audio {
    int rate = 0;
    std::vector<int16_t> samples; // the channels mixed down

    uint64_t durationMs() const { return rate ? uint64_t(samples.size()) * 1000 / uint64_t(rate) : 0; }
};

enum class Error {
    None,
    CannotOpen,  // the file cannot be opened
    NotWav,      // no RIFF/WAVE signature
    NoAudio,     // no format or no data chunk, or a format of no channels or rate
    Unsupported, // an encoding or sample size this reader does not decode
};

// A data chunk that claims more than the file holds is cut to what is there.
Error read(const std::string &path, Audio &out);

// The 44-byte header of a mono 16-bit PCM file with dataBytes of samples.
std::vector<uint8_t> header(int rate, uint32_t dataBytes);

class Writer {
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { close(); }

    // Creates the file; 0 or the errno of the failure. The header is brought
    // up to date once headerEveryMs of audio has been appended since it last
    // was (0: after every append), and on close.
    int open(const std::string &path, int rate, int headerEveryMs = 0);
    void append(const int16_t *samples, size_t count);
    void close();
    bool isOpen() const { return file_ != nullptr; }
    uint64_t frames() const { return dataBytes_ / 2; }

private:
    void writeHeader();
    FILE *file_ = nullptr;
    int rate_ = 0;
    uint32_t headerEveryBytes_ = 0;
    uint32_t dataBytes_ = 0;
    uint32_t unsavedBytes_ = 0;
};

} // namespace wavfile

#endif
