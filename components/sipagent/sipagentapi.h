/*
 * sipagentapi.h - the C interface of libsipagent.so, the SIP user agent the
 * service loads by name from its program folder.
 *
 * Integers are 32-bit, texts are 8-bit in the code page (GBK unless the
 * environment variable SIPAGENT_CODEPAGE names another iconv encoding).
 * Every function returns 0 on success, else a status code (status.h beside
 * this file); nothing is thrown out of them (memory that cannot be had is
 * status 70007).
 * Events reach the host only through the MessageSink passed as `window` to
 * PjsipInit: post(context, MSG_SIP_EVENT, address of a SipEvent, 3), always
 * from the component's own thread, never from inside one of these calls.
 */
#ifndef SIPAGENT_H
#define SIPAGENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIPAGENT_API __attribute__((visibility("default")))

SIPAGENT_API int PjsipInit(intptr_t window, int localPort, int useSoundDevice, int resetMicBoost,
                           int forwardLog, int clock16k, int useIce, int useTurn, int noVad,
                           int jbInit, int jbMax, int jbMaxPre, int jbMinPre, int quality);
/* A setting for the next PjsipInit (options.h): "noRtpTimeout". */
SIPAGENT_API int PjsipSetOption(const char *name, const char *value);
SIPAGENT_API int PjsipShutdown(void);
SIPAGENT_API int PjsipRegister(const char *server, const char *user, const char *password,
                               int *accountId);
SIPAGENT_API int PjsipLogout(int accountId);
SIPAGENT_API int PjsipMakeCall(int accountId, const char *uri);
SIPAGENT_API int PjsipHangUp(int accountId, int callId, int code);
SIPAGENT_API int PjsipAnswer(int accountId, int callId, int code);
SIPAGENT_API int PjsipSendDtmf(const char *digits);
SIPAGENT_API int PjsipStartRecord(const char *wavPath);
SIPAGENT_API int PjsipStopRecord(void);
SIPAGENT_API int PjsipStartAllRecord(const char *wavPath);
SIPAGENT_API int PjsipStopAllRecord(void);
SIPAGENT_API int PjsipStartPlay(const char *wavPath);
SIPAGENT_API int PjsipStopPlay(void);
SIPAGENT_API int PjsipPausePlay(void);
SIPAGENT_API int PjsipResumePlay(void);
SIPAGENT_API int PjsipConnectMic(int on);
SIPAGENT_API int PjsipConnectSpk(int on);
SIPAGENT_API int PjsipSetMicLevel(int level);
SIPAGENT_API int PjsipSetSpkLevel(int level);
SIPAGENT_API int PjsipSetPlayLevel(int percent);
SIPAGENT_API int PjsipSetRecordLevel(int percent);
SIPAGENT_API int PjsipGetAdjustLevel(int *mic, int *spk);
SIPAGENT_API int PjsipGetSignalLevel(int *mic, int *spk);
SIPAGENT_API int PjsipPlayBusy(void);
SIPAGENT_API int PjsipStopBusy(void);
SIPAGENT_API int PjsipPlayFail(void);
SIPAGENT_API int PjsipStopFail(void);
SIPAGENT_API int PjsipPlayDigits(const char *digits, int length);
SIPAGENT_API int PjsipStopDigits(void);
SIPAGENT_API const char *SipAgentVersion(void);

#ifdef __cplusplus
}
#endif

#endif
