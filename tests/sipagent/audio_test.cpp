// Reading WAV files with status codes, resampling, the audio tap, the event outbox and the worker thread.

#include "audiotap.h"
#include "outbox.h"
#include "status.h"
#include "wav.h"
#include "worker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace sipagent;

namespace {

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
    const double c = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, e = 0;
    for (int16_t v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        e += double(v) * v;
    }
    return e > 0 ? 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(x.size()) * e) : 0;
}

class Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sipagent-audio-XXXXXX").string();
        dir_ = mkdtemp(pattern.data());
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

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
    std::ofstream(file("text.wav")) << "not a wav file at all";
    EXPECT_EQ(readWav(file("text.wav"), audio), InvalidArgument);
    wavfile::Writer w;
    EXPECT_EQ(openRecording(w, file("no/such/folder/x.wav"), 8000), osError(ENOENT));
}

TEST(Resample, KeepsDurationAndTone)
{
    const auto narrow = sine(440, 8000, 8000);
    const auto wide = resample(narrow, 8000, 16000);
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
    AudioTap tap_{8000, [this](const std::string &p) { playedOut_.push_back(p); }};

    std::vector<int16_t> capture(size_t n)
    {
        std::vector<int16_t> out(n, 1);
        tap_.capture(out.data(), n);
        return out;
    }
};

TEST_F(Tap, PlaysTheFileOnceThenSilence)
{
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
    EXPECT_EQ(capture(4000), std::vector<int16_t>(4000, 0));
    ASSERT_EQ(tap_.resumePlay(), 0);
    EXPECT_EQ(capture(400), std::vector<int16_t>(400, 5000));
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
    for (size_t off = 0; off < 8000; off += 160) {
        capture(160);
        tap_.playback(heard.data() + off, 160);
    }
    int sent = 0, got = 0;
    tap_.signalLevels(sent, got);
    EXPECT_NEAR(sent, 78, 3);
    EXPECT_NEAR(got, 78, 3);
    tap_.stopFarRecord();
    tap_.stopAllRecord();

    wavfile::Audio far, all;
    ASSERT_EQ(readWav(file("far.wav"), far), 0);
    ASSERT_EQ(readWav(file("all.wav"), all), 0);
    EXPECT_EQ(far.samples.size(), 8000u);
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
    for (int i = 0; i < 100; ++i) // 2 s of sending, nothing heard (no RTP)
        capture(160);
    tap_.stopAllRecord();
    wavfile::Audio all;
    ASSERT_EQ(readWav(file("all.wav"), all), 0);
    EXPECT_EQ(all.samples.size(), 16000u);
}

TEST(Outbox, DeliversInOrderFromRingSlotsAndNothingAfterClose)
{
    struct Seen {
        std::vector<int32_t> types;
        std::vector<uintptr_t> slots;
    } seen;
    MessageSink sink{[](void *ctx, uint32_t msg, uintptr_t w, intptr_t l) {
                         auto *s = static_cast<Seen *>(ctx);
                         ASSERT_EQ(msg, uint32_t(MSG_SIP_EVENT));
                         ASSERT_EQ(l, 3);
                         s->types.push_back(reinterpret_cast<const SipEvent *>(w)->type);
                         s->slots.push_back(w);
                     },
                     &seen};
    EventOutbox outbox(&sink);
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
    worker.call([&] { taskThread = std::this_thread::get_id(); });
    EXPECT_NE(taskThread, std::this_thread::get_id());
    worker.call([] {});
    EXPECT_GT(after.load(), 0) << "the hook ran after the first task";
    while (!stepped)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bool last = false;
    worker.stop([&] { last = true; });
    EXPECT_TRUE(last);
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(stepThread, taskThread);
}

} // namespace
