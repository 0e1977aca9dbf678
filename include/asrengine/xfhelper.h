/*
 * xfhelper.h - the small wrapper over libmsc.so (libxfhelper.so) that hands
 * session ids, results and grammar ids back in the caller's buffers.
 */
#ifndef XFHELPER_H
#define XFHELPER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Begins a session; its id is written to sessionId (50 bytes). Returns errorCode. */
int XFSessionBegin(const char *grammarList, const char *params, int *errorCode, char *sessionId);
/* Fetches a ready result into result (100 bytes, empty when none). Returns errorCode. */
int XFGetResult(const char *sessionId, int *rsltStatus, int waitTime, int *errorCode, char *result);
/* Builds a BNF grammar into buildPath; the id is written to grammarId (32 bytes).
 * The lengths are those of the texts as two-byte characters. 0 on success. */
int BuildGrammer(const char *grammar, int grammarLength, const char *buildPath, int buildPathLength, char *grammarId,
                 int reserved);

#ifdef __cplusplus
}
#endif

#endif
