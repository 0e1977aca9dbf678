/*
 * Paces one line of text into partial results by the audio written. Write classifies each block
 * and has Release move characters from characters_ to ready_; Fetch hands out ready_ piece by
 * piece. SessionTable locks inside Add and Remove but not in Find, so a caller holds Lock() across
 * Find and its use of the pointer, and must not call Add or Remove meanwhile.
 */
#include "engine.h"

#include "transcript.h"

#include <cmath>

namespace asrengine {

namespace {
constexpr size_t kCharactersPerPartial = 2;

std::vector<std::string> SplitUtf8(const std::string &text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE4 >> 4 is 14, so that character takes 3 bytes. A
        // sequence cut off at the end of the text is shortened by substr.
        const size_t size = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        out.push_back(text.substr(i, size));
        i += size;
    }
    return out;
}

std::mutex utteranceMutex;
std::map<std::string, size_t> utterances; // transcript path -> lines used
} // namespace

bool IsSpeech(const int16_t *samples, size_t count)
{
    if (count == 0)
        return false;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    // 330 / 32768 is about 0.01, which is -40 dB of full scale.
    return std::sqrt(sum / double(count)) > 330; // about -40 dBFS
}

DictationSession::DictationSession(const std::string &utf8Text) : characters_(SplitUtf8(utf8Text)) {}

void DictationSession::Release(size_t characters)
{
    std::string piece;
    while (characters-- && !characters_.empty()) {
        piece += characters_.front();
        characters_.erase(characters_.begin());
    }
    if (!piece.empty())
        ready_.push_back(piece);
}

void DictationSession::Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec)
{
    if (audioStatus == 4) {
        last_ = true;
        Release(characters_.size());
    } else if (IsSpeech(samples, count)) {
        // The first speech block only sets speech_. Five characters then leave as 2, 2 and 1 over
        // the next three speech blocks.
        if (speech_)
            Release(kCharactersPerPartial);
        speech_ = true;
        afterSpeech_ = false;
    } else if (speech_) {
        afterSpeech_ = true;
    }
    ep = afterSpeech_ ? 3 : speech_ ? 1 : 0;
    // Waiting text outranks completion, so 5 appears only once ready_ is empty.
    rec = !ready_.empty() ? 0 : last_ ? 5 : 2;
}

std::string DictationSession::Fetch(int &status)
{
    std::string piece;
    if (!ready_.empty()) {
        piece = ready_.front();
        ready_.pop_front();
    }
    // Status describes what is left after this pop, so the final piece arrives together with 5.
    status = last_ && ready_.empty() ? 5 : !ready_.empty() ? 0 : 2;
    return ToGbk(piece);
}

std::string SessionTable::Add(std::unique_ptr<Session> session, size_t maxIdLength)
{
    std::lock_guard<std::mutex> hold(mutex_);
    std::string id = "sid" + std::to_string(next_++);
    if (id.size() > maxIdLength)
        id = id.substr(id.size() - maxIdLength);
    sessions_[id] = std::move(session);
    return id;
}

Session *SessionTable::Find(const std::string &id)
{
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second.get();
}

bool SessionTable::Remove(const std::string &id)
{
    std::lock_guard<std::mutex> hold(mutex_);
    return sessions_.erase(id) > 0;
}

std::string NextUtterance()
{
    const Transcript transcript = FindOpenTranscript();
    if (transcript.path.empty())
        return {};
    std::lock_guard<std::mutex> hold(utteranceMutex);
    const size_t line = utterances[transcript.path]++;
    return line < transcript.lines.size() ? transcript.lines[line] : std::string();
}

void ResetUtterances()
{
    std::lock_guard<std::mutex> hold(utteranceMutex);
    utterances.clear();
}

} // namespace asrengine
