// Reading WAV files of the common encodings and of odd shapes, and writing a
// file that stays readable while it grows.

#include <wavfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Every 16-bit value in turn, from a start: each sample tells its place.
std::vector<int16_t> ramp(size_t count)
{
    std::vector<int16_t> out(count);
    // Steps of 7 wrap modulo 65536, and 7 is odd, so no value recurs within 65536 samples: index
    // 4681 gives 32767 and index 4682 wraps to -32762. A longer ramp would repeat, and a
    // comparison could then miss a shift by a whole cycle.
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(i * 7);
    return out;
}

std::vector<int16_t> readRaw(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Halving drops an odd last byte, and the copy below takes the samples in the machine's own
    // byte order. A file that can't be opened gives an empty vector.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// A fresh directory that lives as long as the object. Tests declare it before any writer, so
// locals being destroyed in reverse order closes the writer first and removes the directory last.
class Folder {
public:
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "wavfile-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable buffer rather than c_str().
        dir_ = mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(dir_); }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// ---- files built byte by byte ----

std::string le(uint32_t v, int bytes)
{
    // Low byte first whatever the host's order: le(1000, 2) gives E8 03. Bits above the requested
    // bytes are dropped.
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += char((v >> (8 * i)) & 0xFF);
    return s;
}

// The default for claimed stands for the body's true size. Any other value goes into the size
// field as given, so a test can build a chunk whose header disagrees with its content.
std::string chunk(const std::string &id, const std::string &body, uint32_t claimed = UINT32_MAX)
{
    // An odd body is followed by a zero byte that the size field doesn't count: "odd" claims 3
    // bytes and takes up 4. A reader has to step over it to find the next chunk.
    return id + le(claimed == UINT32_MAX ? uint32_t(body.size()) : claimed, 4) + body +
           (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
{
    // Bytes in one frame across the channels: 2 channels of 16 bits give 4, and so 32000 bytes a
    // second at 8000 Hz. Zero channels give a block of 0.
    const uint16_t block = uint16_t(channels * bits / 8);
    return chunk("fmt ", le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * block, 4) + le(block, 2) + le(bits, 2));
}

// The outer size covers "WAVE" and the chunks but not the first 8 bytes. A 24-byte format chunk
// and a 16-byte data chunk give 44 in a file of 52 bytes.
std::string riff(const std::string &chunks) { return "RIFF" + le(uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks; }

// Four 16-bit samples: 1000, -1000, 2000, -2000.
const std::string kFour = le(1000, 2) + le(uint16_t(-1000), 2) + le(2000, 2) + le(uint16_t(-2000), 2);

struct Shape {
    const char *name;
    std::string bytes;
    wavfile::Error error;
    std::vector<int16_t> samples; // when read
};

// googletest finds this by argument-dependent lookup and shows the case's name instead of dumping
// the struct's bytes.
void PrintTo(const Shape &s, std::ostream *os) { *os << s.name; }

class Shapes : public ::testing::TestWithParam<Shape> {};

TEST_P(Shapes, ReadAsExpected)
{
    Folder folder;
    const std::string path = folder.file("x.wav");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << GetParam().bytes;
    wavfile::Audio audio;
    ASSERT_EQ(wavfile::read(path, audio), GetParam().error);
    // The rate is fixed here, so each shape that is meant to be readable has to be built at 8000
    // Hz.
    if (GetParam().error == wavfile::Error::None) {
        EXPECT_EQ(audio.rate, 8000);
        EXPECT_EQ(audio.samples, GetParam().samples);
    }
}

// Stereo frames are averaged: (1000, -1000) gives 0. Unsigned 8-bit samples are centred on 0x80
// and scaled by 256, so 0xC0 gives 64 * 256 = 16384; that body has 3 bytes, so its pad byte must
// not turn up as a fourth sample. DataCutShort claims 1000 bytes but holds 5, which leaves two
// whole samples. Case names become part of the test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Wav, Shapes,
    ::testing::Values(
        Shape{"Plain", riff(fmt(1, 1, 8000, 16) + chunk("data", kFour)), wavfile::Error::None, {1000, -1000, 2000, -2000}},
        Shape{"StereoMixedDown", riff(fmt(1, 2, 8000, 16) + chunk("data", kFour)), wavfile::Error::None, {0, 0}},
        Shape{"Unsigned8Bit", riff(fmt(1, 1, 8000, 8) + chunk("data", "\x80\xC0\x40")), wavfile::Error::None,
              {0, 16384, -16384}},
        Shape{"OtherChunksSkipped", riff(chunk("LIST", "odd") + fmt(1, 1, 8000, 16) + chunk("data", kFour)),
              wavfile::Error::None, {1000, -1000, 2000, -2000}},
        Shape{"FormatAfterData", riff(chunk("data", kFour) + fmt(1, 1, 8000, 16)), wavfile::Error::None,
              {1000, -1000, 2000, -2000}},
        Shape{"DataCutShort", riff(fmt(1, 1, 8000, 16) + "data" + le(1000, 4) + kFour.substr(0, 5)),
              wavfile::Error::None, {1000, -1000}},
        Shape{"TextFile", "not a wav file at all", wavfile::Error::NotWav, {}},
        Shape{"NoData", riff(fmt(1, 1, 8000, 16)), wavfile::Error::NoAudio, {}},
        Shape{"NoFormat", riff(chunk("data", kFour)), wavfile::Error::NoAudio, {}},
        Shape{"NoChannels", riff(fmt(1, 0, 8000, 16) + chunk("data", kFour)), wavfile::Error::NoAudio, {}},
        Shape{"Pcm24Bit", riff(fmt(1, 1, 8000, 24) + chunk("data", kFour)), wavfile::Error::Unsupported, {}},
        Shape{"Float", riff(fmt(3, 1, 8000, 32) + chunk("data", kFour)), wavfile::Error::Unsupported, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Read, MissingFileCannotBeOpened)
{
    Folder folder;
    wavfile::Audio audio;
    EXPECT_EQ(wavfile::read(folder.file("missing.wav"), audio), wavfile::Error::CannotOpen);
}

// ---- files of another program ----

struct SoxCase {
    const char *name;
    // Pasted unquoted into a shell command just before the output file, so sox applies these
    // options to that file.
    const char *options;
    int rate;
};

void PrintTo(const SoxCase &c, std::ostream *os) { *os << c.name; }

class SoxFiles : public ::testing::TestWithParam<SoxCase> {};

// Each file is read as sox itself decodes it to mono 16-bit.
TEST_P(SoxFiles, ReadAsSoxDecodesThem)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox not installed";
    Folder folder;
    const auto &c = GetParam();
    const std::string path = folder.file("x.wav"), raw = folder.file("x.raw");
    // -n replaces the input file with the synthesised tone, and -D turns dithering off, which
    // would otherwise add random noise and make the two decodings differ.
    const std::string make = std::string("sox -D -n ") + c.options + " '" + path + "' synth 0.5 sine 700 vol 0.5";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    const std::string decode = "sox -D '" + path + "' -t raw -e signed-integer -b 16 -c 1 '" + raw + "'";
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const auto expected = readRaw(raw);

    wavfile::Audio audio;
    ASSERT_EQ(wavfile::read(path, audio), wavfile::Error::None);
    EXPECT_EQ(audio.rate, c.rate);
    // Half a second isn't always a whole number of frames: at 11025 Hz it is 5512.5, hence the
    // tolerance of 1 ms.
    EXPECT_NEAR(double(audio.durationMs()), 500, 1);
    // Has to hold before the loop, which indexes both vectors by one length.
    ASSERT_EQ(audio.samples.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(audio.samples[i] - expected[i]));
    // One step of difference leaves room for rounding, as when channels are mixed down.
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Wav, SoxFiles,
                         ::testing::Values(SoxCase{"Alaw", "-r 8000 -c 1 -e a-law", 8000},
                                           SoxCase{"Ulaw", "-r 8000 -c 1 -e u-law", 8000},
                                           SoxCase{"Stereo8", "-r 11025 -c 2 -b 8 -e unsigned-integer", 11025},
                                           SoxCase{"Pcm16", "-r 16000 -c 1 -b 16", 16000},
                                           SoxCase{"Extensible", "-r 22050 -c 3 -b 16", 22050}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- writing ----

TEST(Writer, WhatItWritesReadsBack)
{
    Folder folder;
    const auto samples = ramp(12345);
    {
        // The inner scope ends the writer before the file is measured, so its destructor alone has
        // to leave a complete file.
        wavfile::Writer w;
        ASSERT_EQ(w.open(folder.file("a.wav"), 8000), 0);
        w.append(samples.data(), samples.size());
        EXPECT_EQ(w.frames(), samples.size());
    }
    EXPECT_EQ(fs::file_size(folder.file("a.wav")), 44u + 2 * samples.size());
    wavfile::Audio back;
    ASSERT_EQ(wavfile::read(folder.file("a.wav"), back), wavfile::Error::None);
    EXPECT_EQ(back.rate, 8000);
    EXPECT_EQ(back.samples, samples);
    std::ifstream in(folder.file("a.wav"), std::ios::binary);
    std::vector<uint8_t> head(44);
    ASSERT_TRUE(in.read(reinterpret_cast<char *>(head.data()), 44));
    // The header takes a count of data bytes, not frames: 12345 samples make 24690.
    EXPECT_EQ(head, wavfile::header(8000, uint32_t(2 * samples.size())));
}

TEST(Writer, CreatingInAMissingFolderGivesTheError)
{
    Folder folder;
    wavfile::Writer w;
    // open returns the errno value itself, with 0 for success.
    EXPECT_EQ(w.open(folder.file("no/such/x.wav"), 8000), ENOENT);
    EXPECT_FALSE(w.isOpen());
}

// How a writer saves: its header interval, samples at once or gathered.
struct SavingCase {
    const char *name;
    int headerEveryMs;
    wavfile::Writer::Saving saving;
};
std::ostream &operator<<(std::ostream &out, const SavingCase &c) { return out << c.name; }

// While a file grows, what is on disk reads as the audio so far, at most the
// header interval behind.
class Growing : public ::testing::TestWithParam<SavingCase> {};

TEST_P(Growing, FileOnDiskStaysReadable)
{
    const int headerEveryMs = GetParam().headerEveryMs;
    Folder folder;
    const std::string path = folder.file("g.wav");
    const auto samples = ramp(24000);
    wavfile::Writer w;
    ASSERT_EQ(w.open(path, 8000, headerEveryMs, GetParam().saving), 0);
    // 24000 samples make exactly 150 appends of 160, or 20 ms each, so the last one ends at the
    // end of the vector.
    for (size_t done = 0; done < samples.size();) {
        w.append(samples.data() + done, 160);
        done += 160;
        wavfile::Audio now;
        ASSERT_EQ(wavfile::read(path, now), wavfile::Error::None) << done;
        // Comes first because the subtraction below is unsigned and would wrap if the file held
        // more than was appended. It also keeps std::equal within the samples.
        ASSERT_LE(now.samples.size(), done);
        // 8000 Hz is 8 samples a millisecond: an interval of 1000 allows a lag of 8000 samples,
        // and an interval of 0 allows none, so each append must show at once.
        ASSERT_LE(done - now.samples.size(), size_t(8 * headerEveryMs)) << done;
        ASSERT_TRUE(std::equal(now.samples.begin(), now.samples.end(), samples.begin())) << done;
    }
    w.close();
    wavfile::Audio all;
    ASSERT_EQ(wavfile::read(path, all), wavfile::Error::None);
    EXPECT_EQ(all.samples, samples);
}

INSTANTIATE_TEST_SUITE_P(Wav, Growing,
                         ::testing::Values(SavingCase{"HeaderEveryAppend", 0, wavfile::Writer::Saving::AtOnce},
                                           SavingCase{"HeaderEverySecond", 1000, wavfile::Writer::Saving::AtOnce},
                                           SavingCase{"GatheredEverySecond", 1000, wavfile::Writer::Saving::Gathered}),
                         [](const auto &info) { return std::string(info.param.name); });

// A recording is created for its owner alone and never over another file.
TEST(Writer, CreatesOwnerOnlyAndNeverOverAnExistingFile)
{
    Folder folder;
    const std::string path = folder.file("r.wav");
    {
        wavfile::Writer w;
        ASSERT_EQ(w.open(path, 8000), 0);
        const auto samples = ramp(800);
        EXPECT_TRUE(w.append(samples.data(), samples.size()));
    }
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    wavfile::Writer again;
    EXPECT_EQ(again.open(path, 8000), EEXIST);
    EXPECT_FALSE(again.isOpen());
    EXPECT_EQ(fs::file_size(path), 44u + 1600u); // left as it was
}

// A file system that fills up: the file keeps what fitted, its header claims
// exactly that, and the writer says so and writes no more.
class FullDisk : public ::testing::TestWithParam<SavingCase> {
protected:
    void SetUp() override
    {
        if (::mount("tmpfs", folder.file("").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "): the test needs root";
        // TearDown runs even when SetUp skips the test, so this flag keeps it from unmounting
        // something that was never mounted.
        mounted = true;
    }
    void TearDown() override
    {
        // This has to come before the folder member is destroyed, since a directory can't be
        // removed while it is a mount point. MNT_DETACH detaches it even if a file there is still
        // open.
        if (mounted)
            ::umount2(folder.file("").c_str(), MNT_DETACH);
    }
    Folder folder;
    bool mounted = false;
};

TEST_P(FullDisk, HeaderClaimsWhatTheFileHolds)
{
    const int headerEveryMs = GetParam().headerEveryMs;
    const bool gathered = GetParam().saving == wavfile::Writer::Saving::Gathered;
    const std::string path = folder.file("full.wav");
    const auto samples = ramp(8000 * 8); // 8 s: twice what fits
    wavfile::Writer w;
    ASSERT_EQ(w.open(path, 8000, headerEveryMs, GetParam().saving), 0);
    size_t accepted = 0;
    for (size_t done = 0; done < samples.size(); done += 160) {
        if (!w.append(samples.data() + done, 160))
            break;
        // Counts only appends that reported success; the one that fails may still have left part
        // of its samples in the file.
        accepted = done + 160;
    }
    EXPECT_EQ(w.error(), ENOSPC);
    EXPECT_FALSE(w.append(samples.data(), 160)); // nothing more once it failed
    w.close();
    // 64 KiB less the 44-byte header holds about 32700 samples, some 4 s, so the bounds leave a
    // second either way.
    EXPECT_GT(accepted, 8000u * 3);
    EXPECT_LT(accepted, 8000u * 5);

    wavfile::Extent extent;
    ASSERT_EQ(wavfile::extent(path, extent), wavfile::Error::None);
    EXPECT_EQ(extent.claimedBytes, extent.presentBytes);
    EXPECT_EQ(fs::file_size(path), 44u + extent.presentBytes);
    // Gathered samples the disk had no room for when they were written are
    // the only ones accepted and missing: less than one gathering.
    const size_t unsaved = gathered ? size_t(2 * 8 * headerEveryMs) : 0;
    // Gathering for 200 ms may lose up to 2 * 8 * 200 = 3200 bytes. Adding the allowance on the
    // left avoids an unsigned subtraction that could wrap.
    EXPECT_GE(extent.presentBytes + unsaved, 2 * accepted);
    wavfile::Audio back;
    ASSERT_EQ(wavfile::read(path, back), wavfile::Error::None);
    ASSERT_EQ(back.samples.size(), extent.presentBytes / 2);
    EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), samples.begin()));
}

INSTANTIATE_TEST_SUITE_P(Wav, FullDisk,
                         ::testing::Values(SavingCase{"HeaderEveryAppend", 0, wavfile::Writer::Saving::AtOnce},
                                           SavingCase{"HeaderEvery200ms", 200, wavfile::Writer::Saving::AtOnce},
                                           SavingCase{"Gathered200ms", 200, wavfile::Writer::Saving::Gathered}),
                         [](const auto &info) { return std::string(info.param.name); });

// What a header claims and what the file holds, each read on its own.
TEST(Extent, TellsAClaimFromWhatIsThere)
{
    Folder folder;
    const std::string path = folder.file("cut.wav");
    std::ofstream(path, std::ios::binary) << riff(fmt(1, 1, 8000, 16) + chunk("data", kFour, 800));
    wavfile::Extent extent;
    ASSERT_EQ(wavfile::extent(path, extent), wavfile::Error::None);
    EXPECT_EQ(extent.rate, 8000);
    EXPECT_EQ(extent.claimedBytes, 800u);
    EXPECT_EQ(extent.presentBytes, 8u);
    // Mono 16-bit at 8000 Hz is 16 bytes a millisecond: the claimed 800 bytes last 50 ms, while
    // the 8 present make half a millisecond, rounded down to 0.
    EXPECT_EQ(extent.claimedMs(), 50u);
    EXPECT_EQ(extent.presentMs(), 0u);
    EXPECT_EQ(wavfile::extent(folder.file("none.wav"), extent), wavfile::Error::CannotOpen);
}

} // namespace
