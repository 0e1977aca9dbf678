// The cloud recogniser helper (versions 1.0 and 2.0 from this one source). The
// stand-in runs the same streaming sessions; results would go to the receiver
// window named at login, and with none named they are dropped.
#include "alihelper.h"

#include "engine.h"
#include "faults.h"

#include <atomic>
#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifndef ALIHELPER_VERSION
#define ALIHELPER_VERSION 1
#endif

using namespace asrengine;

namespace {
std::atomic<bool> loggedIn{false};
SessionTable sessions;

// The fault setting names the version: "ASRSessionBegin=..." for both, or
// "ASRSessionBegin@1=..." for one of them.
int Fault(const char *function)
{
    const std::string versioned = std::string(function) + "@" + std::to_string(ALIHELPER_VERSION);
    if (int fault = FaultFor(versioned.c_str()))
        return fault;
    return FaultFor(function);
}
} // namespace

EXPORT int AliyunLogin(const char *accessKeyId, const char *accessKeySecret, const char *)
{
    if (int fault = Fault("AliyunLogin"))
        return fault;
    if (!accessKeyId || !*accessKeyId || !accessKeySecret || !*accessKeySecret)
        return 40000001; // no credentials
    ResetUtterances();
    loggedIn = true;
    return 0;
}

EXPORT int AliyunLogout(void)
{
    if (int fault = Fault("AliyunLogout"))
        return fault;
    loggedIn = false;
    return 0;
}

EXPORT int ASRSessionBegin(const char *, int *errorCode, char *sessionId)
{
    int error = Fault("ASRSessionBegin");
    if (!error && !loggedIn)
        error = 40000002;
    if (errorCode)
        *errorCode = error;
    if (error)
        return -1;
    const std::string id = sessions.Add(std::make_unique<DictationSession>(NextUtterance()), 19);
    if (sessionId) {
        memset(sessionId, 0, 20);
        strncpy(sessionId, id.c_str(), 19);
    }
    return 0;
}

EXPORT int ASRAudioWrite(const char *sessionId, const void *waveData, unsigned int waveLen, int audioStatus,
                         int *epStatus, int *recogStatus, char *errorText)
{
    std::string why;
    int error = Fault("ASRAudioWrite");
    if (error)
        why = "requested failure";
    std::lock_guard<std::mutex> hold(sessions.Lock());
    Session *session = error ? nullptr : sessions.Find(sessionId ? sessionId : "");
    if (!error && !session) {
        error = 40000003;
        why = "no such session";
    }
    if (errorText) {
        memset(errorText, 0, 512);
        strncpy(errorText, why.c_str(), 511);
    }
    if (error)
        return error;
    int ep = 0, rec = 0;
    session->Write(static_cast<const int16_t *>(waveData), waveData ? waveLen / 2 : 0, audioStatus, ep, rec);
    for (int status = rec; status == 0;)
        session->Fetch(status); // no receiver window: the results go nowhere
    if (epStatus)
        *epStatus = ep;
    if (recogStatus)
        *recogStatus = rec;
    return 0;
}

EXPORT int ASRSessionEnd(const char *sessionId, const char *)
{
    if (int fault = Fault("ASRSessionEnd"))
        return fault;
    return sessions.Remove(sessionId ? sessionId : "") ? 0 : 40000003;
}
