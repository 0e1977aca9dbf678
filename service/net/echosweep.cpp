#include "echosweep.h"

#include <algorithm>

EchoSweep::EchoSweep(int targets, int perHostMs, int limitMs, int64_t startMs)
    : perHostMs_(perHostMs), endMs_(startMs + limitMs), state_(size_t(targets), State::Unsent),
      sentAt_(size_t(targets), 0)
{
}

void EchoSweep::Sent(int target, int64_t nowMs)
{
    state_[size_t(target)] = State::Waiting;
    sentAt_[size_t(target)] = nowMs;
}

bool EchoSweep::Expired(int target, int64_t nowMs) const
{
    return nowMs - sentAt_[size_t(target)] > perHostMs_;
}

bool EchoSweep::Answered(int target, int64_t nowMs)
{
    if (target < 0 || size_t(target) >= state_.size() || state_[size_t(target)] != State::Waiting
        || Expired(target, nowMs) || nowMs > endMs_)
        return false;
    state_[size_t(target)] = State::Answered;
    found_.push_back(target);
    return true;
}

bool EchoSweep::Done(int64_t nowMs) const
{
    return WaitMs(nowMs) == 0;
}

int EchoSweep::WaitMs(int64_t nowMs) const
{
    if (nowMs >= endMs_)
        return 0;
    int64_t next = -1;
    for (size_t i = 0; i < state_.size(); ++i) {
        if (state_[i] == State::Waiting && !Expired(int(i), nowMs))
            next = std::max(next, sentAt_[i] + perHostMs_ + 1);
    }
    if (next < 0)
        return 0;
    return int(std::min(next, endMs_) - nowMs);
}
