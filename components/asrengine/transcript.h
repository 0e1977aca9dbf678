// transcript.h - where the stand-in engines take their texts from: the audio
// being recognised is a file the caller holds open; beside it lies
// "<name>.txt" (UTF-8), one line per utterance.
#pragma once
#include <string>
#include <vector>

namespace asrengine {

// The transcript of a file this process holds open (the first one that has a
// transcript beside it); empty path when there is none.
struct Transcript {
    std::string path;
    std::vector<std::string> lines; // UTF-8
};
Transcript FindOpenTranscript();

// UTF-8 to the code page the results are asked in (GBK); unconvertible text is dropped.
std::string ToGbk(const std::string &utf8);
// And back (the code page the grammars are given in).
std::string FromGbk(const std::string &gbk);

} // namespace asrengine
