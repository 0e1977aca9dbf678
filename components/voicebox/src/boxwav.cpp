/*
 * Calls wavfile::read and turns each failure into a text naming the path; `error` is left
 * untouched on success, so callers go by the returned bool.
 */
#include "boxwav.h"

namespace vbox {

bool ReadWav(const std::string &path, wavfile::Audio &out, std::string &error)
{
    switch (wavfile::read(path, out)) {
    case wavfile::Error::None: return true;
    case wavfile::Error::CannotOpen: error = "cannot open " + path; break;
    case wavfile::Error::NotWav: error = path + " is not a WAV file"; break;
    case wavfile::Error::NoAudio: error = path + " has no format or no data chunk"; break;
    case wavfile::Error::Unsupported: error = path + " is not 8- or 16-bit PCM, A-law or mu-law"; break;
    }
    return false;
}

} // namespace vbox
