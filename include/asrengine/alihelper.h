/*
 * alihelper.h - the cloud recogniser helper (libalihelper.so for version 1.0,
 * libalihelper20.so for version 2.0; the same functions in both). Results go
 * to the receiver window named at login as window messages.
 */
#ifndef ALIHELPER_H
#define ALIHELPER_H

#ifdef __cplusplus
extern "C" {
#endif

/* init: "waitFinish|minWaitMs|receiverWindow|logFile|record16k". 0 or 3 on success. */
int AliyunLogin(const char *accessKeyId, const char *accessKeySecret, const char *init);
int AliyunLogout(void);
/* config: "minWaitMs|configFile" or "configFile". The id goes to sessionId (20 bytes).
 * Returns 0 when the id was written; errorCode tells why not. */
int ASRSessionBegin(const char *config, int *errorCode, char *sessionId);
/* errorText: 512 bytes, the helper's description of a failure. 0 on success. */
int ASRAudioWrite(const char *sessionId, const void *waveData, unsigned int waveLen, int audioStatus, int *epStatus,
                  int *recogStatus, char *errorText);
int ASRSessionEnd(const char *sessionId, const char *hints);

#ifdef __cplusplus
}
#endif

#endif
