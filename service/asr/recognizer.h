// recognizer.h - the recognition session with its engine adapters: online
// dictation and the offline announcement grammar (Xf*), the second cloud
// recogniser in versions 1.0 and 2.0 (Ali*). The caller's loop:
// InitAsrEngines, OpenRecordHandle, PrepareLocalGrammar for the local engines,
// then ReadAsrBlock / FeedAsrEngine until the end, CloseRecordHandle,
// CloseAsrEngines.
#pragma once
#include "engines.h"
#include "session.h"

#include <QString>

struct AsrConfig {
    QString xfyunAppId;          // empty: xfyunDefaultAppId
    QString xfyunDefaultAppId;   // a setting, empty unless configured
    QString aliyunKeyID, aliyunKeySecret;          // empty ID: the version 1.0 default pair
    QString aliDefaultKeyID, aliDefaultKeySecret;  // version 1.0 default pair (settings)
    QString ali20KeyID, ali20KeySecret;            // version 2.0 pair, always used with 2.0 (settings)
    bool ali20 = false;
    bool aliyunAutoSession = false;
    bool aliWaitFinish = false;
    bool useSystemLocalASR = false;
    int instanceIndex = 0;
    QString saveBase;            // --savepath=, with a trailing "/", empty when none
    // The local grammar profile: noise gate, silence skipping, end of speech.
    bool localRemoveNoise = false, localSilenceSkip = false;
    int localEosTimeoutMs = 0;
};

class Recognizer {
public:
    AsrSession session;
    AsrConfig config;

    ~Recognizer();

    void InitAsrEngines();
    void CloseAsrEngines();
    // Engine type -1 or -2; for -2 the local profile, oversampling and the grammar.
    void PrepareLocalGrammar();
    // 0 nothing yet, 1 text holds a finished utterance's result, -1 error or end.
    int FeedAsrEngine(const AsrBlock &block, QString &text);

    // The announcement grammar, built once per process (later calls return true,
    // whether the first build worked or not).
    bool BuildAnnouncementGrammar();
    const QString &GrammarId() const { return grammarId_; }

    int XfLogin();
    void XfLogout();
    void XfEndSession();
    int XfFeed(const AsrBlock &block, QString &text);

    int AliLogin();
    void AliLogout();
    void AliEndSession();
    int AliFeed(const AsrBlock &block);

    // The online session parameter text (8 kHz or oversampled) and the offline one.
    static QString OnlineParameters(bool overSampled, int eosTimeoutMs);
    static QString OfflineParameters(const QString &grammarId, const QString &buildPath);

    bool XfLoggedIn() const { return xfLoggedIn_; }
    bool AliLoggedIn() const { return aliLoggedIn_; }

private:
    QString XfTag() const;
    QString AliVersion() const;
    QString BuildPath();
    // One write of the iFlytek core; 10108 drops the session id.
    int XfWrite(const QByteArray &audio, int audioStatus, int &ep, int &rec);
    void XfWriteFailed(int code);
    // Fetches a ready result; false (with the message) on an error.
    bool XfFetch(int &rec, QString &piece);
    int AliWrite(const QByteArray &audio, int audioStatus);

    XfApi xf_;
    AliApi ali_;
    bool xfLoggedIn_ = false, aliLoggedIn_ = false, aliLoaded20_ = false;
    int xfLastWrite_ = 0;
    bool xfRenewedFor10212_ = false; // the login was renewed for a 10212 and nothing was written since
    // Once per process: the build folder, the grammar id and whether the phrase map exists.
    static QString buildPath_, grammarId_;
    static bool phraseMapMade_;
    qint64 aliLastEndMs_ = -1000;
};
