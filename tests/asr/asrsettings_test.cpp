// The settings as a recognition session takes them: the applied values mapped
// onto the recognizer, and the test mode, which reads only the engines' default
// keys from config.ini.
#include "asrsettings.h"
#include "recognizer.h"
#include "startup.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(AsrSettings, TheAppliedValuesReachTheSession)
{
    ConfigValues values;
    values.asrEngineType = 1;
    values.xfyunAppId = "0a1b2c3d";
    values.xfyunDefaultAppId = "5f3c2a1b";
    values.aliyunKeyID = "LTAIconfigured01";
    values.aliyunKeySecret = "configuredsecret";
    values.aliyunDefaultKeyID = "LTAIdefault00001";
    values.aliyunDefaultKeySecret = "defaultsecret";
    values.aliyun20KeyID = "LTAIdefault00020";
    values.aliyun20KeySecret = "defaultsecret20";
    values.aliyunAutoSession = values.aliWaitFinish = true;
    values.aliMinWaitMs = 1200;
    values.useSystemLocalASR = true;
    // The session's noise and silence switches are off while the local profile below has both on,
    // and the timeouts are 650 and 200. Opposite values show that the two sets are not mixed up.
    values.removeNoise = false;
    values.saveFineRecord = values.saveSplitFineRecord = values.record16k = true;
    values.asrSilenceSkip = false;
    values.xfyunEOSTimeoutMs = 650;
    values.localProfile = {true, true, 200};
    // These three come from the start-up settings and not from the applied values, yet they end in
    // the same AsrConfig.
    StartupSettings startup;
    startup.ali20 = true;
    startup.instanceIndex = 3;
    startup.savePath = "/srv/save/";

    Recognizer r;
    ConfigureRecognizer(r, values, startup);
    const AsrConfig &c = r.config;
    EXPECT_EQ(r.session.engineType, 1);
    EXPECT_EQ(c.xfyunAppId, "0a1b2c3d");
    EXPECT_EQ(c.xfyunDefaultAppId, "5f3c2a1b");
    EXPECT_EQ(c.aliyunKeyID, "LTAIconfigured01");
    EXPECT_EQ(c.aliyunKeySecret, "configuredsecret");
    EXPECT_EQ(c.aliDefaultKeyID, "LTAIdefault00001");
    EXPECT_EQ(c.aliDefaultKeySecret, "defaultsecret");
    EXPECT_EQ(c.ali20KeyID, "LTAIdefault00020");
    EXPECT_EQ(c.ali20KeySecret, "defaultsecret20");
    EXPECT_TRUE(c.ali20);
    EXPECT_TRUE(c.aliyunAutoSession);
    EXPECT_TRUE(c.aliWaitFinish);
    EXPECT_TRUE(c.useSystemLocalASR);
    EXPECT_EQ(c.instanceIndex, 3);
    EXPECT_EQ(c.saveBase, "/srv/save/");
    // The local profile is kept in the config, apart from the session's switches, which are
    // checked further down.
    EXPECT_TRUE(c.localRemoveNoise);
    EXPECT_TRUE(c.localSilenceSkip);
    EXPECT_EQ(c.localEosTimeoutMs, 200);
    const AsrSwitches &sw = r.session.switches;
    EXPECT_FALSE(sw.removeNoise);
    EXPECT_FALSE(sw.asrSilenceSkip);
    EXPECT_TRUE(sw.saveFineRecord);
    EXPECT_TRUE(sw.saveSplitFineRecord);
    EXPECT_TRUE(sw.record16k);
    EXPECT_EQ(sw.eosTimeoutMs, 650);
    EXPECT_EQ(sw.aliMinWaitMs, 1200);
}

TEST(AsrSettings, TestModeTakesOnlyTheDefaultKeysFromTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("config.ini");
    // A missing file is no error here: the key simply stays empty.
    EXPECT_EQ(TestModeValues(path).xfyunDefaultAppId, "") << "no file: start values";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first five keys are the ones the test mode takes. The last four are settings it must
    // ignore, written with values that would be noticed if they were applied, such as
    // useSystemLocalASR=True.
    file.write("xfyunDefaultAppId=5f3c2a1b\r\naliyunDefaultKeyID=LTAIdefault00001\r\naliyunDefaultKeySecret=s1\r\n"
               "aliyun20KeyID=LTAIdefault00020\r\naliyun20KeySecret=s2\r\n"
               "xfyunAppId=0a1b2c3d\r\nremoveNoise=False\r\nasrEngineType=1\r\nuseSystemLocalASR=True\r\n");
    // Writes out the buffered text before TestModeValues opens the same path; without it the
    // function could find an empty file.
    file.close();
    const ConfigValues values = TestModeValues(path);
    EXPECT_EQ(values.xfyunDefaultAppId, "5f3c2a1b");
    EXPECT_EQ(values.aliyunDefaultKeyID, "LTAIdefault00001");
    EXPECT_EQ(values.aliyunDefaultKeySecret, "s1");
    EXPECT_EQ(values.aliyun20KeyID, "LTAIdefault00020");
    EXPECT_EQ(values.aliyun20KeySecret, "s2");
    // The test mode applies no settings: everything else keeps its start value,
    // the local grammar profile included (off until an apply).
    const ConfigValues start;
    EXPECT_EQ(values.xfyunAppId, "");
    // Compared with a fresh ConfigValues and not with a literal, so this keeps holding when a
    // start value is changed.
    EXPECT_EQ(values.removeNoise, start.removeNoise);
    EXPECT_EQ(values.asrEngineType, start.asrEngineType);
    // The file says True for this one, so false proves that the line was not applied.
    EXPECT_FALSE(values.useSystemLocalASR);
    EXPECT_FALSE(values.localProfile.removeNoise);
    EXPECT_EQ(values.localProfile.eosTimeoutMs, 0);
}

} // namespace
