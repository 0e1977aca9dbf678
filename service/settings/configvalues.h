// configvalues.h - the configured values that other subsystems read: playback and
// recording volumes, recognition, the softphone. The configuration loader writes
// them on every apply (config.h); the defaults below hold until the first apply.
//
// Values of the call operations live in CallSettings (callsettings.h); values that
// the command line also sets live in StartupSettings (startup.h).
#pragma once
#include <QString>

struct ConfigValues {
    // Playback and recording.
    int filePlayVolumn = 100;
    int fileRecordVolumn = 100;
    int checkVoiceMs = 100;    // read and reported only
    int checkSilcenceMs = 100; // read and reported only
    QString recordSavePath;    // as configured; the records folder follows from it

    // Softphone call events.
    bool mediaStateConnect = false; // media state 1 marks the call as answered
    bool ignoreIncomingCall = false;

    // The process.
    bool allowCoreDump = false; // core files on a crash, for debugging (they hold the secrets)

    // Recognition.
    bool forceMinWait = false; // read and reported only
    QString userWordsFile;
    int asrEngineType = 0; // a configured value below 0 becomes 0
    bool useSystemLocalASR = false;
    bool enableDAR = true;            // read and reported only
    bool delayDAR = true;             // read and reported only
    bool fastHangoffBaseOnDAR = false; // read and reported only
    bool asrTimeoutEnable = false;
    int allASRTimeoutMs = 0;
    int lastASRTimeoutMs = 0;
    bool removeNoise = true;
    double lowPowerValue = 0.1;
    double midPowerValue = 0.3;
    double highPowerValue = 0.9;
    bool saveFineRecord = false;
    bool asrSilenceSkip = true;
    bool saveSplitFineRecord = false;
    QString xfyunAppId; // empty: xfyunDefaultAppId
    int xfyunEOSTimeoutMs = 800;
    QString aliyunKeyID; // empty: the engine's default key pair
    QString aliyunKeySecret;
    bool aliyunAutoSession = false;
    bool aliWaitFinish = false;
    int aliMinWaitMs = 800; // 0 becomes 800
    // The engines' default keys, used when none is configured (the cloud
    // recogniser's 2.0 pair always with version 2.0); empty unless set. Secrets.
    QString xfyunDefaultAppId;
    QString aliyunDefaultKeyID, aliyunDefaultKeySecret;
    QString aliyun20KeyID, aliyun20KeySecret;

    // The profile of local grammar recognition: off until the first apply, which
    // switches the noise gate and silence skipping on with a 200 ms end of speech.
    struct LocalAsrProfile {
        bool removeNoise = false;
        bool asrSilenceSkip = false;
        int eosTimeoutMs = 0;
    } localProfile;

    // Softphone.
    bool useICE = false;
    bool useTurn = false;
    bool no_VAD = true;
    int quality = 8;
    int jb_init = 120;
    int jb_max = 360;
    int jb_max_pre = 240;
    int jb_min_pre = 60;
    bool sipAsDevice = false; // as configured; device detection keeps the flag in force
    bool localSipMode = true;
    int robotIndex = 0;
    bool roundRobin = false;
    QString softPhoneSipUrl;
    QString softPhoneUserName;
    QString softPhonePassword; // never shown or logged
    int rtpPort = 0;
    bool record16k = false;          // softphone recordings at 16 kHz
    bool sipUseSoundDevice = true;
    bool sipResetMicBoost = true;
    // The component runs on its own null audio device (no sound card needed):
    // configured, else on in the AI mode and off otherwise.
    bool sipNullAudio = false;
    QString sipDefaultPassword; // sent when no password is configured; secret
    QString sipGatewayAddress;  // the server of the --sa= account override
    QString sipTokenSalt1;      // the password token rule; secret, empty turns it off
    QString sipTokenSalt2;
    // Seconds without the far end's RTP before a call is hung up; 0 never.
    static constexpr int kStandardNoRtpTimeout = 30;
    int sipNoRtpTimeout = kStandardNoRtpTimeout;
    QString sipTransport;  // udp, tcp or tls; empty: as the server setting says (UDP)
    QString sipSrtp;       // off, offer or require
    QString sipStunServer; // host[:port]; empty: none
    QString sipCaFile;     // extra certificate authorities (PEM) trusted for TLS
    bool sipFromPort = true; // From and To keep the server's port

    // Cloud lines: the account set text (secret) and its API type (-1 none).
    QString cloudApiConfig;
    int cloudApiType = -1;
    // The cloud services' base addresses, the status service's fixed Authorization
    // (secret), an extra certificate authority for HTTPS, the operator's account-set
    // file, and the call-centre desktop client (program path, process name; empty:
    // not used).
    QString cloudMiHuaBase, cloudCallbackBase, cloudStatusBase, cloudStatusAuthorization, cloudCaFile,
        cloudAccountsFile, cloudDesktopClient, cloudDesktopProcess;

    // Recognition: keep the speech segments of a session.
    bool keepAsrSegments = true;
};
