// noline.h - the line while no device is active: nothing to dial or hang up. The
// agent's levels are kept in the line's store, as the softphone keeps them.
#pragma once
#include "line.h"

class NoLine : public Line {
public:
    explicit NoLine(CallControlState &state) : state(state) {}

    LineBackend Backend() const override { return NoBackend; }
    QString Trying() const override { return {}; }
    QString Found() const override { return {}; }
    bool Open(bool) override { return false; }
    void Close() override {}
    bool CheckMicIn() override { return false; }
    LineResult Dial(const QString &) override { return LineResult::NotSupported(); }
    LineResult SendDtmf(const QString &) override { return LineResult::NotSupported(); }
    void ConnectMic(bool) override {}
    void RouteAudio(AudioRoute, bool) override {}
    int SpeakerVolume() override { return state.spkLevel; }
    LineResult SetSpeakerVolume(int level) override
    {
        state.spkLevel = level;
        return LineResult::Success();
    }
    int MicVolume() override { return state.micLevel; }
    LineResult SetMicVolume(int level) override
    {
        state.micLevel = level;
        return LineResult::Success();
    }

private:
    CallControlState &state;
};
