// The built library, as a host sees it: copied into a folder of its own with a
// virtualbox.ini, loaded with dlopen, driven through its C functions and its
// control socket, its events collected from a message sink.
#include "dialhost/voiceboxcodes.h"
#include "boxwav.h"

#include <dialhost/messagesink.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vbox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto kEventWait = 15s;  // generous: the machine may be loaded

// A record copied out of the sink, with its text as a string of its own, so it stays valid after
// the call that delivered it.
struct Seen {
    int channel;
    int code;
    int result;
    std::string data;
};

// The host's side of the sink: copies each record, as the service does.
class EventLog {
public:
    // Static, so that its address fits the sink's plain function pointer; the context carries the
    // log. Records can arrive while the test's own thread is waiting, so the list is changed under
    // the lock and the waiter is then woken.
    static void Post(void *context, uint32_t message, uintptr_t, intptr_t lParam)
    {
        auto *self = static_cast<EventLog *>(context);
        ASSERT_EQ(message, uint32_t(MSG_DEVICE_EVENT));
        DeviceEvent record;
        // Copies the record at once, so nothing here points into the library's memory after the
        // return.
        std::memcpy(&record, reinterpret_cast<const void *>(lParam), sizeof record);
        std::lock_guard<std::mutex> lock(self->mutex_);
        // The length is bounded by the field, so text that fills it without a closing zero is
        // still read correctly.
        self->events_.push_back({record.channel, record.code, record.result,
                                 std::string(record.data, strnlen(record.data, sizeof record.data))});
        self->changed_.notify_all();
    }

    // The next event with this code after the last one waited for.
    std::optional<Seen> waitFor(int code, std::chrono::milliseconds wait = kEventWait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Seen> found;
        changed_.wait_for(lock, wait, [&] {
            // Starts at the cursor and passes over events with other codes for good: after waiting
            // for EvFarAnswered, an EvDialDone that came before it can no longer be waited for.
            // Tests therefore wait in the order they expect.
            for (size_t i = cursor_; i < events_.size(); ++i)
                if (events_[i].code == code) {
                    found = events_[i];
                    cursor_ = i + 1;
                    return true;
                }
            return false;
        });
        // Empty after a timeout. The cursor has not moved then, so a later wait still sees the
        // events passed over here.
        return found;
    }
    // Gives all events since the start of the test, whatever the cursor says, and consumes none.
    // Tests compare it with a full list to show that nothing extra came.
    std::vector<int> codes()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<int> out;
        for (const Seen &s : events_)
            out.push_back(s.code);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> events_;
    // Index of the first event not yet passed by a wait; it only moves forward.
    size_t cursor_ = 0;
};

// Takes the pointer's type from the variable it fills. A failed ASSERT returns from Bind alone, so
// load goes on with the other names and the test is marked as failed.
template <class F>
void Bind(void *lib, const char *name, F &fn)
{
    fn = reinterpret_cast<F>(dlsym(lib, name));
    ASSERT_NE(fn, nullptr) << name;
}

// A test calls load first, then usually open; ctl and the bound functions then act on the same box
// from its two sides. Each test has its own folder, so ini, socket and recordings do not meet
// those of another.
class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vbXXXXXX";  // short: the socket path must fit sun_path
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // The device is closed before the library is unloaded, because the library answers the
        // socket on a thread of its own and that code must not be unmapped while it runs. Without
        // a loaded library there is nothing to close.
        if (lib) {
            CloseDevice(kCloseAll, 0);
            dlclose(lib);
        }
        fs::remove_all(dir);
    }

    // The line runs at a tenth of its pace: what these tests check is what the box
    // reports and in which order; the line's timings themselves are checked on a
    // clock of its own (linemodel_test). A test's own lines come after and win.
    void load(const std::string &ini)
    {
        std::ofstream(dir + "/virtualbox.ini") << "timeScale = 0.1\n" << ini;
        // A copy is a different file to dlopen, so each test gets an instance with its own state
        // and its own ini beside it.
        fs::copy_file(VBOX_LIBRARY, dir + "/libqnviccub.so");
        // RTLD_NOW resolves the library's symbols here, so an unresolved one fails the load and
        // not some later call.
        lib = dlopen((dir + "/libqnviccub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        Bind(lib, "QNV_OpenDevice", OpenDevice);
        Bind(lib, "QNV_CloseDevice", CloseDevice);
        Bind(lib, "QNV_DevInfo", DevInfo);
        Bind(lib, "QNV_Event", Event);
        Bind(lib, "QNV_SetDevCtrl", SetDevCtrl);
        Bind(lib, "QNV_GetDevCtrl", GetDevCtrl);
        Bind(lib, "QNV_SetParam", SetParam);
        Bind(lib, "QNV_General", General);
        Bind(lib, "QNV_PlayFile", PlayFile);
        Bind(lib, "QNV_RecordFile", RecordFile);
    }

    // Opens as the service does and registers the sink for a channel.
    void open(int channel = 0)
    {
        ASSERT_GT(OpenDevice(0, 0, ""), 0);
        // The library gets the sink's address as a number. The sink is a member of the fixture and
        // so is still there when TearDown closes the device.
        ASSERT_EQ(Event(channel, 30, reinterpret_cast<intptr_t>(&sink), "0", "0", 0), 1);
        SetParam(channel, ParamDialSpeed, 20);
        SetParam(channel, ParamDialSilence, 20);
    }

    // The socket exists only from a successful open to the close, and tests use that to see
    // whether a device is open.
    std::string socketPath() const { return dir + "/virtualbox.sock"; }

    // One command over a connection of its own; the answer without its newline.
    std::string ctl(const std::string &command)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            close(fd);
            return "(no connection)";
        }
        // The newline ends the command. MSG_NOSIGNAL makes a connection closed by the other side a
        // failed send instead of a signal that would end the test program.
        std::string line = command + "\n";
        EXPECT_EQ(send(fd, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
        std::string answer;
        char c;
        // Reads one byte at a time up to the newline. If the connection closes first, the answer
        // is what has come so far, perhaps nothing.
        while (read(fd, &c, 1) == 1 && c != '\n')
            answer += c;
        close(fd);
        return answer;
    }

    // Channel 0 is asked without a prefix, others as "@1 state". A missing part already fails the
    // test here, with the whole state in the message, so callers can ignore the result.
    bool stateHas(const std::string &part, int channel = 0)
    {
        std::string state = ctl(channel ? "@" + std::to_string(channel) + " state" : "state");
        EXPECT_NE(state.find(part), std::string::npos) << part << " in " << state;
        return state.find(part) != std::string::npos;
    }

    // Dials and waits until the far end answers (answerMs of the ini).
    void connectCall(const char *number = "10086")
    {
        // The wait moves the cursor past the dial's own events, so a test that wants to wait for
        // those has to dial by itself.
        ASSERT_EQ(General(0, GenDial, 0, number), 1);
        ASSERT_TRUE(events.waitFor(EvFarAnswered));
    }

    void writeTone(const std::string &path, int rate, double seconds, int amplitude = 10000)
    {
        // Writes a 440 Hz sine whose peak is the amplitude; 0.3 seconds at 8000 Hz are 2400
        // samples. The writer goes out of scope before the caller uses the file.
        wavfile::Writer wav;
        ASSERT_EQ(wav.open(path, rate), 0);
        std::vector<int16_t> samples(size_t(rate * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(amplitude * std::sin(2 * M_PI * 440 * double(i) / rate));
        wav.append(samples.data(), samples.size());
    }

    std::string dir;
    void *lib = nullptr;
    EventLog events;
    // Points to the event log, which is declared before it; both have to stay in place while a
    // device is open.
    MessageSink sink{&EventLog::Post, &events};
    // These are null until load has bound them.
    int (*OpenDevice)(int, int, const char *) = nullptr;
    int (*CloseDevice)(int, int) = nullptr;
    int (*DevInfo)(int, int) = nullptr;
    int (*Event)(int, int, intptr_t, const char *, const char *, int) = nullptr;
    int (*SetDevCtrl)(int, int, int) = nullptr;
    int (*GetDevCtrl)(int, int) = nullptr;
    int (*SetParam)(int, int, int) = nullptr;
    int (*General)(int, int, int, const char *) = nullptr;
    int (*PlayFile)(int, int, int, int, const char *) = nullptr;
    int (*RecordFile)(int, int, int, int, char *) = nullptr;
};

TEST_F(LibraryTest, OpensClosesAndOpensAgain)
{
    load("");
    // -1 means that no device is open, which is not the 0 of an open device whose box was
    // unplugged.
    EXPECT_EQ(DevInfo(0, InfoChannels), -1);  // nothing open yet
    open();
    EXPECT_EQ(DevInfo(0, InfoChannels), 1);
    EXPECT_EQ(DevInfo(0, InfoSerial), 1001);
    EXPECT_EQ(DevInfo(0, InfoCapabilities), 0);
    EXPECT_EQ(GetDevCtrl(0, CtrlMicPlugged), 1);
    EXPECT_TRUE(fs::exists(socketPath()));
    EXPECT_EQ(ctl("state").front(), '{');

    // Closing removes the socket file, and calls on the channel then fail with -1.
    EXPECT_EQ(CloseDevice(kCloseAll, 0), 1);
    EXPECT_FALSE(fs::exists(socketPath()));
    EXPECT_EQ(SetDevCtrl(0, CtrlHook, 1), -1);

    // The same loaded library is opened a second time; the lift event shows that the newly
    // registered sink is in use.
    open();
    EXPECT_EQ(ctl("lift"), "ok");
    EXPECT_TRUE(events.waitFor(EvHandsetLifted));
}

TEST_F(LibraryTest, TwoBoxesShowTheirSerialsAndEventsCarryTheChannel)
{
    load("serials = 1001, 1002\nreversePolarity = 1\n");
    open(1);
    EXPECT_EQ(DevInfo(0, InfoChannels), 2);
    // Channels count from 0, so with two boxes channel 2 is the first that does not exist.
    EXPECT_EQ(Event(2, 30, reinterpret_cast<intptr_t>(&sink), "0", "0", 0), -1);
    EXPECT_EQ(DevInfo(0, InfoSerial), 1001);
    EXPECT_EQ(DevInfo(1, InfoSerial), 1002);
    EXPECT_EQ(DevInfo(2, InfoSerial), -1);
    EXPECT_EQ(DevInfo(1, InfoCapabilities), kCapReversePolarity);
    stateHas("\"serial\":1002", 1);

    EXPECT_EQ(ctl("@1 ring 5"), "ok");
    auto ring = events.waitFor(EvRing);
    ASSERT_TRUE(ring);
    // The sink was registered for channel 1 and the command addressed to it, so the event must
    // carry 1 and not the default 0.
    EXPECT_EQ(ring->channel, 1);
}

TEST_F(LibraryTest, SharedOpensAreRefusedAsConfigured)
{
    // The second argument of OpenDevice tells a shared open, 1, from an exclusive one, 0. Three
    // shared opens are refused with 0 before the fourth succeeds.
    load("refuseSharedOpens = 3\n");
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(OpenDevice(0, 1, ""), 0) << attempt;
    EXPECT_FALSE(fs::exists(socketPath()));
    EXPECT_EQ(OpenDevice(0, 1, ""), 1);
    EXPECT_EQ(DevInfo(3, InfoChannels), 1);  // asked with the index of the open that succeeded
    // The owner may read and write the socket, and nobody else may do anything with it.
    EXPECT_EQ(fs::status(socketPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    CloseDevice(kCloseAll, 0);
    EXPECT_EQ(OpenDevice(0, 1, ""), 0);  // counted again after a close
    // Only one of the three new refusals has been used up here, so this open succeeds because it
    // is exclusive and not because the count ran out.
    EXPECT_EQ(OpenDevice(0, 0, ""), 1);  // exclusive opens are never refused
}

TEST_F(LibraryTest, NoBoxPluggedIn)
{
    load("plugged = 0\n");
    EXPECT_EQ(OpenDevice(0, 0, ""), 0);
    EXPECT_FALSE(fs::exists(socketPath()));
}

TEST_F(LibraryTest, OutgoingCallIsAnsweredAndEndsWhenTheFarEndHangsUp)
{
    // At a time scale of 0.1 the far end answers after about 30 ms.
    load("answerMs = 300\n");
    open();
    // The service's dial with a headset: hook toggled, then the dial.
    SetDevCtrl(0, CtrlHook, 1);
    SetDevCtrl(0, CtrlHook, 0);
    ASSERT_EQ(General(0, GenDial, 0, "10086"), 1);
    auto dialling = events.waitFor(EvDialling);
    ASSERT_TRUE(dialling);
    EXPECT_EQ(dialling->data, "10086");
    EXPECT_EQ(dialling->result, DialWithTone);
    ASSERT_TRUE(events.waitFor(EvDialDone));
    ASSERT_TRUE(events.waitFor(EvFarAnswered));
    // Three hook events: two from the toggle above and one from the dial, which takes the line off
    // hook itself. The whole list is compared, so an extra or misplaced event fails too.
    EXPECT_EQ(events.codes(), (std::vector<int>{EvSoftHook, EvSoftHook, EvSoftHook, EvDialling, EvDialDone, EvFarAnswered}));
    stateHas("\"dialled\":\"10086\"");
    stateHas("\"line\":\"connected\"");

    // With a count of 1 the first busy tone already reports the far end as gone.
    SetParam(0, ParamBusyCount, 1);
    EXPECT_EQ(ctl("farhangup"), "ok");
    ASSERT_TRUE(events.waitFor(EvFarHungUp));
    // The far end's hanging up leaves this side off hook; the host has to put the line down. The
    // wait finds this hook event and not an earlier one, as the cursor is already past
    // EvFarHungUp.
    SetDevCtrl(0, CtrlHook, 0);
    auto onHook = events.waitFor(EvSoftHook);
    ASSERT_TRUE(onHook);
    EXPECT_EQ(onHook->result, 0);
    stateHas("\"line\":\"idle\"");
}

TEST_F(LibraryTest, BusyFarEndGivesBusyToneAndNoAnswer)
{
    load("farEnd = busy\n");
    open();
    SetParam(0, ParamBusyCount, 2);
    ASSERT_EQ(General(0, GenDial, 0, "123"), 1);
    auto busy = events.waitFor(EvFarHungUp);
    ASSERT_TRUE(busy);
    // The event carries the number of busy tones heard, here the 2 asked for above.
    EXPECT_EQ(busy->result, 2);
    // The dial runs to its end as usual, but no EvFarAnswered appears in the list.
    EXPECT_EQ(events.codes(), (std::vector<int>{EvSoftHook, EvDialling, EvDialDone, EvFarHungUp}));
    stateHas("\"line\":\"busytone\"");
}

TEST_F(LibraryTest, RingingCallIsAnsweredByTakingTheLineOffHook)
{
    load("");
    open();
    ASSERT_EQ(ctl("ring 13800138000"), "ok");
    ASSERT_TRUE(events.waitFor(EvRing));
    auto caller = events.waitFor(EvCallerId);
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->data, "13800138000");
    // Taking the line off hook while it rings is the answer itself: the line is connected at once,
    // and there is no ringing left for stopring to end.
    SetDevCtrl(0, CtrlHook, 1);
    ASSERT_TRUE(events.waitFor(EvSoftHook));
    stateHas("\"line\":\"connected\"");
    EXPECT_EQ(ctl("stopring"), "error no incoming call is ringing");
}

TEST_F(LibraryTest, RingThatStopsIsAMissedCall)
{
    load("");
    open();
    ASSERT_EQ(ctl("ring 10010"), "ok");
    ASSERT_TRUE(events.waitFor(EvRing));
    ASSERT_EQ(ctl("stopring"), "ok");
    ASSERT_TRUE(events.waitFor(EvRingStopped));
    stateHas("\"line\":\"idle\"");
}

TEST_F(LibraryTest, DtmfDigitsReachTheHostInOrder)
{
    load("answerMs = 100\n");
    open();
    connectCall();
    ASSERT_EQ(ctl("dtmf 0*9"), "ok");
    // The three events share one code, so it is the moving cursor that makes this check their
    // order.
    for (const char *digit : {"0", "*", "9"}) {
        auto e = events.waitFor(EvDtmf);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->data, digit);
    }
}

TEST_F(LibraryTest, RecordingHoldsTheCallsAudioForItsLength)
{
    load("answerMs = 100\nfarFile = voice.wav\n");
    // The file has twice the recording's rate, so it has to be converted, and at 20 seconds it
    // cannot run out during the call.
    writeTone(dir + "/voice.wav", 16000, 20);
    open();
    connectCall();
    char path[260] = {};
    std::string file = dir + "/call.wav";
    std::strcpy(path, file.c_str());
    // The recording starts somewhere between before and started and stops between stopping and
    // after. Its length is therefore at least stopping - started and at most after - before,
    // however slow the machine is.
    auto before = std::chrono::steady_clock::now();
    int handle = RecordFile(0, RecordStart, 5, 3, path);
    auto started = std::chrono::steady_clock::now();
    ASSERT_GT(handle, 0);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(ctl("farhangup"), "ok");  // the far end's voice stops here
    std::this_thread::sleep_for(500ms);
    char back[260];
    // Returns the length of the path and writes the path into the buffer, whose size is the fourth
    // argument.
    EXPECT_EQ(RecordFile(0, RecordPath, handle, 260, back), int(file.size()));
    EXPECT_EQ(std::string(back), file);
    auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(RecordFile(0, RecordStop, handle, 0, nullptr), 1);
    auto after = std::chrono::steady_clock::now();

    // The header, byte by byte: 16-bit mono PCM at 8000 Hz.
    std::ifstream in(file, std::ios::binary);
    unsigned char h[44];
    ASSERT_TRUE(in.read(reinterpret_cast<char *>(h), 44));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(h), 4), "RIFF");
    EXPECT_EQ(h[20] | h[21] << 8, 1);      // PCM
    EXPECT_EQ(h[22] | h[23] << 8, 1);      // mono
    EXPECT_EQ(h[24] | h[25] << 8, 8000);   // rate
    EXPECT_EQ(h[34] | h[35] << 8, 16);     // bits
    // The top byte is widened before the shift, since shifting it as an int could reach the sign
    // bit.
    uint32_t dataBytes = h[40] | h[41] << 8 | h[42] << 16 | uint32_t(h[43]) << 24;
    // The size in the header must match what is in the file, so stopping has to leave a finished
    // header behind.
    EXPECT_EQ(dataBytes + 44, fs::file_size(file));

    wavfile::Audio audio;
    std::string error;
    ASSERT_TRUE(ReadWav(file, audio, error)) << error;
    auto ms = [](auto d) { return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    // The extra millisecond here and below allows for lengths cut down to whole milliseconds.
    EXPECT_GE(audio.durationMs() + 1, ms(stopping - started));
    EXPECT_LE(audio.durationMs(), ms(after - before) + 1);

    // The far end's voice while the call ran, silence after it hung up.
    auto loudest = [&](uint64_t fromMs, uint64_t toMs) {
        int peak = 0;
        // At 8000 Hz a millisecond is 8 samples, so 400 ms end at sample 3200. The second
        // condition stops at the end of a shorter recording.
        for (uint64_t i = fromMs * 8; i < toMs * 8 && i < audio.samples.size(); ++i)
            peak = std::max(peak, std::abs(int(audio.samples[i])));
        return peak;
    };
    // The first 400 ms lie before the hang-up at about 500 ms, and the last 300 ms well after it.
    // The tone's peak is 10000, so 5000 tells the voice from silence with room to spare.
    EXPECT_GT(loudest(0, 400), 5000);
    EXPECT_EQ(loudest(audio.durationMs() - 300, audio.durationMs()), 0);
    stateHas("\"recording\":[]");
}

TEST_F(LibraryTest, RecordingHearsAFilePlayedIntoTheLineAtItsVolume)
{
    load("");
    open();
    std::string prompt = dir + "/prompt.wav";
    writeTone(prompt, 8000, 30);
    char path[260] = {};
    std::string file = dir + "/rec.wav";
    std::strcpy(path, file.c_str());
    // The recording starts before the file, and the file is far longer than the 300 ms recorded,
    // so the tone lasts to the end of the recording.
    int rec = RecordFile(0, RecordStart, 5, 3, path);
    int play = PlayFile(0, PlayStart, 0, 0, prompt.c_str());
    ASSERT_GT(rec, 0);
    ASSERT_GT(play, 0);
    PlayFile(0, PlayVolume, play, 50, "0");
    std::this_thread::sleep_for(300ms);
    RecordFile(0, RecordStop, rec, 0, nullptr);

    wavfile::Audio audio;
    std::string error;
    ASSERT_TRUE(ReadWav(file, audio, error)) << error;
    int peak = 0;
    // Only the second half is measured: the volume is set after the file has started, so the first
    // samples may still be at full level. At volume 50 a peak of 10000 becomes 5000.
    for (size_t i = audio.samples.size() / 2; i < audio.samples.size(); ++i)
        peak = std::max(peak, std::abs(int(audio.samples[i])));
    EXPECT_GT(peak, 4000);
    EXPECT_LE(peak, 5000);
}

TEST_F(LibraryTest, RecordingThatCannotBeCreatedIsRefused)
{
    load("");
    open();
    char path[260] = "/no/such/folder/x.wav";
    EXPECT_EQ(RecordFile(0, RecordStart, 5, 3, path), 0);
    // A refused start returns 0, and 0 is no valid handle, so a stop with it is refused as well.
    EXPECT_EQ(RecordFile(0, RecordStop, 0, 0, nullptr), 0);
}

TEST_F(LibraryTest, PlaybackEndsAfterTheFilesDurationWithoutPauses)
{
    load("");
    open();
    std::string file = dir + "/prompt.wav";
    writeTone(file, 8000, 0.3);
    EXPECT_EQ(PlayFile(0, PlayStart, 0, 0, (dir + "/missing.wav").c_str()), 0);

    // The box's clock counts whole milliseconds: its start is this one at the earliest.
    const auto start = std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::now());
    int handle = PlayFile(0, PlayStart, 0, 0, file.c_str());
    ASSERT_GT(handle, 0);
    EXPECT_EQ(PlayFile(0, PlayVolume, handle, 40, "0"), 1);
    EXPECT_EQ(PlayFile(0, PlayPause, handle, 0, ""), 1);
    stateHas("\"paused\":true,\"volume\":40");
    std::this_thread::sleep_for(400ms);  // longer than the file: a paused file does not end
    // A wait of 0 ms only looks at the events that have already come.
    EXPECT_FALSE(events.waitFor(EvPlayEnd, 0ms));
    EXPECT_EQ(PlayFile(0, PlayResume, handle, 0, ""), 1);
    auto end = events.waitFor(EvPlayEnd);
    ASSERT_TRUE(end);
    // At least 400 ms paused and 300 ms of sound make 700 ms. The line's time scale does not
    // shorten playback, or the end would come too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 700ms);
    EXPECT_EQ(end->result, handle);
    EXPECT_EQ(end->data, file);
    stateHas("\"playing\":[]");

    // A stopped file reports no end.
    handle = PlayFile(0, PlayStart, 0, 0, file.c_str());
    EXPECT_EQ(PlayFile(0, PlayStop, handle, 0, ""), 1);
    // After the first stop the handle is no longer known, so the second returns 0.
    EXPECT_EQ(PlayFile(0, PlayStop, handle, 0, ""), 0);
    EXPECT_FALSE(events.waitFor(EvPlayEnd, 600ms));  // twice the file's length
}

TEST_F(LibraryTest, BadCommandsAreAnsweredWithErrorsAndHarmNothing)
{
    load("");
    open();
    EXPECT_EQ(ctl("frobnicate"), "error unknown command 'frobnicate'");
    EXPECT_EQ(ctl("answer"), "error no dialled call waits for an answer");
    // The overlong line gets its error answer, and the next command, on a new connection, is
    // served as usual.
    EXPECT_EQ(ctl(std::string(5000, 'x')), "error line too long");
    EXPECT_EQ(ctl("lift"), "ok");
    ASSERT_TRUE(events.waitFor(EvHandsetLifted));
    stateHas("\"handset\":\"up\"");
    EXPECT_EQ(DevInfo(0, InfoSerial), 1001);
}

TEST_F(LibraryTest, UnpluggedBoxReportsUsbLossUntilOpenedAgain)
{
    load("");
    open();
    EXPECT_EQ(ctl("unplug"), "ok");
    ASSERT_TRUE(events.waitFor(EvUsbLost));
    // The device is still open, so the answer is 0 channels and not -1.
    EXPECT_EQ(DevInfo(0, InfoChannels), 0);
    EXPECT_EQ(ctl("ring 1"), "error the box is unplugged");
    CloseDevice(kCloseAll, 0);
    // No command plugs the box in again; closing and opening is enough to bring it back.
    open();
    EXPECT_EQ(DevInfo(0, InfoChannels), 1);
}

TEST_F(LibraryTest, LineStateCheckAndDialWithoutDialTone)
{
    load("dialTone = 0\n");
    open();
    ASSERT_EQ(General(0, GenLineCheck, 3000, "0"), 1);
    auto state = events.waitFor(EvLineState);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->result, LineIdleNoTone);
    // The dial goes ahead without a dial tone; the difference shows only in the result of the
    // dialling event.
    ASSERT_EQ(General(0, GenDial, 0, "1"), 1);
    auto dial = events.waitFor(EvDialling);
    ASSERT_TRUE(dial);
    EXPECT_EQ(dial->result, DialNoTone);
}

TEST_F(LibraryTest, HeadsetMicrophoneIsPulledAndPluggedBack)
{
    load("headset = 0\n");
    open();
    EXPECT_EQ(GetDevCtrl(0, CtrlMicPlugged), 0);
    EXPECT_EQ(ctl("mic in"), "ok");
    ASSERT_TRUE(events.waitFor(EvMicIn));
    // Read after the event has come, so the control must already show the new state when the host
    // hears of it.
    EXPECT_EQ(GetDevCtrl(0, CtrlMicPlugged), 1);
    EXPECT_EQ(ctl("mic out"), "ok");
    ASSERT_TRUE(events.waitFor(EvMicOut));
}

// vboxctl, run as a person runs it.
int RunTool(const std::string &command, std::string &output)
{
    // popen runs the command through the shell, so redirections and pipes in it work. Only
    // standard output is collected.
    FILE *p = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    output.clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = pclose(p);
    // -1 stands for a tool that did not exit by itself, as when a signal ended it, and so cannot
    // be mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LibraryTest, VboxctlSendsCommandsAndReportsTheAnswers)
{
    load("");
    std::string output;
    std::string ctlTool = std::string(VBOXCTL) + " -s " + socketPath();
    // The tool exits with 2 when it cannot reach the box, 1 when the answer is an error and 0 when
    // all went well. Before open there is no socket to reach.
    EXPECT_EQ(RunTool(ctlTool + " state 2>/dev/null", output), 2);  // no device open
    open();
    EXPECT_EQ(RunTool(ctlTool + " state", output), 0);
    // rfind with position 0 matches only at the start of the text, so this checks the prefix.
    EXPECT_EQ(output.rfind("{\"channel\":0,", 0), 0u) << output;
    EXPECT_EQ(RunTool(ctlTool + " answer", output), 1);
    EXPECT_EQ(output, "error no dialled call waits for an answer\n");
    // Without a command argument the tool reads commands from its input, one a line, and prints an
    // answer for each.
    EXPECT_EQ(RunTool("printf 'lift\\nhangup\\n' | " + ctlTool, output), 0);
    EXPECT_EQ(output, "ok\nok\n");
    ASSERT_TRUE(events.waitFor(EvHandsetDown));
}

} // namespace
