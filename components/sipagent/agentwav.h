/*
 * agentwav.h - WAV files as the component uses them: a prompt read as mono 16-bit
 * and brought to the call clock, and a recording whose header is brought up
 * to date five times a second; failures as status codes.
 */
#ifndef SIPAGENT_WAV_H
#define SIPAGENT_WAV_H

#include <wavfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sipagent {

// 0 when read, else a status code (NotFound, NotSupported, InvalidArgument).
int readWav(const std::string &path, wavfile::Audio &out);

// 0 when the recording file is created, else a status code (an existing
// file is never written over: OsErrorBase + EEXIST).
int openRecording(wavfile::Writer &writer, const std::string &path, int rate);

// Changes the rate of mono audio (linear interpolation, averaged when lowering).
std::vector<int16_t> resample(const std::vector<int16_t> &in, int fromRate, int toRate);

} // namespace sipagent

#endif
