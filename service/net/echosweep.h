// echosweep.h - the bookkeeping of a round of ICMP echoes sent all at once: who
// is still outstanding, who answered in which order, and when the round ends.
// No I/O and no clock of its own, so the rules are tested with made-up times.
#pragma once
#include <cstdint>
#include <vector>

class EchoSweep {
public:
    // perHostMs: how long each request waits for its answer; limitMs: the whole
    // round ends this long after start whatever is outstanding.
    EchoSweep(int targets, int perHostMs, int limitMs, int64_t startMs);

    void Sent(int target, int64_t nowMs);
    // An answer from target; duplicates and answers after the request's time-out
    // are ignored. True when it counts.
    bool Answered(int target, int64_t nowMs);

    // True once every request is answered or timed out, or the limit is reached.
    bool Done(int64_t nowMs) const;
    // Milliseconds until the round must be looked at again (0 when done).
    int WaitMs(int64_t nowMs) const;

    // The targets that answered, in the order of their answers.
    const std::vector<int> &Found() const { return found_; }

private:
    enum class State : uint8_t { Unsent, Waiting, Answered };
    bool Expired(int target, int64_t nowMs) const;
    int perHostMs_;
    int64_t endMs_;
    std::vector<State> state_;
    std::vector<int64_t> sentAt_;
    std::vector<int> found_;
};
