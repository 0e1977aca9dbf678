/*
 * Decodes WAV files into mono 16-bit samples and writes growing files of the same kind. For
 * reading, the whole file is loaded into memory, then decode finds the format and data chunks,
 * checks the encoding and averages the channels of each frame. For writing, open puts down a
 * header for zero bytes, append adds samples behind it, and writeHeader rewrites the front with
 * the size reached so far. Appending relies on the file position being left at the end.
 */
#include "wavfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wavfile {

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
    // A-law is stored with every other bit inverted; this undoes it. Byte 0xD5 becomes 0x80:
    // segment 0, step 0, sign set, so the result is 8.
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int seg = (a & 0x70) >> 4;
    if (seg == 0) t += 8;
    else if (seg == 1) t += 0x108;
    else t = (t + 0x108) << (seg - 1);
    return int16_t((a & 0x80) ? t : -t);
}

int16_t ulawToLinear(uint8_t u)
{
    // Mu-law is stored with all bits inverted. Byte 0xFF becomes 0 and decodes to 0; byte 0x00
    // becomes 0xFF and decodes to 132 - 32256 = -32124.
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int decodeSample(const uint8_t *p, uint16_t format, uint16_t bits)
{
    if (format == kFormatAlaw) return alawToLinear(*p);
    if (format == kFormatUlaw) return ulawToLinear(*p);
    // 8-bit PCM is unsigned around 128: 0 gives -32768 and 255 gives 32512.
    if (bits == 8) return (int(*p) - 128) * 256;
    return int16_t(le16(p));
}

Error decode(const std::vector<uint8_t> &bytes, Audio &out)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Error::NotWav;

    // The first format chunk and the first data chunk, in either order.
    const uint8_t *fmt = nullptr;
    const uint8_t *data = nullptr;
    size_t fmtSize = 0, dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size() && (!fmt || !data);) {
        const uint8_t *chunk = bytes.data() + pos;
        const size_t size = le32(chunk + 4);
        // Cannot wrap below zero, because the loop condition guarantees the 8 header bytes.
        const size_t present = std::min(size, bytes.size() - pos - 8);
        // The fields read below take 16 bytes, so a shorter format chunk is passed over.
        if (!fmt && std::memcmp(chunk, "fmt ", 4) == 0 && present >= 16) {
            fmt = chunk + 8;
            fmtSize = present;
        } else if (!data && std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = present;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 14 bytes. The claimed size
        // is used, so a chunk that was cut ends the loop.
        pos += 8 + size + (size & 1);
    }
    if (!fmt || !data)
        return Error::NoAudio;
    uint16_t format = le16(fmt);
    const uint16_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const uint16_t bits = le16(fmt + 14);
    // Reading the two bytes at offset 24 needs at least 26 bytes present.
    if (format == kFormatExtensible && fmtSize >= 26)
        format = le16(fmt + 24); // the sub-format's first two bytes
    if (channels == 0 || rate == 0 || rate > uint32_t(INT32_MAX))
        return Error::NoAudio;
    const bool pcm = format == kFormatPcm && (bits == 8 || bits == 16);
    const bool companded = (format == kFormatAlaw || format == kFormatUlaw) && bits == 8;
    if (!pcm && !companded)
        return Error::Unsupported;

    const size_t sampleBytes = bits / 8;
    const size_t frameBytes = sampleBytes * channels;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const size_t frames = dataSize / frameBytes;
    out.rate = int(rate);
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += decodeSample(data + i * frameBytes + c * sampleBytes, format, bits);
        // The mean of 16-bit values fits 16 bits, and even 65535 channels at full scale keep the
        // sum within a 32-bit int.
        out.samples[i] = int16_t(sum / int(channels));
    }
    return Error::None;
}

} // namespace

Error read(const std::string &path, Audio &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::CannotOpen;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return decode(bytes, out);
}

std::vector<uint8_t> header(int rate, uint32_t dataBytes)
{
    std::vector<uint8_t> h;
    h.reserve(kHeaderBytes);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 1000 bytes of data give 1036.
    put32(h, uint32_t(kHeaderBytes - 8) + dataBytes);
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

int Writer::open(const std::string &path, int rate, int headerEveryMs)
{
    // A file still open is completed first, so its header is final and its handle released.
    close();
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return errno;
    rate_ = rate;
    // At rate 8000 and 500 ms this is 8000 bytes. With 0 each append that gets this far reaches
    // the limit.
    headerEveryBytes_ = uint32_t(uint64_t(rate) * 2 * uint64_t(std::max(headerEveryMs, 0)) / 1000);
    dataBytes_ = 0;
    writeHeader();
    return 0;
}

void Writer::append(const int16_t *samples, size_t count)
{
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
    if (!file_ || count == 0)
        return;
    const size_t written = std::fwrite(samples, sizeof(int16_t), count, file_);
    // Counts what fwrite reports as written, so a short write does not inflate the header's size.
    dataBytes_ += uint32_t(written * sizeof(int16_t));
    unsavedBytes_ += uint32_t(written * sizeof(int16_t));
    if (unsavedBytes_ >= headerEveryBytes_)
        writeHeader();
}

void Writer::close()
{
    if (!file_)
        return;
    writeHeader();
    std::fclose(file_);
    file_ = nullptr;
}

void Writer::writeHeader()
{
    const auto h = header(rate_, dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
    std::fflush(file_);
    // After the header the position is byte 44; without this seek the next append would overwrite
    // the first samples.
    std::fseek(file_, 0, SEEK_END);
    unsavedBytes_ = 0;
}

} // namespace wavfile
