// The wrapper over the recogniser core that fills the caller's buffers.
#include "xfhelper.h"

#include "msc.h"

#include <cstring>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Zeroes the whole buffer and copies at most size - 1 characters, so the text is terminated even
// when cut. A null text leaves an empty string.
void Fill(char *buffer, size_t size, const char *text)
{
    if (!buffer)
        return;
    memset(buffer, 0, size);
    if (text)
        strncpy(buffer, text, size - 1);
}
} // namespace

EXPORT int XFSessionBegin(const char *grammarList, const char *params, int *errorCode, char *sessionId)
{
    int error = 0;
    // All 50 bytes are written, whatever the id's length, so the caller's buffer must be that
    // large. On an error the id is empty.
    Fill(sessionId, 50, QISRSessionBegin(grammarList, params, &error));
    if (errorCode)
        *errorCode = error;
    return error;
}

EXPORT int XFGetResult(const char *sessionId, int *rsltStatus, int waitTime, int *errorCode, char *result)
{
    int error = 0;
    Fill(result, 100, QISRGetResult(sessionId, rsltStatus, waitTime, &error));
    if (errorCode)
        *errorCode = error;
    return error;
}

EXPORT int BuildGrammer(const char *grammar, int, const char *buildPath, int, char *grammarId, int)
{
    // Room for 32 characters and a terminator.
    char id[33] = {};
    const int result = QISRBuildGrammar("bnf", grammar, grammar ? unsigned(strlen(grammar)) : 0, buildPath, id, sizeof id);
    // Copied without the terminator: a name of 4 characters leaves the other 28 blanks as they
    // were.
    if (result == 0 && grammarId)
        memcpy(grammarId, id, strlen(id)); // the caller's buffer holds 32 blanks
    return result;
}
