/*
 * Loads a WAV file and mixes it down to mono, and writes 16-bit mono files whose header is
 * refreshed as they grow. The reader walks the chunks, checks the format and only then converts
 * the samples. The writer's methods share one stdio file and a count of data bytes; writeHeader()
 * builds every header from that count and leaves the file position near the front.
 */
#include "wav.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vbox {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kHeaderBytes = 44;

uint16_t Le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
// sign bit.
uint32_t Le32(const unsigned char *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

void Put16(unsigned char *p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Put32(unsigned char *p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }

} // namespace

bool ReadWav(const std::string &path, WavAudio &out, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        error = path + " is not a WAV file";
        return false;
    }
    const unsigned char *fmt = nullptr;
    const unsigned char *data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        const unsigned char *chunk = bytes.data() + pos;
        size_t size = Le32(chunk + 4);
        size_t avail = bytes.size() - pos - 8;
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16 && size <= avail) {
            fmt = chunk + 8;
        } else if (!std::memcmp(chunk, "data", 4)) {
            // The walk ends here, so the format chunk has to come before the data.
            data = chunk + 8;
            dataSize = std::min(size, avail);
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        pos += 8 + size + (size & 1);
    }
    if (!fmt || !data) {
        error = path + " has no format or no data chunk";
        return false;
    }
    uint16_t format = Le16(fmt);
    out.channels = Le16(fmt + 2);
    out.sampleRate = int(Le32(fmt + 4));
    out.bitsPerSample = Le16(fmt + 14);
    if (format == kFormatExtensible && Le16(fmt + 16) >= 22)
        format = Le16(fmt + 24);  // the sub-format's first two bytes
    if (format != kFormatPcm || (out.bitsPerSample != 8 && out.bitsPerSample != 16) || out.channels < 1 ||
        out.channels > 8 || out.sampleRate < 1000 || out.sampleRate > 192000) {
        error = path + " is not 8- or 16-bit PCM";
        return false;
    }
    size_t bytesPerSample = size_t(out.bitsPerSample / 8);
    // Bytes short of a full frame are dropped: 10 bytes of 16-bit stereo make 2 frames.
    size_t frames = dataSize / (bytesPerSample * out.channels);
    out.mono.resize(frames);
    for (size_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (int c = 0; c < out.channels; ++c) {
            const unsigned char *s = data + (f * out.channels + c) * bytesPerSample;
            // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768 and 255 becomes
            // 32512.
            sum += bytesPerSample == 2 ? int16_t(Le16(s)) : (int(s[0]) - 128) * 256;
        }
        out.mono[f] = int16_t(sum / out.channels);
    }
    return true;
}

bool WavWriter::open(const std::string &path, int sampleRate)
{
    // A file still open is finished first; the wb mode then empties any file already at the path.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    sampleRate_ = sampleRate;
    dataBytes_ = 0;
    writeHeader();
    return true;
}

void WavWriter::append(const int16_t *samples, size_t count)
{
    if (!file_ || count == 0)
        return;
    std::vector<unsigned char> buf(count * 2);
    for (size_t i = 0; i < count; ++i)
        Put16(buf.data() + 2 * i, uint16_t(samples[i]));
    // writeHeader() leaves the position just after the header, so without this seek the new
    // samples would overwrite the oldest ones.
    std::fseek(file_, 0, SEEK_END);
    std::fwrite(buf.data(), 1, buf.size(), file_);
    dataBytes_ += uint32_t(buf.size());
    writeHeader();
}

void WavWriter::close()
{
    if (!file_)
        return;
    writeHeader();
    std::fclose(file_);
    file_ = nullptr;
}

void WavWriter::writeHeader()
{
    unsigned char h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 3200 bytes of samples give 36 + 3200
    // = 3236.
    Put32(h + 4, uint32_t(kHeaderBytes - 8) + dataBytes_);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, kFormatPcm);
    Put16(h + 22, 1);
    Put32(h + 24, uint32_t(sampleRate_));
    Put32(h + 28, uint32_t(sampleRate_) * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, file_);
    std::fflush(file_);
}

} // namespace vbox
