// engine.h - the stand-in recognisers' sessions, one per utterance, and the table
// that keeps them by id. The dictation session tells speech from silence by the
// energy of each write; while speech flows it releases its text a little at a
// time (partial results), and after the last block the rest, then "complete".
// The text is the utterance's line of the transcript (transcript.h), empty when
// there is none. The grammar session is in grammarsession.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace asrengine {

class Session {
public:
    virtual ~Session() = default;
    // One write: audioStatus 1 first, 2 further, 4 last (no audio needed).
    // ep: 0 looking for speech, 1 in speech, 3 after speech; rec: 0 a result is
    // ready, 2 none yet, 5 complete.
    virtual void Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec) = 0;
    // The next piece of text (may be empty) in the code page results are handed
    // out in (GBK); status as rec above.
    virtual std::string Fetch(int &status) = 0;
};

class DictationSession : public Session {
public:
    explicit DictationSession(const std::string &utf8Text);

    void Write(const int16_t *samples, size_t count, int audioStatus, int &ep, int &rec) override;
    std::string Fetch(int &status) override;

private:
    void Release(size_t characters);
    std::vector<std::string> characters_; // UTF-8 characters not released yet
    std::deque<std::string> ready_;
    bool speech_ = false, afterSpeech_ = false, last_ = false;
};

// Whether a block holds speech: its RMS above about -40 dBFS.
bool IsSpeech(const int16_t *samples, size_t count);

// Sessions by id, shared by the exported functions (which may be called from any thread).
class SessionTable {
public:
    std::string Add(std::unique_ptr<Session> session, size_t maxIdLength);
    Session *Find(const std::string &id);
    bool Remove(const std::string &id);
    std::mutex &Lock() { return mutex_; }

private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Session>> sessions_;
    unsigned next_ = 1;
};

// The next utterance's line of the transcript of the open audio file; each call
// moves to the next line. ResetUtterances starts every transcript again.
std::string NextUtterance();
void ResetUtterances();

} // namespace asrengine
