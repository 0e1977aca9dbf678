// pcm.h - small utilities for 16-bit signed little-endian mono PCM: the 58-byte
// WAV header of the diagnostic files, the noise gate that blanks quiet stretches
// before they reach a recogniser, and the 8 kHz to 16 kHz oversampling.
#pragma once
#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

// The 58-byte header (format chunk of 18 bytes and a fact chunk) in front of
// dataBytes of 16-bit mono audio at rate samples a second.
QByteArray MakeWavHeader(int rate, uint32_t dataBytes);
constexpr int kWavHeaderSize = 58;

// Fractions of full scale that split samples into the quiet, low, middle and loud bins.
struct GateThresholds {
    double low, mid, high;
};
// The sensitive thresholds while the announcement grammar is built or the softphone
// line is on; the coarse ones otherwise.
GateThresholds GateThresholdsFor(bool sensitive);

// One block's sample counts per bin and whether the block was blanked.
struct GateCounts {
    int32_t quiet = 0, low = 0, middle = 0, loud = 0, silent = 0;
};

class NoiseGate {
public:
    void SetThresholds(GateThresholds t) { thresholds_ = t; }

    // Processes one block in place and returns whether it is silent (blanked). The
    // first block restarts the history and passes. A later block is blanked when it
    // and the three before it each have more than 90 % of their samples in the quiet
    // bin. Loud samples of a passed block are clipped to the loud threshold.
    bool Apply(std::span<int16_t> block, bool firstBlock);

    const std::vector<GateCounts> &History() const { return history_; }
    // Whether the last block had more than 90 % of its samples in the quiet bin.
    bool LastQuietDominated() const;

private:
    GateThresholds thresholds_ = GateThresholdsFor(false);
    std::vector<GateCounts> history_;
};

// Doubles the rate: each sample is followed by the mean of it and the next one
// (halves rounded to even); the last sample is followed by 0.
std::vector<int16_t> OverSample16k(std::span<const int16_t> samples);

// Little-endian bytes <-> samples.
std::vector<int16_t> SamplesOf(const QByteArray &bytes);
QByteArray BytesOf(std::span<const int16_t> samples);
