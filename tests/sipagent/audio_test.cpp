// Reading WAV files with status codes, resampling, the audio tap and its sound-card side, local
// tones, the event outbox and the worker thread.

#include "audiotap.h"
#include "outbox.h"
#include "status.h"
#include "tones.h"
#include "agentwav.h"
#include "worker.h"

#include <poll.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace sipagent;

namespace {

// The phase starts at zero and the cast cuts toward zero. The amplitude must fit int16_t; the
// default of 10000 leaves room to add a second such tone, 20000 at most, without clipping.
std::vector<int16_t> sine(double hz, int rate, size_t count, int amplitude = 10000)
{
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = int16_t(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return out;
}

// Strength of one frequency relative to all energy (1 for a pure tone).
double strength(const std::vector<int16_t> &x, int rate, double hz)
{
    // Goertzel's method: a two-term recurrence tuned to hz yields the power at that one frequency
    // without a full transform.
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, e = 0;
    for (int16_t v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        e += double(v) * v;
    }
    // For a pure tone of amplitude A over N samples the power is (A*N/2)^2 and the energy e is
    // A*A*N/2, so the factor 2 / (N*e) brings the result to 1. Two equally loud tones get about
    // 0.5 each, hence the lower limits in tests on mixtures. Silence or an empty vector has no
    // energy and gives 0 instead of a division by zero.
    return e > 0 ? 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(x.size()) * e) : 0;
}

// Each test gets its own temporary folder, so tests can reuse names such as p.wav without seeing
// each other's files.
class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X characters in place, so the pattern must
        // end in them and live in a modifiable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "sipagent-audio-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    // The writer is local, so it is destroyed before the caller reads the file. A failed ASSERT
    // leaves only this helper, not the calling test, and compiles only because the helper returns
    // void.
    void writeWav(const std::string &path, int rate, const std::vector<int16_t> &samples)
    {
        wavfile::Writer w;
        ASSERT_EQ(w.open(path, rate), 0);
        w.append(samples.data(), samples.size());
    }

    std::string dir_;
};

TEST_F(Files, BadFilesAreRefusedWithStatusCodes)
{
    wavfile::Audio audio;
    EXPECT_EQ(readWav(file("missing.wav"), audio), NotFound);
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // readWav opens it.
    std::ofstream(file("text.wav")) << "not a wav file at all";
    EXPECT_EQ(readWav(file("text.wav"), audio), InvalidArgument);
    wavfile::Writer w;
    // The missing parent folder is not created; the system's own error comes back, wrapped by
    // osError.
    EXPECT_EQ(openRecording(w, file("no/such/folder/x.wav"), 8000), osError(ENOENT));
}

TEST(Resample, KeepsDurationAndTone)
{
    const auto narrow = sine(440, 8000, 8000);
    const auto wide = resample(narrow, 8000, 16000);
    // One second stays one second: 8000 samples become 16000 and then 8000 again. Equal rates must
    // return the very same samples, hence the exact comparison at the end.
    EXPECT_EQ(wide.size(), 16000u);
    EXPECT_GT(strength(wide, 16000, 440), 0.95);
    const auto back = resample(wide, 16000, 8000);
    EXPECT_EQ(back.size(), 8000u);
    EXPECT_GT(strength(back, 8000, 440), 0.95);
    EXPECT_EQ(resample(narrow, 8000, 8000), narrow);
}

class Tap : public Files {
protected:
    std::vector<std::string> playedOut_;
    AudioTap::Clock::time_point now_{}; // the wall clock stands still unless a test moves it
    AudioTap tap_{8000, [this](const std::string &p) { playedOut_.push_back(p); }, {}, [this] { return now_; }};

    std::vector<int16_t> capture(size_t n)
    {
        // Filled with 1 so that a buffer the tap left untouched cannot pass for silence.
        std::vector<int16_t> out(n, 1);
        tap_.capture(out.data(), n);
        return out;
    }
};

TEST_F(Tap, PlaysTheFileOnceThenSilence)
{
    // At the tap's 8000 Hz these 3200 samples become 1600. The first capture takes 1500, the next
    // takes the last 100 and reaches the end, which reports the file once; the third finds nothing
    // left to play.
    writeWav(file("p.wav"), 16000, sine(1000, 16000, 3200)); // 0.2 s at 16 kHz
    ASSERT_EQ(tap_.startPlay(file("p.wav")), 0);
    const auto first = capture(1500);
    EXPECT_GT(strength(first, 8000, 1000), 0.9);
    EXPECT_TRUE(playedOut_.empty());
    capture(160);
    EXPECT_EQ(playedOut_, std::vector<std::string>{file("p.wav")});
    const auto after = capture(160);
    EXPECT_EQ(after, std::vector<int16_t>(160, 0));
    EXPECT_EQ(playedOut_.size(), 1u);
    EXPECT_EQ(tap_.pausePlay(), InvalidOperation) << "nothing playing";
}

TEST_F(Tap, PauseHoldsThePlaceAndLevelScales)
{
    writeWav(file("p.wav"), 8000, std::vector<int16_t>(800, 10000));
    ASSERT_EQ(tap_.startPlay(file("p.wav")), 0);
    tap_.setPlayGain(0.5);
    EXPECT_EQ(capture(400), std::vector<int16_t>(400, 5000));
    ASSERT_EQ(tap_.pausePlay(), 0);
    // The pause lasts five times the length of the file. If the place moved on while paused, the
    // capture after resuming would be silent instead of giving the second 400 samples.
    EXPECT_EQ(capture(4000), std::vector<int16_t>(4000, 0));
    ASSERT_EQ(tap_.resumePlay(), 0);
    EXPECT_EQ(capture(400), std::vector<int16_t>(400, 5000));
    // The end is reported by the capture that takes the last sample, 400 + 400 = 800; no further
    // call is needed.
    EXPECT_EQ(playedOut_.size(), 1u);
}

TEST_F(Tap, RecordingsSeparateAndMixTheTwoDirections)
{
    writeWav(file("p.wav"), 8000, sine(1000, 8000, 8000));
    ASSERT_EQ(tap_.startPlay(file("p.wav")), 0);
    ASSERT_EQ(tap_.startFarRecord(file("far.wav")), 0);
    ASSERT_EQ(tap_.startAllRecord(file("all.wav")), 0);
    tap_.setRecordGain(0.5);
    const auto heard = sine(440, 8000, 8000);
    // Fifty blocks of 160 samples, 20 ms each, alternate between the directions as in a call, and
    // use up both one-second signals exactly.
    for (size_t off = 0; off < 8000; off += 160) {
        capture(160);
        tap_.playback(heard.data() + off, 160);
    }
    int sent = 0, got = 0;
    tap_.signalLevels(sent, got);
    // A peak of 10000 divided by 128 is about 78. The record gain of 0.5 must not show here, or
    // the levels would be near 39.
    EXPECT_NEAR(sent, 78, 3);
    EXPECT_NEAR(got, 78, 3);
    tap_.stopFarRecord();
    tap_.stopAllRecord();

    wavfile::Audio far, all;
    ASSERT_EQ(readWav(file("far.wav"), far), 0);
    ASSERT_EQ(readWav(file("all.wav"), all), 0);
    EXPECT_EQ(far.samples.size(), 8000u);
    // The directions are added sample by sample, not put one after the other, so the length is
    // 8000 and not 16000. Each tone then holds about half the energy, which clears the limit of
    // 0.4.
    EXPECT_EQ(all.samples.size(), 8000u);
    EXPECT_GT(strength(far.samples, 8000, 440), 0.95);
    EXPECT_LT(strength(far.samples, 8000, 1000), 0.01);
    EXPECT_GT(strength(all.samples, 8000, 440), 0.4);
    EXPECT_GT(strength(all.samples, 8000, 1000), 0.4);
    EXPECT_NEAR(*std::max_element(far.samples.begin(), far.samples.end()), 5000, 10) << "record level";
}

TEST_F(Tap, BothPartiesRecordingGoesOnWhenOneSideStops)
{
    ASSERT_EQ(tap_.startAllRecord(file("all.wav")), 0);
    // playback() is never called here, so the sending side alone has to move the recording on: 100
    // * 160 = 16000 samples.
    for (int i = 0; i < 100; ++i) // 2 s of sending, nothing heard (no RTP)
        capture(160);
    tap_.stopAllRecord();
    wavfile::Audio all;
    ASSERT_EQ(readWav(file("all.wav"), all), 0);
    EXPECT_EQ(all.samples.size(), 16000u);
}

// The media thread starved of the processor, or RTP that stops for a while:
// the far end's recording keeps the call's time, the missing audio as silence,
// what was heard in its place; heard audio that comes late in a burst is kept.
TEST_F(Tap, FarRecordingKeepsTheCallsTimeWhenHeardAudioStalls)
{
    ASSERT_EQ(tap_.startFarRecord(file("far.wav")), 0);
    const std::vector<int16_t> heard(160, 1000);
    for (int block = 0; block < 100; ++block) { // 2 s sent; heard in 0-0.4 s, 1.2-1.6 s, then 4 blocks at once
        capture(160);
        if (block < 20 || (block >= 60 && block < 80))
            tap_.playback(heard.data(), 160);
    }
    for (int burst = 0; burst < 4; ++burst)
        tap_.playback(heard.data(), 160);
    tap_.stopFarRecord();
    wavfile::Audio far;
    ASSERT_EQ(readWav(file("far.wav"), far), 0);
    EXPECT_GE(far.samples.size(), 16000u) << "the call's 2 s";
    EXPECT_LE(far.samples.size(), 16000u + 4 * 160u) << "and at most the late burst beyond";
    EXPECT_EQ(std::count(far.samples.begin(), far.samples.end(), int16_t(1000)), 44 * 160);
    EXPECT_EQ(std::vector<int16_t>(far.samples.begin(), far.samples.begin() + 3200), std::vector<int16_t>(3200, 1000));
    EXPECT_EQ(far.samples[4800], 0) << "the stall is silence in its place";
}

// The media thread had no processor for the last 300 ms when the recordings
// stop (the client's hang-up came on time): both files hold the time they were
// open, the part the media clock had not reached as silence.
TEST_F(Tap, RecordingsHoldTheirOpenTimeWhenTheMediaClockLagsAtTheEnd)
{
    ASSERT_EQ(tap_.startFarRecord(file("far.wav")), 0);
    ASSERT_EQ(tap_.startAllRecord(file("all.wav")), 0);
    const std::vector<int16_t> heard(160, 1000);
    for (int block = 0; block < 50; ++block) { // 1 s of media
        capture(160);
        tap_.playback(heard.data(), 160);
    }
    now_ += std::chrono::milliseconds(1300);
    tap_.stopFarRecord();
    tap_.stopAllRecord();
    wavfile::Audio far, all;
    ASSERT_EQ(readWav(file("far.wav"), far), 0);
    ASSERT_EQ(readWav(file("all.wav"), all), 0);
    EXPECT_EQ(far.samples.size(), 10400u);
    EXPECT_EQ(all.samples.size(), 10400u);
    EXPECT_EQ(std::count(far.samples.begin(), far.samples.end(), int16_t(1000)), 8000);
    EXPECT_EQ(far.samples.back(), 0);
}

// A disk that fills during a call, or with the last gathered block of the
// recording at its stop: the agent is told once, and the file holds the far end
// up to where the disk was full, with a header that claims exactly that.
struct FillCase {
    const char *name;
    int blocks; // 20-ms blocks each way before the stop; the disk holds about 153
};
std::ostream &operator<<(std::ostream &out, const FillCase &c) { return out << c.name; }

class TapOnFullDisk : public Files, public ::testing::WithParamInterface<FillCase> {
protected:
    void SetUp() override
    {
        Files::SetUp();
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=48k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "): the test needs root";
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_)
            ::umount2(dir_.c_str(), MNT_DETACH);
        Files::TearDown();
    }
    bool mounted_ = false;
    std::vector<std::pair<std::string, int>> failed_;
    AudioTap tap_{8000, {}, [this](const std::string &p, int err) { failed_.emplace_back(p, err); }};
};

TEST_P(TapOnFullDisk, AgentIsToldOnceAndTheFileHoldsWhatFitted)
{
    ASSERT_EQ(tap_.startFarRecord(file("far.wav")), 0);
    std::vector<int16_t> heard(size_t(GetParam().blocks) * 160);
    for (size_t i = 0; i < heard.size(); ++i)
        heard[i] = int16_t(i % 20000);
    std::vector<int16_t> sent(160);
    for (int block = 0; block < GetParam().blocks; ++block) {
        tap_.capture(sent.data(), sent.size());
        tap_.playback(heard.data() + size_t(block) * 160, 160);
    }
    tap_.stopFarRecord();
    ASSERT_EQ(failed_.size(), 1u);
    EXPECT_EQ(failed_[0], std::make_pair(file("far.wav"), ENOSPC));

    wavfile::Extent extent;
    ASSERT_EQ(wavfile::extent(file("far.wav"), extent), wavfile::Error::None);
    EXPECT_EQ(extent.claimedBytes, extent.presentBytes);
    EXPECT_GT(extent.presentBytes, 48u * 1024 - 44 - 4096) << "the disk was filled";
    wavfile::Audio far;
    ASSERT_EQ(readWav(file("far.wav"), far), 0);
    ASSERT_LE(far.samples.size(), heard.size());
    EXPECT_TRUE(std::equal(far.samples.begin(), far.samples.end(), heard.begin()));
}

INSTANTIATE_TEST_SUITE_P(Tap, TapOnFullDisk,
                         ::testing::Values(FillCase{"DuringTheCall", 400}, FillCase{"AtTheStop", 155}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Tap, CardSwitchesMuteTheHeadsetNotTheCallOrTheRecording)
{
    tap_.attachDevice(true);
    writeWav(file("p.wav"), 8000, std::vector<int16_t>(8000, 1000));
    ASSERT_EQ(tap_.startPlay(file("p.wav")), 0);
    ASSERT_EQ(tap_.startFarRecord(file("far.wav")), 0);
    const std::vector<int16_t> mic(160, 3000), far(160, 2000);

    tap_.setDeviceGains(0.5, 2.0);
    tap_.microphone(mic.data(), mic.size());
    // 3000 * 0.5 from the microphone plus 1000 from the file gives 2500. The microphone block has
    // to be queued before the capture that takes it, just as playback() has to come before
    // speaker().
    EXPECT_EQ(capture(160), std::vector<int16_t>(160, 2500)) << "microphone times its gain, plus the file";
    tap_.playback(far.data(), far.size());
    std::vector<int16_t> headset(160, 1);
    tap_.speaker(headset.data(), headset.size());
    EXPECT_EQ(headset, std::vector<int16_t>(160, 4000)) << "far end times the speaker gain";

    tap_.setDeviceGains(0.0, 0.0); // both switched off
    tap_.microphone(mic.data(), mic.size());
    EXPECT_EQ(capture(160), std::vector<int16_t>(160, 1000)) << "the file goes on without the microphone";
    tap_.playback(far.data(), far.size());
    tap_.speaker(headset.data(), headset.size());
    // The buffer still holds 4000 from the previous round, so zeros show that speaker() overwrites
    // it even when switched off.
    EXPECT_EQ(headset, std::vector<int16_t>(160, 0));
    tap_.stopFarRecord();
    wavfile::Audio rec;
    ASSERT_EQ(readWav(file("far.wav"), rec), 0);
    // Two playback blocks of 160 samples, both at the original 2000: neither the gain of 2.0 nor
    // that of 0.0 reaches the file.
    EXPECT_EQ(rec.samples, std::vector<int16_t>(320, 2000)) << "recording untouched by the speaker";
}

TEST_F(Tap, CardQueuesStartEmptyAndTheSpeakersKeepsAtMost300ms)
{
    const std::vector<int16_t> block(8000, 100);
    tap_.microphone(block.data(), block.size());
    EXPECT_EQ(capture(160), std::vector<int16_t>(160, 0)) << "no card attached: nothing queued";
    tap_.attachDevice(true);
    tap_.playback(block.data(), block.size());
    size_t blocks = 0;
    for (std::vector<int16_t> out(160); (tap_.speaker(out.data(), out.size()), out) == std::vector<int16_t>(160, 100);)
        ++blocks;
    EXPECT_EQ(blocks, 2400u / 160);
}

// A sample numbered n carries n (mod 30000): what the call takes shows what was lost.
std::vector<int16_t> numbered(size_t from, size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t((from + i) % 30000);
    return samples;
}

// A source that hands over 2 s at a time, as PulseAudio's virtual sources do:
// the call takes every sample of it, in order.
TEST_F(Tap, MicrophoneTakesTheSourcesBurstsWhole)
{
    constexpr size_t kBurst = 16000, kBlock = 160;
    tap_.attachDevice(true);
    size_t delivered = 0, taken = 0, dropped = 0;
    std::vector<int16_t> heard;
    for (int burst = 0; burst < 5; ++burst) {
        dropped += tap_.microphone(numbered(delivered, kBurst).data(), kBurst);
        delivered += kBurst;
        for (size_t i = 0; i < kBurst / kBlock; ++i, taken += kBlock) {
            const std::vector<int16_t> block = capture(kBlock);
            heard.insert(heard.end(), block.begin(), block.end());
        }
    }
    EXPECT_EQ(dropped, 0u);
    EXPECT_EQ(heard, numbered(0, delivered));
}

// A source whose clock runs ahead of the call's (small blocks, a quarter
// more than the call takes): the queue stays at 300 ms, the oldest samples
// go, and each loss is counted.
TEST_F(Tap, MicrophoneRunningAheadLosesTheOldestAndCountsThem)
{
    tap_.attachDevice(true);
    size_t delivered = 0, dropped = 0;
    std::vector<int16_t> last;
    for (int i = 0; i < 500; ++i) {
        dropped += tap_.microphone(numbered(delivered, 200).data(), 200);
        delivered += 200;
        last = capture(160);
    }
    EXPECT_EQ(delivered - 500 * 160 - dropped, 2400u - 160) << "300 ms queued, less the block just taken";
    EXPECT_EQ(last.front(), int16_t((delivered - 2400) % 30000)) << "the newest 300 ms are kept";
}

struct ToneCase {
    const char *name;
    std::function<void(LocalTones &)> start;
    std::vector<double> hz;
    int onMs, offMs;
};

// Makes googletest show the case's name in its output instead of the raw bytes of the struct.
void PrintTo(const ToneCase &c, std::ostream *os) { *os << c.name; }

class Tones : public ::testing::TestWithParam<ToneCase> {};

// The first on and off periods of each tone: its frequencies while on,
// silence while off.
TEST_P(Tones, CadenceAndFrequencies)
{
    const auto &c = GetParam();
    LocalTones tones(8000);
    c.start(tones);
    // There are 8 samples per millisecond at 8000 Hz, so Busy needs 8 * 700 = 5600. The buffer
    // starts at zero because mixInto adds to what is there.
    std::vector<int16_t> out(size_t(8 * (c.onMs + c.offMs)), 0);
    // Small blocks of 10 ms make the tone keep its phase and cadence across calls.
    for (size_t off = 0; off < out.size(); off += 80)
        tones.mixInto(out.data() + off, std::min<size_t>(80, out.size() - off));
    const std::vector<int16_t> on(out.begin(), out.begin() + 8 * c.onMs);
    const std::vector<int16_t> silent(out.begin() + 8 * c.onMs, out.end());
    for (double hz : c.hz)
        EXPECT_GT(strength(on, 8000, hz), 0.9 / double(c.hz.size())) << hz;
    EXPECT_EQ(silent, std::vector<int16_t>(silent.size(), 0));
    // Busy and Fail repeat until switched off. Digits is still playing only because "55" has its
    // second digit to come.
    EXPECT_TRUE(tones.playing());
}

INSTANTIATE_TEST_SUITE_P(
    Local, Tones,
    ::testing::Values(ToneCase{"Busy", [](LocalTones &t) { t.set(ToneKind::Busy, true); }, {450}, 350, 350},
                      ToneCase{"Fail", [](LocalTones &t) { t.set(ToneKind::Fail, true); }, {450}, 700, 700},
                      ToneCase{"Digits", [](LocalTones &t) { t.playDigits("55"); }, {770, 1336}, 100, 100}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LocalTonesEnd, DigitsPlayOnceAndSwitchedTonesStop)
{
    LocalTones tones(8000);
    tones.playDigits("1#");
    // Each digit takes 100 ms of tone and 100 ms of gap, so two need 400 ms, or 3200 samples.
    // Playing ends with the last gap.
    std::vector<int16_t> out(3200, 0); // 0.4 s: both digits and their gaps
    tones.mixInto(out.data(), out.size());
    EXPECT_FALSE(tones.playing());
    tones.set(ToneKind::Busy, true);
    tones.set(ToneKind::Busy, false);
    EXPECT_FALSE(tones.playing());
    std::vector<int16_t> after(800, 7);
    tones.mixInto(after.data(), after.size());
    EXPECT_EQ(after, std::vector<int16_t>(800, 7)) << "nothing added once stopped";
}

TEST(Outbox, DeliversInOrderFromRingSlotsAndNothingAfterClose)
{
    struct Seen {
        std::vector<int32_t> types;
        std::vector<uintptr_t> slots;
    } seen;
    // The lambda captures nothing; its results travel through the context pointer. The event is
    // read inside the callback because its slot is used again later.
    MessageSink sink{[](void *ctx, uint32_t msg, uintptr_t w, intptr_t l) {
                         auto *s = static_cast<Seen *>(ctx);
                         ASSERT_EQ(msg, uint32_t(MSG_SIP_EVENT));
                         ASSERT_EQ(l, 3);
                         s->types.push_back(reinterpret_cast<const SipEvent *>(w)->type);
                         s->slots.push_back(w);
                     },
                     &seen};
    EventOutbox outbox(&sink);
    // One event more than there are slots: the event at index 1000 lands in slot 1000 % 1000 = 0,
    // the address the first one had.
    for (int i = 0; i < 1001; ++i) {
        SipEvent ev{};
        ev.type = i;
        outbox.push(ev);
    }
    outbox.deliver();
    ASSERT_EQ(seen.types.size(), 1001u);
    EXPECT_EQ(seen.types[1000], 1000);
    EXPECT_NE(seen.slots[0], seen.slots[1]);
    EXPECT_EQ(seen.slots[0], seen.slots[1000]) << "slot reused after 1000 events";
    outbox.close();
    // Neither a push nor a delivery after close() may reach the sink, so the count stays at 1001.
    outbox.push(SipEvent{});
    outbox.deliver();
    EXPECT_EQ(seen.types.size(), 1001u);
}

TEST(Worker, RunsTasksOnItsThreadAndHooksAfterEach)
{
    Worker worker;
    std::atomic<int> after{0};
    std::atomic<bool> stepped{false};
    std::thread::id stepThread;
    worker.start(
        [&] {
            stepThread = std::this_thread::get_id();
            stepped = true;
        },
        [&] { ++after; }, std::chrono::milliseconds(5));
    std::thread::id taskThread;
    // call() returns only after the task has run, so taskThread can be read right away without a
    // lock.
    worker.call([&] { taskThread = std::this_thread::get_id(); });
    EXPECT_NE(taskThread, std::this_thread::get_id());
    // The first call may return before its hook has run. The second task cannot start until that
    // hook is done, which makes the count certain.
    worker.call([] {});
    EXPECT_GT(after.load(), 0) << "the hook ran after the first task";
    while (!stepped)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool last = false;
    worker.stop([&] { last = true; });
    EXPECT_TRUE(last);
    EXPECT_FALSE(worker.running());
    // Compared only after stop(), since every step until then writes stepThread again.
    EXPECT_EQ(stepThread, taskThread);
}

// A posted task does not hold its caller: the first one below blocks the
// worker until the caller, back from both posts, lets it go. Posted and
// waited-for tasks run in the order they were given.
TEST(Worker, PostedTasksRunInTurnWithoutHoldingTheCaller)
{
    Worker worker;
    worker.start([] {}, [] {}, std::chrono::hours(1));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::vector<std::string> order; // written on the worker thread only
    worker.post([&order, released] {
        released.wait();
        order.push_back("first");
    });
    worker.post([&order] { order.push_back("second"); });
    release.set_value();
    worker.call([&order] { order.push_back("waited for"); });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "waited for"}));
    worker.post([&order] { order.push_back("before the end"); });
    worker.stop([&order] { order.push_back("last"); });
    EXPECT_EQ(order.back(), "last");
    EXPECT_EQ(order[order.size() - 2], "before the end");
}

// Idle, the worker sleeps for its whole interval; a wake-up from another
// thread (or from the stack's own wait, through wakeFd) must step it at once,
// and a wait taken over by the stack must end when the descriptor is readable.
TEST(Worker, WakeUpStepsAtOnceWithOrWithoutTheStacksWait)
{
    for (const bool stackWait : {false, true}) {
        SCOPED_TRACE(stackWait ? "stack's wait" : "poll");
        Worker worker;
        std::mutex mutex;
        std::condition_variable changed;
        // A plain int, written on the worker's thread and read on this one, so both sides hold the
        // mutex.
        int steps = 0;
        std::atomic<int> stackWaits{0};
        worker.start(
            [&] {
                std::lock_guard lock(mutex);
                ++steps;
                changed.notify_all();
            },
            [] {}, std::chrono::hours(1));
        if (stackWait)
            worker.call([&] {
                worker.setWait([&](std::chrono::milliseconds timeout) {
                    ++stackWaits;
                    pollfd fd{worker.wakeFd(), POLLIN, 0};
                    // The interval of an hour is 3,600,000 ms, which fits the int that poll takes.
                    // A readable wakeFd ends the wait early.
                    poll(&fd, 1, int(timeout.count()));
                });
            });
        const auto stepsAfter = [&](int count) {
            std::unique_lock lock(mutex);
            // The 30 seconds are far below the hour's interval, so a step seen in time was not
            // brought by the interval. Testing the count first also covers a step that came before
            // the wait began.
            return changed.wait_for(lock, std::chrono::seconds(30), [&] { return steps >= count; });
        };
        ASSERT_TRUE(stepsAfter(1)) << "the first step comes at start";
        // The call's task is followed by a step, as is the wake-up below;
        // neither waits for the hour to pass.
        worker.call([] {});
        ASSERT_TRUE(stepsAfter(2));
        worker.wake();
        ASSERT_TRUE(stepsAfter(3));
        // Works both ways: the replacement wait must have been used when set, and the counter
        // stays at 0 otherwise.
        EXPECT_EQ(stackWaits.load() > 0, stackWait);
        // The callbacks hold references to this round's locals, so the worker is stopped before
        // they go away.
        worker.stop({});
    }
}

// While the worker steps often, the steps serve the stack: waits no longer
// than the bound given with the stack's wait poll the wake-up descriptor
// alone, and only longer ones go to the stack's wait.
TEST(Worker, ShortWaitsLeaveTheStacksWaitOut)
{
    using std::chrono::milliseconds;
    Worker worker;
    std::mutex mutex;
    std::condition_variable changed;
    int steps = 0;
    int stackWaits = 0;
    worker.start(
        [&] {
            std::lock_guard lock(mutex);
            ++steps;
            changed.notify_all();
        },
        [] {}, milliseconds(2));
    worker.call([&] {
        worker.setWait(
            [&](milliseconds timeout) {
                {
                    std::lock_guard lock(mutex);
                    ++stackWaits;
                    changed.notify_all();
                }
                pollfd fd{worker.wakeFd(), POLLIN, 0};
                poll(&fd, 1, int(timeout.count()));
            },
            milliseconds(10));
    });
    const auto until = [&](auto done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), done);
    };
    ASSERT_TRUE(until([&] { return steps >= 20; }));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(stackWaits, 0) << "a 2-ms wait went to the stack's wait";
    }
    worker.call([&] { worker.setInterval(std::chrono::hours(1)); });
    ASSERT_TRUE(until([&] { return stackWaits > 0; })) << "an hour's wait is the stack's";
    worker.stop({});
}

} // namespace
