// endpointer.h - where an utterance's speech begins and ends in a stream of
// audio, as the grammar sessions find it: 20 ms frames judged on their energy
// (60 ms smoothing) against a noise floor, and steady tones (ring-back, busy
// tone, beeps, DTMF) and digital silence never taken for speech, so that a tone
// before an announcement is not part of it.
//
// The floor is the quietest stretch of the last few seconds, tones, digital
// silence and dither (anything below kQuietestDb) left out alike, so no decision
// hangs on the last bit of a sample.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace asrengine {

class EndPointer {
public:
    EndPointer(int rate, int eosMs);

    // The audio from the start of the stream, grown by a write; looks at every
    // frame not judged yet.
    void Track(const std::vector<int16_t> &audio);

    bool InSpeech() const { return speech_; }
    bool AfterSpeech() const { return afterSpeech_; }
    // The sample where the speech began (its first frame); 0 before.
    size_t SpeechStart() const { return start_; }
    // Per frame judged: whether it belongs to a steady tone of 200 ms or more
    // (a steady vowel is shorter; frames of a shorter one are not speech either).
    std::vector<bool> ToneFrames() const;
    size_t FrameSamples() const { return frame_; }

private:
    bool SteadyTone(const int16_t *samples);

    int rate_, eosFrames_;
    size_t frame_, tracked_ = 0;
    std::deque<double> recent_;  // mean powers of the last frames
    std::deque<float> history_;  // smoothed levels of the last frames that were not tones
    std::vector<bool> tone_;
    int toneBin_ = -1, toneBin2_ = -1; // the strongest bins of the previous frame when tone-like
    float peakDb_ = 0; // the loudest smoothed level of the speech so far
    int speechRun_ = 0, quietRun_ = 0, speechFrames_ = 0;
    size_t start_ = 0;
    bool speech_ = false, afterSpeech_ = false;
};

// Whether a frame's band energy is almost all in one or two narrow peaks (a
// tone or a pair of them); the peaks' bins, strongest first, when it is.
bool ToneLike(const int16_t *samples, size_t count, int rate, int &bin1, int &bin2);

} // namespace asrengine
