// The grammar sessions' end-pointer on real sounds: Mandarin speech from
// espeak-ng and telephone tones from sox, at the sessions' 16 kHz.
#include "endpointer.h"
#include "pcm.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

constexpr int kRate = 16000;
using Samples = std::vector<int16_t>;

QByteArray Output(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

const QStringList kRaw = {"-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-"};

Samples Speech(const QString &text, const QString &voice, const QTemporaryDir &dir)
{
    const QString wav = dir.filePath("spoken.wav");
    Output("espeak-ng", {"-v", voice, "-w", wav, text});
    return SamplesOf(Output("sox", QStringList{wav} + kRaw));
}

// The sum of the sines, seconds long, each at amplitude.
Samples Tone(const QStringList &hz, double seconds, double amplitude)
{
    QStringList args = QStringList{"-n"} + kRaw + QStringList{"synth", QString::number(seconds)};
    for (const QString &f : hz)
        args << "sine" << f;
    args << "remix" << "-" << "vol" << QString::number(amplitude);
    return SamplesOf(Output("sox", args));
}

Samples Quiet(double seconds) { return Samples(size_t(seconds * kRate)); }

Samples Scaled(Samples s, double gain)
{
    for (int16_t &x : s)
        x = int16_t(std::clamp(std::lround(x * gain), -32768L, 32767L));
    return s;
}

Samples Joined(std::initializer_list<Samples> pieces)
{
    Samples out;
    for (const Samples &p : pieces)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Adds the other recording (looped) into s.
Samples Mixed(Samples s, const Samples &other)
{
    for (size_t i = 0; i < s.size() && !other.empty(); ++i)
        s[i] = int16_t(std::clamp(s[i] + other[i % other.size()], -32768, 32767));
    return s;
}

struct Pointed {
    bool began = false, ended = false;
    double startSeconds = -1; // where the speech began
    double endSeconds = -1;   // the audio written when the speech had ended
};

// Writes the audio in 200 ms pieces, as the sessions receive it.
Pointed Point(const Samples &audio)
{
    asrengine::EndPointer pointer(kRate, 300);
    Samples written;
    Pointed out;
    for (size_t at = 0; at < audio.size(); at += 3200) {
        written.insert(written.end(), audio.begin() + long(at), audio.begin() + long(std::min(audio.size(), at + 3200)));
        pointer.Track(written);
        if (pointer.AfterSpeech() && out.endSeconds < 0)
            out.endSeconds = double(written.size()) / kRate;
    }
    out.began = pointer.InSpeech();
    out.ended = pointer.AfterSpeech();
    out.startSeconds = out.began ? double(pointer.SpeechStart()) / kRate : -1;
    return out;
}

class EndPointing : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"espeak-ng", "sox"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (tools/install-deps.sh --test)";
        busy = Speech("您拨打的电话正在通话中", "cmn+f3", dir);
        ASSERT_FALSE(busy.empty());
    }
    QTemporaryDir dir;
    Samples busy;
};

} // namespace

// Ring-back, busy tone, beeps and DTMF are never speech, loud as they are; the
// speech after them begins where it begins.
TEST_F(EndPointing, TonesAreNotSpeech)
{
    const Samples ringBack = Tone({"450"}, 1, 0.3), beep = Tone({"950"}, 0.4, 0.3);
    const Samples dtmf = Joined({Tone({"697", "1209"}, 0.12, 0.3), Quiet(0.08), Tone({"941", "1336"}, 0.12, 0.3), Quiet(0.08)});
    const struct {
        const char *name;
        Samples audio;
        double speechFrom; // seconds; below 0 when there is no speech
    } cases[] = {
        {"ring-back, digital silence, speech", Joined({ringBack, Quiet(2), busy, Quiet(1)}), 3},
        {"a beep 150 ms before speech", Joined({Quiet(0.5), beep, Quiet(0.15), busy, Quiet(1)}), 1.05},
        {"ring-back and busy tone alone", Joined({ringBack, Quiet(1), ringBack, Tone({"450"}, 0.35, 0.3), Quiet(0.35),
                                                  Tone({"450"}, 0.35, 0.3), Quiet(1)}),
         -1},
        {"DTMF alone", Joined({dtmf, dtmf, dtmf, Quiet(1)}), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Pointed p = Point(c.audio);
        EXPECT_EQ(p.began, c.speechFrom >= 0);
        if (c.speechFrom >= 0) {
            // after the tone, within the first syllable
            EXPECT_GT(p.startSeconds, c.speechFrom - 0.1);
            EXPECT_LT(p.startSeconds, c.speechFrom + 0.4);
            EXPECT_TRUE(p.ended);
        }
    }
}

// A recording digitally silent around its speech and the same with one LSB of
// dither are pointed alike; talk in the background, far quieter, does not hold
// the utterance open.
TEST_F(EndPointing, TheLastBitAndBackgroundTalkDecideNothing)
{
    const Samples silent = Joined({Quiet(1), busy, Quiet(1.5)});
    Samples dithered = silent;
    for (size_t i = 0; i < dithered.size(); ++i)
        dithered[i] = int16_t(dithered[i] + int((uint32_t(i) * 2654435761u) >> 31)); // 0 or 1
    const Pointed a = Point(silent), b = Point(dithered);
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(a.startSeconds, b.startSeconds);
    EXPECT_EQ(a.endSeconds, b.endSeconds);

    const Samples talk = Scaled(Speech("今天的会议改到下午了我们晚上去吃火锅吧", "cmn+m3", dir), 0.15);
    const Pointed withTalk = Point(Joined({Quiet(1), busy, Mixed(Quiet(3), talk)}));
    EXPECT_TRUE(withTalk.ended);
    EXPECT_LT(withTalk.endSeconds, 1 + double(busy.size()) / kRate + 1.2);
}
