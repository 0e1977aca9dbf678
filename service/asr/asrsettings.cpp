/*
 * Copies settings into a recognizer by plain assignment and logs in to nothing. It has to run
 * before the engines are initialised, since AliLogin takes its keys and version from config.
 * General switches go straight into the session, while the local profile waits in config until
 * PrepareLocalGrammar puts it over them.
 */
#include "asrsettings.h"

#include "configfile.h"
#include "configkeys.h"
#include "recognizer.h"
#include "startup.h"

#include <QFile>

void ConfigureRecognizer(Recognizer &recognizer, const ConfigValues &values, const StartupSettings &startup)
{
    AsrConfig &c = recognizer.config;
    c.xfyunAppId = values.xfyunAppId;
    c.xfyunDefaultAppId = values.xfyunDefaultAppId;
    c.aliyunKeyID = values.aliyunKeyID;
    c.aliyunKeySecret = values.aliyunKeySecret;
    c.aliDefaultKeyID = values.aliyunDefaultKeyID;
    c.aliDefaultKeySecret = values.aliyunDefaultKeySecret;
    c.ali20KeyID = values.aliyun20KeyID;
    c.ali20KeySecret = values.aliyun20KeySecret;
    c.ali20 = startup.ali20;
    c.aliyunAutoSession = values.aliyunAutoSession;
    c.aliWaitFinish = values.aliWaitFinish;
    c.useSystemLocalASR = values.useSystemLocalASR;
    c.instanceIndex = startup.instanceIndex;
    c.saveBase = startup.savePath;
    // Kept apart from the session switches, so these values take effect only when the grammar
    // engine is prepared.
    c.localRemoveNoise = values.localProfile.removeNoise;
    c.localSilenceSkip = values.localProfile.asrSilenceSkip;
    c.localEosTimeoutMs = values.localProfile.eosTimeoutMs;

    AsrSession &session = recognizer.session;
    session.engineType = values.asrEngineType;
    AsrSwitches &sw = session.switches;
    sw.removeNoise = values.removeNoise;
    sw.saveFineRecord = values.saveFineRecord;
    sw.asrSilenceSkip = values.asrSilenceSkip;
    sw.saveSplitFineRecord = values.saveSplitFineRecord;
    sw.record16k = values.record16k;
    sw.eosTimeoutMs = values.xfyunEOSTimeoutMs;
    sw.aliMinWaitMs = values.aliMinWaitMs;
}

// A config file that does not exist or does not load leaves the start values unchanged.
ConfigValues TestModeValues(const QString &configPath)
{
    ConfigValues values;
    if (QFile::exists(configPath)) {
        if (const auto table = LoadConfig(configPath))
            ReadEngineDefaultKeys(*table, values);
    }
    return values;
}
