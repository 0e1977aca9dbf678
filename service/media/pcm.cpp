/*
 * Builds WAV headers, gates quiet audio, doubles the sample rate and converts between bytes and
 * samples. The gate is the only part with state: each Apply adds the block's counts to a history
 * that the decision on later blocks reads, so blocks must come in order, the first one marked as
 * such.
 */
#include "pcm.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <cstdlib>

namespace {

void Put32(char *at, uint32_t value) { qToLittleEndian<quint32>(value, at); }
void Put16(char *at, uint16_t value) { qToLittleEndian<quint16>(value, at); }

bool QuietDominated(const GateCounts &c)
{
    // Summing as double avoids integer overflow; an empty block has total 0 and does not count as
    // quiet.
    const double total = double(c.quiet) + c.low + c.middle + c.loud;
    return total > 0 && c.quiet / total > 0.9;
}

} // namespace

QByteArray MakeWavHeader(int rate, uint32_t dataBytes)
{
    QByteArray h(kWavHeaderSize, '\0');
    char *p = h.data();
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 58 - 8 = 50 header bytes plus the data.
    Put32(p + 4, dataBytes + 50);
    memcpy(p + 8, "WAVEfmt ", 8);
    Put32(p + 16, 18);
    Put16(p + 20, 1);
    Put16(p + 22, 1);
    Put32(p + 24, uint32_t(rate));
    Put32(p + 28, uint32_t(rate) * 2);
    Put16(p + 32, 2);
    Put16(p + 34, 16);
    Put16(p + 36, 0);
    memcpy(p + 38, "fact", 4);
    Put32(p + 42, 4);
    // The fact chunk holds the sample count, two bytes each: 320 data bytes give 160.
    Put32(p + 46, uint32_t(std::nearbyint(dataBytes / 2.0)));
    memcpy(p + 50, "data", 4);
    Put32(p + 54, dataBytes);
    return h;
}

GateThresholds GateThresholdsFor(bool sensitive)
{
    return sensitive ? GateThresholds{0.01, 0.05, 0.7} : GateThresholds{0.1, 0.3, 0.9};
}

bool NoiseGate::Apply(std::span<int16_t> block, bool firstBlock)
{
    GateCounts counts;
    // For the coarse threshold, 0.9 * 32767 rounds to 29490, so louder samples become 29490 or
    // -29490.
    const auto ceiling = int16_t(std::lround(thresholds_.high * 32767));
    for (int16_t &sample : block) {
        const double a = std::abs(int(sample)) / 32768.0;
        if (a <= thresholds_.low) {
            ++counts.quiet;
        } else if (a <= thresholds_.mid) {
            ++counts.low;
        } else if (a <= thresholds_.high) {
            ++counts.middle;
        } else {
            ++counts.loud;
            sample = sample < 0 ? int16_t(-ceiling) : ceiling;
        }
    }
    if (firstBlock)
        history_.clear();
    // The counts are taken before any blanking, so a blanked block still counts with its original
    // level and a quiet stretch stays blanked.
    history_.push_back(counts);
    // Three earlier blocks are needed, so the fourth block of a stream is the first that can be
    // blanked.
    if (firstBlock || history_.size() < 4)
        return false;
    for (auto it = history_.end() - 4; it != history_.end(); ++it) {
        if (!QuietDominated(*it))
            return false;
    }
    history_.back().silent = 1;
    std::fill(block.begin(), block.end(), int16_t(0));
    return true;
}

bool NoiseGate::LastQuietDominated() const
{
    return !history_.empty() && QuietDominated(history_.back());
}

std::vector<int16_t> OverSample16k(std::span<const int16_t> samples)
{
    std::vector<int16_t> out(samples.size() * 2, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = samples[i];
        // Adding as int avoids 16-bit overflow. Samples 1 and 2 give 1.5, stored as 2; 2 and 3
        // give 2.5, also stored as 2.
        if (i + 1 < samples.size())
            out[2 * i + 1] = int16_t(std::nearbyint((int(samples[i]) + int(samples[i + 1])) / 2.0));
    }
    return out;
}

std::vector<int16_t> SamplesOf(const QByteArray &bytes)
{
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(size_t(bytes.size()) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    return samples;
}

QByteArray BytesOf(std::span<const int16_t> samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), '\0');
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    return bytes;
}
