/*
 * wavfile.h - WAV files: reading one (PCM 8/16-bit, A-law, mu-law; any rate
 * and channel count) as mono 16-bit with its rate, and writing a growing mono
 * 16-bit PCM file whose header is kept valid while it grows, so a file cut
 * short stays readable, and whose header never claims more than the file
 * holds, whatever the file system refuses.
 */
#ifndef WAVFILE_H
#define WAVFILE_H

#include <cstdint>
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

// What a file's header says and what the file holds, without reading the audio.
struct Extent {
    int rate = 0;
    int frameBytes = 0;       // bytes of one sample of every channel
    uint64_t claimedBytes = 0; // the data chunk's size as the header gives it
    uint64_t presentBytes = 0; // the bytes of the data chunk the file holds

    uint64_t presentMs() const { return rate && frameBytes ? presentBytes / uint64_t(frameBytes) * 1000 / uint64_t(rate) : 0; }
    uint64_t claimedMs() const { return rate && frameBytes ? claimedBytes / uint64_t(frameBytes) * 1000 / uint64_t(rate) : 0; }
};
Error extent(const std::string &path, Extent &out);

// The 44-byte header of a mono 16-bit PCM file with dataBytes of samples.
std::vector<uint8_t> header(int rate, uint32_t dataBytes);

class Writer {
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() { close(); }

    // When appended samples go to the file: at once, the header following
    // once headerEveryMs of audio has been appended since it last was (0:
    // after every append); or gathered, headerEveryMs of audio in one write
    // followed by the header (fewer writes for a stream of short blocks; the
    // file and its header agree after every write). Both write the rest and
    // the header on close, and a writer that is killed leaves a file at most
    // headerEveryMs short of the audio appended.
    enum class Saving { AtOnce, Gathered };

    // Creates the file, readable by its owner only, never over an existing
    // one (EEXIST); 0 or the errno of the failure.
    int open(const std::string &path, int rate, int headerEveryMs = 0, Saving saving = Saving::AtOnce);
    // False once a write has failed (the disk is full, the file system went
    // away): the file keeps everything written before, with a header that
    // says so, and nothing more is written to it. Samples appended at once
    // are in the file when it returns true.
    bool append(const int16_t *samples, size_t count);
    // Writes what has gathered; false as append.
    bool close();
    bool isOpen() const { return fd_ >= 0; }
    // Samples appended (those written, after a failed write).
    uint64_t frames() const { return (dataBytes_ + pending_.size()) / 2; }
    // The errno of the write that failed; 0 while none has.
    int error() const { return error_; }

private:
    bool savePending();
    // Writes at the end of the data; the header follows once headerAfter
    // bytes were written since it last was.
    bool write(const uint8_t *bytes, size_t size, uint32_t headerAfter);
    void writeHeader();
    int fd_ = -1;
    int rate_ = 0;
    int error_ = 0;
    uint32_t headerEveryBytes_ = 0;
    uint32_t dataBytes_ = 0;
    uint32_t unsavedBytes_ = 0; // written since the header was
    uint32_t gatherBytes_ = 0;  // 0: written at once
    std::vector<uint8_t> pending_;
};

} // namespace wavfile

#endif
