#include "agentwav.h"

#include "status.h"

#include <algorithm>
#include <cmath>

namespace sipagent {

int readWav(const std::string &path, wavfile::Audio &out)
{
    switch (wavfile::read(path, out)) {
    case wavfile::Error::None: return Ok;
    case wavfile::Error::CannotOpen: return NotFound;
    case wavfile::Error::Unsupported: return NotSupported;
    case wavfile::Error::NotWav:
    case wavfile::Error::NoAudio: break;
    }
    return InvalidArgument;
}

int openRecording(wavfile::Writer &writer, const std::string &path, int rate)
{
    // The media thread hands over 20-ms blocks: they go to the file 200 ms at a
    // time with the header, so a service that is killed leaves a file at most
    // that short of the call.
    constexpr int kHeaderEveryMs = 200;
    const int err = writer.open(path, rate, kHeaderEveryMs, wavfile::Writer::Saving::Gathered);
    return err ? osError(err) : Ok;
}

std::vector<int16_t> resample(const std::vector<int16_t> &in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty())
        return in;
    const size_t outCount = size_t((uint64_t(in.size()) * toRate) / fromRate);
    std::vector<int16_t> out(outCount);
    const double step = double(fromRate) / toRate;
    for (size_t i = 0; i < outCount; ++i) {
        const double pos = i * step;
        if (step > 1.0) {
            // Lowering the rate: average the input samples this output covers.
            const size_t first = size_t(pos);
            const size_t last = std::min(in.size(), size_t(pos + step));
            long sum = 0;
            for (size_t k = first; k < last; ++k) sum += in[k];
            out[i] = int16_t(last > first ? sum / long(last - first) : in[first]);
        } else {
            const size_t k = size_t(pos);
            const double frac = pos - double(k);
            const int a = in[k];
            const int b = k + 1 < in.size() ? in[k + 1] : a;
            out[i] = int16_t(std::lround(a + (b - a) * frac));
        }
    }
    return out;
}

} // namespace sipagent
