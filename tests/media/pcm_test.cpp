// The 58-byte header, the noise gate and the oversampling, as tables of cases.
#include "pcm.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Checks the WAV header, the noise gate, the oversampling and the sample-to-byte conversion
// against fixed expectations. Header fields are read at raw little-endian offsets, which pins the
// byte layout itself. The gate tests pass blocks through a NoiseGate in order, because its verdict
// rests on a history that carries over from block to block until a call marked as the first
// restarts it. Apply works in place, so the block is examined as well as the returned verdict.
uint32_t U32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

struct HeaderCase {
    int rate;
    uint32_t data;
    // riffSize is data plus 50, since a RIFF size leaves out the first 8 bytes of the 58-byte
    // header. The other two follow from 16-bit mono: twice the rate, and half the data bytes.
    uint32_t riffSize, bytesPerSecond, sampleCount;
};

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stay in the same
// namespace as the type.
void PrintTo(const HeaderCase &c, std::ostream *os) { *os << "R" << c.rate << " D" << c.data; }

class WavHeader : public testing::TestWithParam<HeaderCase> {};

} // namespace

TEST_P(WavHeader, SizesAndRates)
{
    const auto &c = GetParam();
    const QByteArray h = MakeWavHeader(c.rate, c.data);
    // An ASSERT, because the reads below would run past the end of a shorter header.
    ASSERT_EQ(h.size(), 58);
    EXPECT_EQ(U32At(h, 4), c.riffSize);
    EXPECT_EQ(U32At(h, 24), uint32_t(c.rate));
    EXPECT_EQ(U32At(h, 28), c.bytesPerSecond);
    EXPECT_EQ(U32At(h, 46), c.sampleCount);
    EXPECT_EQ(U32At(h, 54), c.data);
}

INSTANTIATE_TEST_SUITE_P(Cases, WavHeader,
                         testing::Values(HeaderCase{8000, 32000, 32050, 16000, 16000},
                                         HeaderCase{16000, 64000, 64050, 32000, 32000},
                                         HeaderCase{8000, 0, 50, 16000, 0},
                                         HeaderCase{8000, 3, 53, 16000, 2})); // 1.5 samples: halves to even

TEST(WavHeader, FixedFields)
{
    const QByteArray h = MakeWavHeader(8000, 10);
    EXPECT_EQ(h.mid(0, 4), "RIFF");
    EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
    // 18 and not 16, because the format chunk ends with a two-byte extension size, the zero at
    // offset 36.
    EXPECT_EQ(U32At(h, 16), 18u);
    EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 20), 1);  // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 22), 1);  // mono
    EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 32), 2);  // block align
    EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 34), 16); // bits
    EXPECT_EQ(qFromLittleEndian<quint16>(h.constData() + 36), 0);
    EXPECT_EQ(h.mid(38, 4), "fact");
    EXPECT_EQ(U32At(h, 42), 4u);
    EXPECT_EQ(h.mid(50, 4), "data");
}

namespace {

std::vector<int16_t> Block(int16_t value, int loudEvery = 0)
{
    std::vector<int16_t> block(1600, value);
    // A loudEvery of 0 switches the loop off; without that test the step would be 0 and the loop
    // would never end. With 20, 80 of the 1600 samples are loud, which is 5 %.
    for (size_t i = 0; loudEvery && i < block.size(); i += size_t(loudEvery))
        block[i] = 20000;
    return block;
}

// One run of the gate over blocks: which ones were blanked.
std::vector<bool> GateRun(NoiseGate &gate, const std::vector<std::vector<int16_t>> &blocks)
{
    std::vector<bool> silent;
    for (size_t i = 0; i < blocks.size(); ++i) {
        // A copy, since Apply may overwrite the samples and the blocks are shared constants.
        auto block = blocks[i];
        // The first block of each run restarts the history, so a gate used before starts afresh.
        silent.push_back(gate.Apply(block, i == 0));
        if (silent.back()) {
            EXPECT_EQ(block, std::vector<int16_t>(block.size(), 0));
        }
    }
    return silent;
}

struct GateCase {
    const char *name;
    std::vector<std::vector<int16_t>> blocks;
    std::vector<bool> silent;
};

void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

class Gate : public testing::TestWithParam<GateCase> {};

const std::vector<int16_t> kQuiet = Block(100);       // a = 0.003: quiet in both settings
const std::vector<int16_t> kSpeech = Block(5000);     // a = 0.15: low bin of the coarse setting
const std::vector<int16_t> kMostlyQuiet = Block(100, 20); // 95 % quiet: quiet-dominated
const std::vector<int16_t> kNinetyQuiet = Block(100, 10); // exactly 90 % quiet: not
const std::vector<int16_t> kHalfQuiet = Block(100, 2);    // 50 % loud

} // namespace

TEST_P(Gate, BlanksTheFourthQuietBlockInARow)
{
    NoiseGate gate;
    EXPECT_EQ(GateRun(gate, GetParam().blocks), GetParam().silent) << GetParam().name;
}

// A block is blanked when it and the three before it in the run are dominated by quiet. One speech
// block starts the count again: after it at index 4, blocks 5 to 7 pass and block 8 is the fourth.
// The share of quiet samples has to exceed 90 %, so exactly 90 % passes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gate,
    testing::Values(GateCase{"quiet from the start", {kQuiet, kQuiet, kQuiet, kQuiet, kQuiet}, {false, false, false, true, true}},
                    GateCase{"speech opens it at once",
                             {kQuiet, kQuiet, kQuiet, kQuiet, kSpeech, kQuiet, kQuiet, kQuiet, kQuiet},
                             {false, false, false, true, false, false, false, false, true}},
                    GateCase{"95 % quiet", {kMostlyQuiet, kMostlyQuiet, kMostlyQuiet, kMostlyQuiet}, {false, false, false, true}},
                    GateCase{"exactly 90 % quiet", {kNinetyQuiet, kNinetyQuiet, kNinetyQuiet, kNinetyQuiet}, {false, false, false, false}},
                    GateCase{"half quiet passes", {kHalfQuiet, kHalfQuiet, kHalfQuiet, kHalfQuiet}, {false, false, false, false}},
                    GateCase{"fewer than four blocks", {kQuiet, kQuiet, kQuiet}, {false, false, false}}));

TEST(Gate, FirstBlockRestartsTheHistory)
{
    NoiseGate gate;
    GateRun(gate, {kQuiet, kQuiet, kQuiet, kQuiet});
    EXPECT_EQ(gate.History().size(), 4u);
    EXPECT_EQ(gate.History().back().silent, 1);
    // Had the history been kept, these three blocks would follow four quiet ones and be blanked
    // from the first.
    EXPECT_EQ(GateRun(gate, {kQuiet, kQuiet, kQuiet}), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(gate.History().size(), 3u);
}

// The samples come in pairs on either side of a threshold: 3276 / 32768 is 0.09998 and counts as
// quiet, 3277 / 32768 is 0.10001 and counts as low. The sample -32768 has a magnitude that does
// not fit in 16 bits, so it has to be computed in a wider type.
struct BinCase {
    bool sensitive;
    int16_t sample;
    GateCounts counts; // for one sample
};

void PrintTo(const BinCase &c, std::ostream *os) { *os << (c.sensitive ? "sensitive " : "coarse ") << c.sample; }

class GateBins : public testing::TestWithParam<BinCase> {};

TEST_P(GateBins, SampleCountsInItsBin)
{
    NoiseGate gate;
    gate.SetThresholds(GateThresholdsFor(GetParam().sensitive));
    // With a block of one sample, exactly one of the four counters is 1.
    std::vector<int16_t> block{GetParam().sample};
    gate.Apply(block, true);
    const GateCounts &c = gate.History().back();
    const GateCounts &want = GetParam().counts;
    // Compares the four counters alone and leaves out the silent mark, which the table does not
    // set.
    EXPECT_EQ(std::tie(c.quiet, c.low, c.middle, c.loud), std::tie(want.quiet, want.low, want.middle, want.loud));
}

// Bin edges: a = |s| / 32768; each threshold belongs to the bin below it.
INSTANTIATE_TEST_SUITE_P(Edges, GateBins,
                         testing::Values(BinCase{false, 3276, {1, 0, 0, 0}}, BinCase{false, 3277, {0, 1, 0, 0}},
                                         BinCase{false, -9830, {0, 1, 0, 0}}, BinCase{false, 9831, {0, 0, 1, 0}},
                                         BinCase{false, 29491, {0, 0, 1, 0}}, BinCase{false, 29492, {0, 0, 0, 1}},
                                         BinCase{true, 327, {1, 0, 0, 0}}, BinCase{true, 328, {0, 1, 0, 0}},
                                         BinCase{true, 22938, {0, 0, 0, 1}}, BinCase{true, -32768, {0, 0, 0, 1}}));

TEST(Gate, LoudSamplesAreClippedToTheLoudThreshold)
{
    NoiseGate gate;
    gate.SetThresholds(GateThresholdsFor(true));
    std::vector<int16_t> block{30000, -32768, 22000, 100};
    EXPECT_FALSE(gate.Apply(block, true));
    // Samples beyond the threshold are cut to 22937 with their sign kept. Apply returned false,
    // yet the block has changed: the result tells only whether it was blanked.
    EXPECT_EQ(block, (std::vector<int16_t>{22937, -22937, 22000, 100}));
}

struct OverSampleCase {
    std::vector<int16_t> in, out;
};

void PrintTo(const OverSampleCase &c, std::ostream *os) { *os << testing::PrintToString(c.in); }

class OverSample : public testing::TestWithParam<OverSampleCase> {};

// Each sample is followed by its mean with the next one, and the last by 0, so n samples give 2n.
// Halves round to even.
TEST_P(OverSample, MeansBetweenAndZeroAtTheEnd)
{
    EXPECT_EQ(OverSample16k(GetParam().in), GetParam().out);
}

// In the last case 32767 + 32767 does not fit in 16 bits, so the sum needs a wider type. Between
// 32767 and -32768 the mean is -0.5, which rounds to 0.
INSTANTIATE_TEST_SUITE_P(Cases, OverSample,
                         testing::Values(OverSampleCase{{0, 10, 20}, {0, 5, 10, 15, 20, 0}},
                                         OverSampleCase{{}, {}}, OverSampleCase{{7}, {7, 0}},
                                         OverSampleCase{{1, 2, 5, 6}, {1, 2, 2, 4, 5, 6, 6, 0}}, // 1.5 -> 2, 3.5 -> 4, 5.5 -> 6
                                         OverSampleCase{{-1, -2}, {-1, -2, -2, 0}},                // -1.5 -> -2
                                         OverSampleCase{{32767, 32767, -32768, -32768}, {32767, 32767, 32767, 0, -32768, -32768, -32768, 0}}));

TEST(PcmBytes, RoundTripLittleEndian)
{
    const std::vector<int16_t> samples{1, -2, 32767, -32768};
    const QByteArray bytes = BytesOf(samples);
    // The length is given because the literal contains zero bytes, at the first of which the text
    // would otherwise end.
    EXPECT_EQ(bytes, QByteArray("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8));
    EXPECT_EQ(SamplesOf(bytes), samples);
}
