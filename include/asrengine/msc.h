/*
 * msc.h - the speech recogniser's core interface (libmsc.so).
 *
 * Log in once per process, then run one recognition session per utterance:
 * begin it, write audio in blocks, read results, end it. Texts are in the
 * system code page. Every function returns 0 on success or an error number.
 */
#ifndef MSC_H
#define MSC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Audio status of a write. */
enum {
    MSP_AUDIO_SAMPLE_FIRST = 1,
    MSP_AUDIO_SAMPLE_CONTINUE = 2,
    MSP_AUDIO_SAMPLE_LAST = 4,
};

/* End-point status reported by a write. */
enum {
    MSP_EP_LOOKING_FOR_SPEECH = 0,
    MSP_EP_IN_SPEECH = 1,
    MSP_EP_AFTER_SPEECH = 3,
};

/* Recognition status. */
enum {
    MSP_REC_STATUS_SUCCESS = 0,    /* a result is ready */
    MSP_REC_STATUS_NO_MATCH = 1,
    MSP_REC_STATUS_INCOMPLETE = 2, /* no result yet */
    MSP_REC_STATUS_COMPLETE = 5,   /* recognition is complete */
};

/* Error numbers. */
enum {
    MSP_SUCCESS = 0,
    MSP_ERROR_INVALID_PARA = 10106,
    MSP_ERROR_INVALID_HANDLE = 10108,     /* the session id is no longer valid */
    MSP_ERROR_NOT_INIT = 10111,
    MSP_ERROR_NO_LICENSE = 10212,         /* the login must be renewed */
    MSP_ERROR_GRAMMAR = 23300,           /* no such grammar, or a grammar text without name or phrases */
    MSP_ERROR_GRAMMAR_BUILD = 23301,     /* the grammar's reference audio could not be made */
};

/* params: "appid = ..., work_dir = ..." */
int MSPLogin(const char *usr, const char *pwd, const char *params);
int MSPLogout(void);

/* Returns the session id (valid until QISRSessionEnd), NULL on failure with errorCode set. */
const char *QISRSessionBegin(const char *grammarList, const char *params, int *errorCode);
int QISRAudioWrite(const char *sessionID, const void *waveData, unsigned int waveLen, int audioStatus, int *epStatus,
                   int *recogStatus);
/* Returns the next result text or NULL when none is ready. */
const char *QISRGetResult(const char *sessionID, int *rsltStatus, int waitTime, int *errorCode);
int QISRSessionEnd(const char *sessionID, const char *hints);

/* Builds a grammar for local recognition into the folder params names (relative to
 * the work folder); the grammar id is returned in grammarId (size bytes). The
 * phrases are spoken into reference audio there, which takes a moment each. */
int QISRBuildGrammar(const char *grammarType, const char *grammarContent, unsigned int grammarLength, const char *params,
                     char *grammarId, unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
