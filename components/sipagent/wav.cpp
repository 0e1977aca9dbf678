/*
 * Turns a WAV file into mono 16-bit samples, changes the rate of such samples, and writes mono
 * 16-bit PCM files. readWav walks the chunks, decodes each frame and averages its channels;
 * resample is a separate step on samples in memory. WavWriter puts down a header for no data on
 * open, appends samples after it, and rewrites the header in place as the data grows and once more
 * on close.
 */
#include "wav.h"

#include "status.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sipagent {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatAlaw = 6;
constexpr uint16_t kFormatUlaw = 7;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kHeaderBytes = 44;

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
void put16(std::vector<uint8_t> &v, uint16_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void put32(std::vector<uint8_t> &v, uint32_t x) { put16(v, uint16_t(x)); put16(v, uint16_t(x >> 16)); }

int16_t alawToLinear(uint8_t a)
{
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) t += 8;
    else if (seg == 1) t += 0x108;
    else t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

// Mu-law bytes are stored inverted, and the bias 0x84 added before the shift is taken off after
// it: 0xFF gives 0, and 0x00 gives 132 - 32256 = -32124.
int16_t ulawToLinear(uint8_t u)
{
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int decodeSample(const uint8_t *p, uint16_t format, uint16_t bits)
{
    if (format == kFormatAlaw) return alawToLinear(*p);
    if (format == kFormatUlaw) return ulawToLinear(*p);
    // 8-bit PCM is unsigned with silence at 128, so 0 becomes -32768 and 255 becomes 32512.
    if (bits == 8) return (int(*p) - 128) << 8;
    return int16_t(le16(p));
}

} // namespace

int readWav(const std::string &path, WavAudio &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return NotFound;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return InvalidArgument;

    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t *data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        const uint8_t *chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        // A chunk that claims more than the file holds is cut to the bytes present, so a file
        // whose end is missing still gives the samples it has.
        const size_t avail = std::min(size, bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && avail >= 16) {
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // The extensible form keeps the real format code in the first two bytes of its
            // sub-format, 24 bytes into the chunk body.
            if (format == kFormatExtensible && avail >= 26)
                format = le16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = avail;
        }
        // Chunks are padded to an even length that the size does not count: a size of 5 moves pos
        // by 14.
        pos += 8 + size + (size & 1);
    }
    if (!data || channels == 0 || rate == 0)
        return InvalidArgument;
    // With channels checked above, 8 or 16 bits here keep frameBytes from being zero in the
    // division below.
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16);
    const bool companded = (format == kFormatAlaw || format == kFormatUlaw) && bits == 8;
    if (!pcm && !companded)
        return NotSupported;

    const size_t sampleBytes = bits / 8;
    const size_t frameBytes = sampleBytes * channels;
    const size_t frames = dataSize / frameBytes;
    out.rate = int(rate);
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += decodeSample(data + i * frameBytes + c * sampleBytes, format, bits);
        out.samples[i] = int16_t(sum / int(channels));
    }
    return Ok;
}

std::vector<int16_t> resample(const std::vector<int16_t> &in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    const size_t outCount = size_t((uint64_t(in.size()) * toRate) / fromRate);
    std::vector<int16_t> out(outCount);
    const double step = double(fromRate) / toRate;
    for (size_t i = 0; i < outCount; ++i) {
        const double pos = i * step;
        if (step > 1.0) {
            // Lowering the rate: average the input samples this output covers.
            const size_t first = size_t(pos);
            // From 44100 to 16000 the step is 2.75625: output 0 averages inputs 0 and 1, output 1
            // averages inputs 2 to 4.
            const size_t last = std::min(in.size(), size_t(pos + step));
            long sum = 0;
            for (size_t k = first; k < last; ++k) sum += in[k];
            out[i] = int16_t(last > first ? sum / long(last - first) : in[first]);
        } else {
            const size_t k = size_t(pos);
            const double frac = pos - double(k);
            const int a = in[k];
            // The last input has no successor, so its value is held.
            const int b = k + 1 < in.size() ? in[k + 1] : a;
            out[i] = int16_t(std::lround(a + (b - a) * frac));
        }
    }
    return out;
}

std::vector<uint8_t> wavHeader(int rate, uint32_t dataBytes)
{
    std::vector<uint8_t> h;
    h.reserve(kHeaderBytes);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36.
    put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, kFormatPcm);
    put16(h, 1);
    put32(h, uint32_t(rate));
    put32(h, uint32_t(rate) * 2);
    put16(h, 2);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, dataBytes);
    return h;
}

WavWriter::~WavWriter() { close(); }

int WavWriter::open(const std::string &path, int rate)
{
    // Finishes a recording still open, so its header is final before the handle is replaced.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return osError(errno);
    rate_ = rate;
    dataBytes_ = 0;
    writeHeader();
    return Ok;
}

void WavWriter::write(const int16_t *samples, size_t count)
{
    if (!file_ || count == 0)
        return;
    // Samples are little-endian on every machine this runs on.
    dataBytes_ += uint32_t(std::fwrite(samples, sizeof(int16_t), count, file_) * sizeof(int16_t));
    unsavedBytes_ += count * sizeof(int16_t);
    if (unsavedBytes_ >= uint32_t(rate_) * 2) { // about once a second
        writeHeader();
        // The header rewrite leaves the position at byte 44, where the next samples would
        // overwrite the first ones.
        std::fseek(file_, 0, SEEK_END);
    }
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
    const auto h = wavHeader(rate_, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    unsavedBytes_ = 0;
}

} // namespace sipagent
