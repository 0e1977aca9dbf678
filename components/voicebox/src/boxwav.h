// boxwav.h - reading a WAV file the way the box reports it: the audio, or a text
// that says why not.
#pragma once
#include <wavfile.h>

#include <string>

namespace vbox {

bool ReadWav(const std::string &path, wavfile::Audio &out, std::string &error);

} // namespace vbox
