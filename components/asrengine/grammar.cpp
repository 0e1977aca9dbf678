/*
 * Turns a BNF grammar into spoken reference recordings and loads them for comparison with what a
 * caller says. BuildGrammar writes the grammar text and one recording per phrase and voice into a
 * folder, then calls LoadGrammar, which works from those files alone. Each phrase is known by its
 * position in the parsed text, so both steps must parse the same text with GrammarPhrases. Loaded
 * grammars are shared through one in-memory cache; AsHeardWith derives from them the features for
 * a given noise.
 */
#include "grammar.h"

#include "msc.h"
#include "transcript.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace asrengine {

// A voice's position here is part of the WAV file names, so a new order makes recordings already
// in a folder stand for other voices, and a longer list makes ReadGrammar refuse such a folder
// until it is built again.
const std::vector<std::string> kReferenceVoices = {"cmn", "cmn+f1", "cmn+f4", "cmn+benjamin", "cmn+quincy", "cmn+Denis"};
// Applied when recordings are read, not when they are spoken, so a change here needs no new WAV
// files.
const std::vector<double> kReferenceWarps = {0.82, 0.91, 1.0, 1.1, 1.2};

namespace {

// Held by LoadGrammar through the whole read, so two threads never read the same grammar side by
// side. It is not recursive: BuildGrammar must release it before calling LoadGrammar.
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<const Grammar>> cache; // folder/name -> grammar

std::string Trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A file that cannot be opened gives an empty string, which the parsers then reject as having no
// name, no phrases or no RIFF header.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReferencePath(const std::string &folder, const std::string &name, size_t phrase, size_t voice)
{
    return folder + "/" + name + "-" + std::to_string(phrase) + "-" + std::to_string(voice) + ".wav";
}

// Runs the text-to-speech program on a text file (no shell: the phrase never
// reaches a command line); true when it wrote the WAV file.
bool Speak(const std::string &voice, const std::string &textPath, const std::string &wavPath)
{
    std::vector<std::string> args = {"espeak-ng", "-v", voice, "-w", wavPath, "-f", textPath};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
    // list has to end with a null.
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again; the wait also reaps the
    // child.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A phrase spoken with a voice, kept in the folder DIALHOST_ASR_REFERENCE_CACHE
// names (for tests, whose every process builds the grammar anew; espeak-ng gives
// the same file for the same text and voice): VOICE-KEY.wav and VOICE-KEY.txt with
// the text, KEY a hash of it. Each file is written under a name of its own and
// renamed into place, so processes sharing the folder never read half a file.
class ReferenceCache {
public:
    ReferenceCache(const std::string &voice, const std::string &text) : text_(text)
    {
        const char *folder = getenv("DIALHOST_ASR_REFERENCE_CACHE");
        if (!folder || !*folder)
            return;
        uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        char key[17];
        snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(hash));
        // Without the setting stem_ stays empty, which turns Fetch and Keep into no-ops.
        stem_ = std::string(folder) + "/" + voice + "-" + key;
    }

    // Copies the kept recording to wavPath; false when there is none for this text.
    bool Fetch(const std::string &wavPath) const
    {
        std::error_code error;
        // Comparing the whole text keeps two phrases with the same hash from sharing a recording.
        return !stem_.empty() && ReadAll(stem_ + ".txt") == text_
               && std::filesystem::copy_file(stem_ + ".wav", wavPath, std::filesystem::copy_options::overwrite_existing, error);
    }

    void Keep(const std::string &wavPath) const
    {
        if (stem_.empty())
            return;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(stem_).parent_path(), error);
        const std::string own = "." + std::to_string(getpid());
        // The recording goes into place before its text, because Fetch takes the text as the sign
        // that an entry is there. A failure is not reported: the phrase is just spoken again next
        // time.
        if (std::filesystem::copy_file(wavPath, stem_ + own + ".wav", std::filesystem::copy_options::overwrite_existing, error))
            std::filesystem::rename(stem_ + own + ".wav", stem_ + ".wav", error);
        if (!error && (std::ofstream(stem_ + own + ".txt", std::ios::binary) << text_))
            std::filesystem::rename(stem_ + own + ".txt", stem_ + ".txt", error);
    }

private:
    std::string text_, stem_;
};

// 16-bit mono PCM of a WAV file; false when it is not one.
bool ReadWav(const std::string &path, std::vector<int16_t> &samples, int &rate)
{
    const std::string bytes = ReadAll(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t length = 0;
        memcpy(&length, bytes.data() + at + 4, 4);
        // A length reaching past the end of the file is cut to the bytes that are there.
        const size_t body = at + 8, available = std::min<size_t>(length, bytes.size() - body);
        if (bytes.compare(at, 4, "fmt ") == 0 && available >= 16) {
            uint16_t kind = 0, channels = 0, bits = 0;
            memcpy(&kind, bytes.data() + body, 2);
            memcpy(&channels, bytes.data() + body + 2, 2);
            memcpy(&rate, bytes.data() + body + 4, 4);
            memcpy(&bits, bytes.data() + body + 14, 2);
            format = kind == 1 && channels == 1 && bits == 16 && rate > 0;
        } else if (bytes.compare(at, 4, "data") == 0 && format) {
            samples.resize(available / 2);
            memcpy(samples.data(), bytes.data() + body, samples.size() * 2);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 6.
        at = body + length + (length & 1);
    }
    return false;
}

std::shared_ptr<const Grammar> ReadGrammar(const std::string &folder, const std::string &name)
{
    const std::string bnf = ReadAll(folder + "/" + name + ".bnf");
    const std::vector<GrammarPhrase> phrases = GrammarPhrases(bnf);
    if (GrammarName(bnf) != name || phrases.empty())
        return nullptr;
    auto grammar = std::make_shared<Grammar>();
    grammar->name = name;
    for (size_t p = 0; p < phrases.size(); ++p) {
        for (size_t v = 0; v < kReferenceVoices.size(); ++v) {
            std::vector<int16_t> samples;
            int rate = 0;
            // One missing or unreadable recording fails the whole grammar.
            if (!ReadWav(ReferencePath(folder, name, p, v), samples, rate))
                return nullptr;
            for (Analysis &analysis : Analyse(samples.data(), samples.size(), rate, kReferenceWarps)) {
                Grammar::Clean clean{std::move(analysis)};
                const Span span = SpeechSpan(clean.analysis.energyDb);
                clean.speechPower = SpeechPower(clean.analysis, span, NoiseOf(clean.analysis, span));
                clean.speechFrames = span.last - span.first;
                if (span.first == span.last || clean.speechPower <= 0)
                    return nullptr;
                // references and clean grow together, as AsHeardWith pairs them by index. The
                // features stay empty until the noise is known.
                grammar->references.push_back({phrases[p].text, phrases[p].rule, {}});
                grammar->clean.push_back(std::move(clean));
            }
        }
    }
    return grammar;
}

} // namespace

std::vector<Reference> Grammar::AsHeardWith(const MelFrame &noise, double speechPower) const
{
    std::vector<Reference> heard = references;
    for (size_t i = 0; i < heard.size(); ++i) {
        const Analysis analysis = WithNoise(clean[i].analysis, clean[i].speechPower, speechPower, noise);
        // With 40 clean speech frames, 20 must still stand out; at 19 the features stay empty.
        const Span span = SpeechSpan(analysis.energyDb);
        // A reference drowned by the noise, only its loudest moment standing out,
        // would be near a moment of anything: it is not compared.
        if (2 * (span.last - span.first) >= clean[i].speechFrames)
            heard[i].features = FeaturesOf(analysis, span.first, span.last);
    }
    return heard;
}

std::string GrammarName(const std::string &bnf)
{
    const auto start = bnf.find("!grammar ");
    const auto end = bnf.find(';', start);
    if (start == std::string::npos || end == std::string::npos)
        return {};
    // 9 is the length of "!grammar ": in "!grammar menu;" the semicolon is at 13, leaving 4
    // characters, "menu".
    return Trim(bnf.substr(start + 9, end - start - 9));
}

std::vector<GrammarPhrase> GrammarPhrases(const std::string &bnf)
{
    std::vector<GrammarPhrase> phrases;
    std::stringstream lines(bnf);
    for (std::string line; std::getline(lines, line);) {
        line = Trim(line);
        const auto colon = line.find(">:");
        // A rule must stand on one line, from its "<" to its ";"; other lines are passed over.
        if (line.empty() || line[0] != '<' || colon == std::string::npos || line.back() != ';')
            continue;
        const std::string rule = line.substr(1, colon - 1);
        // In "<cmd>:yes|no;" colon is 4 and the size 13, so the body is the 6 characters from 6
        // on, "yes|no".
        const std::string body = line.substr(colon + 2, line.size() - colon - 3);
        if (body.find('<') != std::string::npos)
            continue; // a rule of rules
        std::stringstream alternatives(body);
        for (std::string phrase; std::getline(alternatives, phrase, '|');) {
            // Blank alternatives are dropped here, so they take no phrase number.
            if (!Trim(phrase).empty())
                phrases.push_back({rule, Trim(phrase)});
        }
    }
    return phrases;
}

int BuildGrammar(const std::string &folder, const std::string &bnf)
{
    const std::string name = GrammarName(bnf);
    const std::vector<GrammarPhrase> phrases = GrammarPhrases(bnf);
    // The name becomes part of file paths, where a slash would lead to another folder.
    if (name.empty() || name.find('/') != std::string::npos || phrases.empty())
        return MSP_ERROR_GRAMMAR;
    {
        std::lock_guard<std::mutex> hold(cacheMutex);
        // Otherwise the LoadGrammar call at the end would return the grammar from before this
        // build. Holders of the old one keep it through their shared_ptr.
        cache.erase(folder + "/" + name);
    }
    if (!(std::ofstream(folder + "/" + name + ".bnf", std::ios::binary) << bnf))
        return MSP_ERROR_GRAMMAR_BUILD;
    for (size_t p = 0; p < phrases.size(); ++p) {
        const std::string textPath = folder + "/" + name + "-" + std::to_string(p) + ".txt";
        // The temporary stream is closed at the end of the condition, so the text is on file
        // before espeak-ng reads it.
        if (!(std::ofstream(textPath, std::ios::binary) << FromGbk(phrases[p].text)))
            return MSP_ERROR_GRAMMAR_BUILD;
        for (size_t v = 0; v < kReferenceVoices.size(); ++v) {
            const std::string wavPath = ReferencePath(folder, name, p, v);
            const ReferenceCache kept(kReferenceVoices[v], FromGbk(phrases[p].text));
            if (kept.Fetch(wavPath))
                continue;
            if (!Speak(kReferenceVoices[v], textPath, wavPath))
                return MSP_ERROR_GRAMMAR_BUILD;
            kept.Keep(wavPath);
        }
    }
    // Reading everything back shows that each recording can be used, and leaves the grammar in the
    // cache.
    return LoadGrammar(folder, name) ? MSP_SUCCESS : MSP_ERROR_GRAMMAR_BUILD;
}

std::shared_ptr<const Grammar> LoadGrammar(const std::string &folder, const std::string &name)
{
    std::lock_guard<std::mutex> hold(cacheMutex);
    // A failed read leaves a null entry, so the next call tries the files again.
    auto &kept = cache[folder + "/" + name];
    if (!kept)
        kept = ReadGrammar(folder, name);
    return kept;
}

} // namespace asrengine
