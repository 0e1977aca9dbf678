/*
 * Reads WAV files into mono 16-bit samples, measures their audio without decoding it, and writes
 * growing mono recordings. Both read() and extent() rely on findChunks(), which locates and checks
 * the format and data chunks. The writer counts the data bytes that reached the file, places each
 * block after the header by that count and rewrites the header from it. The first write error is
 * kept: from then on append() refuses samples, while close() still updates the header and releases
 * the descriptor.
 */
#include "wavfile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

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
    // A-law bytes are stored with every second bit inverted, which the XOR undoes. The magnitude
    // is then rebuilt from four step bits and a three-bit segment, and a set top bit means
    // positive. So 0xD5 becomes 0x80 and decodes to 8, and 0xAA becomes 0xFF and gives (240 + 264)
    // << 6 = 32256.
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
    // Mu-law bytes are stored inverted, and the bias 0x84 (132) is part of the value during the
    // segment shift and taken off afterwards. 0xFF gives 132 - 132 = 0; 0x00 gives 252 << 7 =
    // 32256 and, with the sign bit set, 132 - 32256 = -32124.
    u = ~u;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return int16_t((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

int decodeSample(const uint8_t *p, uint16_t format, uint16_t bits)
{
    if (format == kFormatAlaw) return alawToLinear(*p);
    if (format == kFormatUlaw) return ulawToLinear(*p);
    if (bits == 8) return (int(*p) - 128) * 256;
    return int16_t(le16(p));
}

// Where the first format chunk and the first data chunk lie, in either order,
// in a file of total bytes of which the first have are in bytes.
struct Layout {
    // Points into the caller's buffer, so it is valid only as long as that buffer is.
    const uint8_t *fmt = nullptr;
    size_t fmtSize = 0;
    uint64_t dataOffset = 0;
    uint64_t claimed = 0; // the data chunk's size field
    uint64_t present = 0; // what the file holds of it
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
};

Error findChunks(const uint8_t *bytes, size_t have, uint64_t total, Layout &l)
{
    if (have < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return Error::NotWav;
    bool data = false;
    // Positions are 64-bit, so a chunk size near 4 GiB cannot wrap them; it just takes pos past
    // the end and stops the loop.
    for (uint64_t pos = 12; pos + 8 <= have && (!l.fmt || !data);) {
        const uint8_t *chunk = bytes + pos;
        const uint64_t size = le32(chunk + 4);
        // pos + 8 is at most have, and have must not exceed total, so the subtraction cannot wrap.
        // The data size is measured against the whole file, while the format must lie within the
        // loaded bytes, because it is read below.
        const uint64_t present = std::min(size, total - pos - 8);
        if (!l.fmt && std::memcmp(chunk, "fmt ", 4) == 0 && std::min<uint64_t>(present, have - pos - 8) >= 16) {
            l.fmt = chunk + 8;
            l.fmtSize = size_t(std::min<uint64_t>(present, have - pos - 8));
        } else if (!data && std::memcmp(chunk, "data", 4) == 0) {
            data = true;
            l.dataOffset = pos + 8;
            l.claimed = size;
            l.present = present;
        }
        pos += 8 + size + (size & 1);
    }
    if (!l.fmt || !data)
        return Error::NoAudio;
    l.format = le16(l.fmt);
    l.channels = le16(l.fmt + 2);
    l.rate = le32(l.fmt + 4);
    l.bits = le16(l.fmt + 14);
    // The sub-format sits at offset 24, so 26 bytes of the chunk must be there before it can be
    // read.
    if (l.format == kFormatExtensible && l.fmtSize >= 26)
        l.format = le16(l.fmt + 24); // the sub-format's first two bytes
    // Zero channels would make the frame size 0, by which decode() divides; the rate must fit the
    // int it is later stored in.
    if (l.channels == 0 || l.rate == 0 || l.rate > uint32_t(INT32_MAX))
        return Error::NoAudio;
    const bool pcm = l.format == kFormatPcm && (l.bits == 8 || l.bits == 16);
    const bool companded = (l.format == kFormatAlaw || l.format == kFormatUlaw) && l.bits == 8;
    if (!pcm && !companded)
        return Error::Unsupported;
    return Error::None;
}

Error decode(const std::vector<uint8_t> &bytes, Audio &out)
{
    Layout l;
    if (const Error e = findChunks(bytes.data(), bytes.size(), bytes.size(), l); e != Error::None)
        return e;
    const uint16_t format = l.format, channels = l.channels, bits = l.bits;
    const uint8_t *data = bytes.data() + l.dataOffset;
    const size_t dataSize = size_t(l.present);
    const uint32_t rate = l.rate;

    const size_t sampleBytes = bits / 8;
    const size_t frameBytes = sampleBytes * channels;
    const size_t frames = dataSize / frameBytes;
    out.rate = int(rate);
    out.samples.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        // An int is wide enough even for the 65535 channels the field allows: 65535 * -32768 =
        // -2147450880.
        int sum = 0;
        for (size_t c = 0; c < channels; ++c)
            sum += decodeSample(data + i * frameBytes + c * sampleBytes, format, bits);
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

Error extent(const std::string &path, Extent &out)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return Error::CannotOpen;
    const uint64_t total = uint64_t(in.tellg());
    // The audio itself need not fit in these 64 KiB, but the format fields and the start of the
    // data chunk must lie there, or the result is NoAudio.
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(total, 64 * 1024)));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
    Layout l;
    if (const Error e = findChunks(head.data(), head.size(), total, l); e != Error::None)
        return e;
    out.rate = int(l.rate);
    out.frameBytes = l.bits / 8 * l.channels;
    out.claimedBytes = l.claimed;
    out.presentBytes = l.present;
    return Error::None;
}

std::vector<uint8_t> header(int rate, uint32_t dataBytes)
{
    std::vector<uint8_t> h;
    h.reserve(kHeaderBytes);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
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

namespace {

// Writes all of it at offset, or returns the errno of the failure and how
// much was written before it.
int writeAll(int fd, const uint8_t *data, size_t size, off_t offset, size_t &written)
{
    written = 0;
    while (written < size) {
        // pwrite takes its own offset, so rewriting the header does not disturb where the audio
        // goes on.
        const ssize_t n = ::pwrite(fd, data + written, size - written, offset + off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is reported as a full disk, since repeating it could loop for ever.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        written += size_t(n);
    }
    return 0;
}

} // namespace

int Writer::open(const std::string &path, int rate, int headerEveryMs, Saving saving)
{
    close();
    // O_EXCL makes an existing file an error, so the unlink further down can only follow a
    // creation made here.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return errno;
    rate_ = rate;
    error_ = 0;
    // At 8000 samples per second and 1000 ms this is 16000 bytes. With 0 ms or less it is 0: the
    // header then follows every write, and gathering is off as well.
    headerEveryBytes_ = uint32_t(uint64_t(rate) * 2 * uint64_t(std::max(headerEveryMs, 0)) / 1000);
    dataBytes_ = 0;
    unsavedBytes_ = 0;
    gatherBytes_ = saving == Saving::Gathered ? headerEveryBytes_ : 0;
    pending_.clear();
    pending_.reserve(gatherBytes_);
    const auto h = header(rate_, 0);
    size_t written = 0;
    if (const int err = writeAll(fd_, h.data(), h.size(), 0, written); err != 0) {
        // Not even the header fits: no recording at all.
        ::close(fd_);
        fd_ = -1;
        ::unlink(path.c_str());
        return err;
    }
    return 0;
}

bool Writer::append(const int16_t *samples, size_t count)
{
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
    if (fd_ < 0 || error_ != 0)
        return false;
    if (count == 0)
        return true;
    const auto *bytes = reinterpret_cast<const uint8_t *>(samples);
    const size_t size = count * sizeof(int16_t);
    if (gatherBytes_ == 0)
        return write(bytes, size, headerEveryBytes_);
    // Gathered samples stay in memory until the threshold is reached, so true does not yet mean
    // they are in the file; a failure shows in a later append or in close().
    pending_.insert(pending_.end(), bytes, bytes + size);
    return pending_.size() < gatherBytes_ || savePending();
}

bool Writer::savePending()
{
    const bool ok = write(pending_.data(), pending_.size(), 0);
    pending_.clear();
    return ok;
}

bool Writer::write(const uint8_t *bytes, size_t size, uint32_t headerAfter)
{
    size_t written = 0;
    const int err = writeAll(fd_, bytes, size, off_t(kHeaderBytes) + off_t(dataBytes_), written);
    // A write cut short inside a sample counts only up to the last whole one: 5 bytes count as 4.
    written -= written % sizeof(int16_t);
    dataBytes_ += uint32_t(written);
    unsavedBytes_ += uint32_t(written);
    if (err != 0) {
        // Keep whole samples only, and a header that claims just those: the
        // header lies in blocks the file already has, so it can be rewritten.
        error_ = err;
        if (::ftruncate(fd_, off_t(kHeaderBytes) + off_t(dataBytes_)) != 0) {
            // The length stays as the file system left it; the header still
            // claims only whole samples written.
        }
        writeHeader();
        return false;
    }
    if (unsavedBytes_ >= headerAfter)
        writeHeader();
    return error_ == 0;
}

bool Writer::close()
{
    if (fd_ < 0)
        return error_ == 0;
    // savePending() passes a threshold of 0, so it writes the header itself; with nothing pending,
    // or after an error, the header is brought up to date directly.
    if (error_ == 0 && !pending_.empty())
        savePending(); // the header follows
    else
        writeHeader();
    ::close(fd_);
    fd_ = -1;
    return error_ == 0;
}

void Writer::writeHeader()
{
    const auto h = header(rate_, dataBytes_);
    size_t written = 0;
    // An earlier error is kept, since it tells what first stopped the recording.
    if (const int err = writeAll(fd_, h.data(), h.size(), 0, written); err != 0 && error_ == 0)
        error_ = err;
    unsavedBytes_ = 0;
}

} // namespace wavfile
