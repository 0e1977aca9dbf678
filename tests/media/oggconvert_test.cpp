// ConvertOggToPcm with the real ffmpeg on an Ogg file that sox makes from a tone.
#include "oggconvert.h"
#include "pcm.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The strength of frequency hz in the samples (Goertzel), relative to their energy.
double ToneShare(const std::vector<int16_t> &samples, double hz, int rate)
{
    const double w = 2 * M_PI * hz / rate;
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : samples) {
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += double(x) * x;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return energy > 0 ? 2 * power / (energy * double(samples.size())) : 0;
}

bool RunTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class OggConvert : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sox").isEmpty())
            GTEST_SKIP() << "sox is not installed (tools/install-deps.sh --test)";
        ASSERT_TRUE(dir.isValid());
        // One second of 1 kHz at 44.1 kHz stereo: the conversion must resample and mix down.
        ASSERT_TRUE(RunTool("sox", {"-n", "-r", "44100", "-c", "2", dir.filePath("call 1's tone.ogg"), "synth", "1", "sine", "1000"}));
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(OggConvert, GivesRaw8kMonoOfTheTone)
{
    if (FfmpegProgram().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh)";
    QFile stale(dir.filePath("call 1's tone.pcm"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    // Any extension: the .ogg of the same name is converted.
    const QString out = ConvertOggToPcm(dir.filePath("call 1's tone.wav"));
    EXPECT_EQ(out, dir.filePath("call 1's tone.pcm"));
    QFile pcm(out);
    ASSERT_TRUE(pcm.open(QIODevice::ReadOnly));
    const auto samples = SamplesOf(pcm.readAll());
    EXPECT_NEAR(double(samples.size()), 8000, 80); // one second at 8 kHz
    EXPECT_GT(ToneShare(samples, 1000, 8000), 0.9);
    EXPECT_LT(ToneShare(samples, 1500, 8000), 0.01);
}

TEST_F(OggConvert, WithoutFfmpegThereIsNoOutFile)
{
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toLocal8Bit()); // no ffmpeg there, nor beside the test
    const QString out = ConvertOggToPcm(dir.filePath("call 1's tone.ogg"));
    qputenv("PATH", path);
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(OggConvert, AFileFfmpegCannotReadLeavesNoOutFile)
{
    if (FfmpegProgram().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps.sh)";
    QFile broken(dir.filePath("broken.ogg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("OggS but nothing more");
    broken.close();
    EXPECT_FALSE(QFile::exists(ConvertOggToPcm(broken.fileName())));
}
