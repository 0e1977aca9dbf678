// The recogniser core: login, dictation sessions (sub = iat) and local grammar
// sessions (engine_type = local), grammar builds (grammar.h).
#include "msc.h"

#include "engine.h"
#include "faults.h"
#include "grammar.h"
#include "grammarsession.h"
#include "transcript.h"

#include <atomic>
#include <dlfcn.h>
#include <cstring>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>

#define EXPORT extern "C" __attribute__((visibility("default")))

using namespace asrengine;

namespace {
// Set by MSPLogin, cleared by MSPLogout and read by QISRSessionBegin, possibly on different
// threads.
std::atomic<bool> loggedIn{false};
SessionTable sessions;
// Holds the text QISRGetResult returns a pointer to, which stays valid until the same thread asks
// for a result again.
thread_local std::string lastResult;

// Relative paths are relative to the engine's work folder: "msc" beside this library.
std::string WorkFolder(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    // dladdr names the binary that holds this function. With the library at /opt/x/lib.so, "grm"
    // becomes /opt/x/msc/grm; without a slash in the name, npos + 1 wraps to 0 and the path is
    // relative to the current folder.
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&WorkFolder), &info);
    std::string self = info.dli_fname ? info.dli_fname : "./";
    return self.substr(0, self.rfind('/') + 1) + "msc/" + path;
}

void MakePath(const std::string &folder)
{
    // Creates each parent in turn: /a/b/c makes /a, then /a/b, then the whole. The search starts
    // at 1 to skip the root, and the results are ignored because existing folders fail too.
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0755);
    mkdir(folder.c_str(), 0755);
}

bool Has(const char *params, const char *text)
{
    return params && strstr(params, text);
}

// The value of "key = value" in a parameter text (pairs separated by commas).
std::string Parameter(const char *params, const std::string &key)
{
    // The first pair with the key wins, and a missing key looks the same as an empty value. "sub =
    // iat, vad_eos=500" gives "500" for vad_eos.
    std::stringstream pairs(params ? params : "");
    for (std::string pair; std::getline(pairs, pair, ',');) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos)
            continue;
        const auto trim = [](std::string text) {
            // For a text of blanks both searches return npos: the first erase empties it and npos
            // + 1 wraps to 0 in the second.
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            return text;
        };
        if (trim(pair.substr(0, eq)) == key)
            return trim(pair.substr(eq + 1));
    }
    return {};
}

// A local session over the grammar its parameters name, or the error that stops it.
std::unique_ptr<Session> GrammarSessionFor(const char *params, int &error)
{
    const std::string name = Parameter(params, "local_grammar");
    std::shared_ptr<const Grammar> grammar;
    // A name with a slash does not reach LoadGrammar and ends like an unknown grammar, with
    // MSP_ERROR_GRAMMAR.
    if (!name.empty() && name.find('/') == std::string::npos)
        grammar = LoadGrammar(WorkFolder(Parameter(params, "grm_build_path")), name);
    if (!grammar) {
        error = MSP_ERROR_GRAMMAR;
        return nullptr;
    }
    // A missing rate gives 0, which GrammarSession replaces with 16000. A missing vad_eos gives
    // 300 ms, which is 15 of its 20 ms frames.
    const int rate = atoi(Parameter(params, "sample_rate").c_str());
    const std::string eos = Parameter(params, "vad_eos");
    return std::make_unique<GrammarSession>(grammar, rate, eos.empty() ? 300 : atoi(eos.c_str()));
}
} // namespace

EXPORT int MSPLogin(const char *, const char *, const char *params)
{
    if (int fault = FaultFor("MSPLogin"))
        return fault;
    // The text "appid" has to occur somewhere in params; its value is not looked at.
    if (!Has(params, "appid"))
        return MSP_ERROR_INVALID_PARA;
    ResetUtterances();
    loggedIn = true;
    return MSP_SUCCESS;
}

EXPORT int MSPLogout(void)
{
    if (int fault = FaultFor("MSPLogout"))
        return fault;
    // The exchange tests and clears in one step, so of two logouts at the same time one gets
    // MSP_ERROR_NOT_INIT.
    if (!loggedIn.exchange(false))
        return MSP_ERROR_NOT_INIT;
    return MSP_SUCCESS;
}

EXPORT const char *QISRSessionBegin(const char *, const char *params, int *errorCode)
{
    int error = FaultFor("QISRSessionBegin");
    if (!error && !loggedIn)
        error = MSP_ERROR_NOT_INIT;
    std::unique_ptr<Session> session;
    if (!error) {
        // A local session needs a grammar that was built.
        if (Parameter(params, "engine_type") == "local")
            session = GrammarSessionFor(params, error);
        else
            session = std::make_unique<DictationSession>(NextUtterance());
    }
    // Written on success too, as 0, so the caller need not clear it first.
    if (errorCode)
        *errorCode = error;
    if (error)
        return nullptr;
    // One id per thread: the returned pointer is good until that thread begins its next session,
    // so callers copy it.
    static thread_local std::string id;
    id = sessions.Add(std::move(session), 49);
    return id.c_str();
}

EXPORT int QISRAudioWrite(const char *sessionID, const void *waveData, unsigned int waveLen, int audioStatus,
                          int *epStatus, int *recogStatus)
{
    if (int fault = FaultFor("QISRAudioWrite"))
        return fault;
    // Held from Find to the end of Write, because the pointer belongs to the table. The last block
    // of a grammar session is matched inside Write, so other sessions' writes and results wait
    // that long.
    std::lock_guard<std::mutex> hold(sessions.Lock());
    Session *session = sessions.Find(sessionID ? sessionID : "");
    if (!session)
        return MSP_ERROR_INVALID_HANDLE;
    int ep = 0, rec = 0;
    // waveLen counts bytes and Write takes 16-bit samples: 640 bytes are 320 samples. Null data
    // counts as none, so a closing call may carry just its status.
    session->Write(static_cast<const int16_t *>(waveData), waveData ? waveLen / 2 : 0, audioStatus, ep, rec);
    if (epStatus)
        *epStatus = ep;
    if (recogStatus)
        *recogStatus = rec;
    return MSP_SUCCESS;
}

EXPORT const char *QISRGetResult(const char *sessionID, int *rsltStatus, int, int *errorCode)
{
    int error = FaultFor("QISRGetResult");
    std::lock_guard<std::mutex> hold(sessions.Lock());
    Session *session = error ? nullptr : sessions.Find(sessionID ? sessionID : "");
    if (!error && !session)
        error = MSP_ERROR_INVALID_HANDLE;
    if (errorCode)
        *errorCode = error;
    if (error)
        return nullptr;
    int status = 0;
    lastResult = session->Fetch(status);
    if (rsltStatus)
        *rsltStatus = status;
    // No text is not an error: the caller gets null with error code 0 and has to look at
    // rsltStatus.
    return lastResult.empty() ? nullptr : lastResult.c_str();
}

EXPORT int QISRSessionEnd(const char *sessionID, const char *)
{
    if (int fault = FaultFor("QISRSessionEnd"))
        return fault;
    return sessions.Remove(sessionID ? sessionID : "") ? MSP_SUCCESS : MSP_ERROR_INVALID_HANDLE;
}

EXPORT int QISRBuildGrammar(const char *, const char *grammarContent, unsigned int grammarLength, const char *params,
                            char *grammarId, unsigned int size)
{
    if (int fault = FaultFor("QISRBuildGrammar"))
        return fault;
    // The id buffer needs room for at least one character and the terminator.
    if (!grammarContent || !grammarId || size < 2)
        return MSP_ERROR_INVALID_PARA;
    // The grammar and its references are kept in the build folder under its name.
    const std::string grammar(grammarContent, grammarLength);
    const std::string folder = WorkFolder(params ? params : ".");
    // The folder has to exist before BuildGrammar is given it.
    MakePath(folder);
    if (int error = BuildGrammar(folder, grammar))
        return error;
    const std::string name = GrammarName(grammar);
    strncpy(grammarId, name.c_str(), size - 1);
    // strncpy writes no terminator when the name fills the buffer.
    grammarId[size - 1] = '\0';
    return MSP_SUCCESS;
}
