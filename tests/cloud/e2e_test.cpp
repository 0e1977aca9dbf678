// The cloud lines end to end: the service as a process, driven through its link
// like a client, against the tests' fake cloud services on loopback (the callback
// API over HTTPS with a certificate authority made by the test).
#include "fakecloud.h"
#include "linkclient.h"
#include "service.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace testcreds;

namespace {

// The pace of the service's waits: these tests are about what the cloud lines
// send and report; where one checks a wait, it checks the wait times its pace.
// A request is given 2000 ms times the pace, which sets the floor: a loaded
// machine (builds and other suites beside the tests) holds an answer on loopback
// for 400 ms and more now and then; 800 ms for HTTP. Over HTTPS (a TLS handshake
// first) a request of the service runs out of 500 ms now and then: 1000 ms.
constexpr double kScale = 0.4;
constexpr double kHttpsScale = 0.5;

// Runs the service as a separate process and plays its client over the link, while a fake cloud
// answers the service's requests from lists given by each test. Start ties the parts together: it
// starts the fake, writes the fake's addresses into the configuration, launches the service,
// connects the client and normally waits until the line is ready. A test then asks for a call,
// follows the client's messages by their index and finally compares the bodies, times and
// signatures that the fake recorded. The last answer in a list keeps serving later requests, so
// lists end in the state that should last until Control replaces them.
std::string S(const QString &text)
{
    return text.toStdString();
}

QJsonObject Body(const QJsonObject &message)
{
    return message.value("body").toObject();
}

class CloudE2e : public testing::Test {
protected:
    // Starts the fake with its answers and the service on the account set named
    // by selector; waits for the line to be ready.
    void Start(const QString &selector, const QJsonObject &answers, bool https = false, bool waitReady = true,
               const QByteArray &extraConfig = {}, const QStringList &extraArguments = {})
    {
        Launch(selector, answers, https, extraConfig, extraArguments);
        client.Request("setConfig", {});
        if (!waitReady)
            return;
        const int ready = client.WaitFor(
            [](const QJsonObject &m) { return IsState(m, 7) && Body(m).value("type").toInt() == 4; }, 0, 20000);
        ASSERT_GE(ready, 0) << service.Log().toStdString();
        EXPECT_TRUE(Body(client.Received()[ready]).value("success").toBool());
        ASSERT_GE(client.WaitForState(2, ready), 0) << service.Log().toStdString();
    }
    // The fake and the service on its settings, the client connected; the line
    // starts with the first setConfig.
    void Launch(const QString &selector, const QJsonObject &answers, bool https = false,
                const QByteArray &extraConfig = {}, const QStringList &extraArguments = {})
    {
        cloud = std::make_unique<FakeCloud>(answers, https);
        service.WriteFile("accounts.conf", AccountSetFile());
        QByteArray config = "softPhoneSipUrl=" + selector.toUtf8() + "\r\nlocalSipMode=False\r\nsoftPhoneUserName=8001\r\n";
        config += "cloudMiHuaBase=" + cloud->Base("mihua").toUtf8() + "\r\n";
        config += "cloudCallbackBase=" + cloud->Base("callback").toUtf8() + "\r\n";
        config += "cloudStatusBase=" + cloud->Base("status").toUtf8() + "\r\n";
        config += "cloudStatusAuthorization=" + kStatusAuthorization.toUtf8() + "\r\n";
        config += "cloudAccountsFile=" + (service.ProgramFolder() + "accounts.conf").toUtf8() + "\r\n";
        if (https)
            config += "cloudCaFile=" + cloud->CaFile().toUtf8() + "\r\n";
        service.WriteFile("config.ini", config + extraConfig);
        service.SetTimeScale(https ? std::max(kHttpsScale, scale) : scale);
        port = FreeLoopbackPort();
        service.Start(QStringList{"--l=" + QString::number(port), "--verbose=1"} + extraArguments);
        // The two start side by side; the service reaches the fake once configured.
        ASSERT_TRUE(cloud->Running());
        ASSERT_TRUE(client.Connect(port)) << service.Log().toStdString();
    }
    int WaitForRoute(const QString &route, int from = 0, int ms = 20000)
    {
        return client.WaitFor([&](const QJsonObject &m) { return m.value("route").toString() == route; }, from, ms);
    }
    // Every request the fake received matched its recipe.
    void ExpectRequestsSigned()
    {
        for (const QJsonObject &r : cloud->Requests())
            EXPECT_TRUE(r.value("problems").toArray().isEmpty())
                << r.value("path").toString().toStdString() << ": "
                << QJsonDocument(r.value("problems").toArray()).toJson().toStdString();
    }
    // No credential reached the log.
    void ExpectNoCredentialLogged()
    {
        const QString log = service.Log();
        for (const QString &secret : {kAccountToken, kSubAccountToken, kCallbackToken, kStatusAuthorization})
            EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    }

    double scale = kScale; // of the plain HTTP runs
    int port = 0;          // the service's
    ServiceProcess service;
    LinkClient client;
    // A pointer, because the fake can be made only when the test has chosen its answers and
    // whether it uses HTTPS.
    std::unique_ptr<FakeCloud> cloud;
};

const QJsonObject kCallOutOk = MiHuaAnswer(0, {{"callOut", QJsonObject{{"callId", "call-1"}}}});

TEST_F(CloudE2e, CallCentreCallGoesOutIsFollowedByPollingAndEndsWithTheRecordingUrl)
{
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}},
                      {"callOut", QJsonArray{kCallOutOk}},
                      {"getUserState", QJsonArray{UserState(1), UserState(3), UserState(4), UserState(4), UserState(1)}},
                      {"callCancel", QJsonArray{MiHuaAnswer(0)}}});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "010-8888"}});
    const int calling = client.WaitForState(5, from);
    ASSERT_GE(calling, 0) << service.Log().toStdString();
    EXPECT_EQ(Body(client.Received()[calling]).value("number").toString(), "0108888");
    const int talking = client.WaitForState(8, calling);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    const int started = WaitForRoute("onStartRecord", calling);
    ASSERT_GE(started, 0);
    const int idle = client.WaitForState(2, talking, 20000);
    ASSERT_GE(idle, 0) << service.Log().toStdString();
    const int recorded = WaitForRoute("onRecorded", talking);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();

    const QString url = cloud->Base("status") + "/recordUrl?accId=" + kAccountSid + "&callId=call-1";
    const QJsonObject record = Body(client.Received()[recorded]);
    EXPECT_EQ(record.value("remoteUrl").toString(), url);
    EXPECT_EQ(QByteArray::fromBase64(record.value("url64").toString().toLatin1()), ("file://" + url).toUtf8());
    EXPECT_EQ(record.value("duration").toInt(),
              (record.value("endTime").toVariant().toLongLong() - record.value("startTime").toVariant().toLongLong()) /
                  1000);
    EXPECT_EQ(WaitForRoute("onConversationFinish", talking, 0), -1) << "the provider's recording has no whole-call file";

    // The call-out as the service sends it: the number without dashes in both places.
    const QList<QJsonObject> callOut = cloud->Requests("callOut");
    ASSERT_EQ(callOut.size(), 1);
    EXPECT_EQ(callOut[0].value("body").toString().toStdString(),
              S("{\"callOut\":{\"appId\":\"" + kAppId +
                  "\",\"workNumber\":\"8001\",\"to\":\"0108888\",\"displayMode\":0,\"userData\":\"0108888\"}}"));
    EXPECT_EQ(cloud->Requests("signIn")[0].value("body").toString().toStdString(),
              S("{\"signIn\":{\"appId\":\"" + kAppId + "\",\"workNumber\":\"8001\",\"deviceNumber\":\"\"}}"));
    // The poll: at the start, 4 s after the call-out, then every 1100 ms (at the
    // service's pace).
    const QList<QJsonObject> polls = cloud->Requests("getUserState");
    ASSERT_GE(polls.size(), 5);
    EXPECT_GE(polls[2].value("time").toDouble() - polls[1].value("time").toDouble(), 1.0 * kScale);
    EXPECT_TRUE(service.Log().contains("Expected:|1|4|, CheckTimes:120"));
    EXPECT_TRUE(service.Log().contains("米话API软电话控制已开启"));
    ExpectRequestsSigned();
    ExpectNoCredentialLogged();
}

TEST_F(CloudE2e, TheAgentEndsACallCentreCallFromThePc)
{
    // The list ends with 4, so the agent would stay in the call for good; the end has to come from
    // hangUp and the later change of answers.
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}},
                      {"callOut", QJsonArray{kCallOutOk}},
                      {"getUserState", QJsonArray{UserState(1), UserState(4)}},
                      {"callCancel", QJsonArray{MiHuaAnswer(0)}}});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    const int talking = client.WaitForState(8, from);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    // The cancel goes out, the recording ends; the service then reads the idle agent.
    cloud->Control({{"getUserState", QJsonArray{UserState(1)}}});
    client.Request("hangUp", {});
    const int recorded = WaitForRoute("onRecorded", talking);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    EXPECT_GE(client.WaitForState(2, talking), 0) << service.Log().toStdString();
    const QList<QJsonObject> cancel = cloud->Requests("callCancel");
    ASSERT_EQ(cancel.size(), 1);
    // The call id in the cancel is the one returned by the call-out, which the service had to keep
    // until now.
    EXPECT_EQ(S(cancel[0].value("body").toString()),
              S("{\"callCancel\":{\"appId\":\"" + kAppId + "\",\"workNumber\":\"8001\",\"callId\":\"call-1\"}}"));
    // After the cancel a new poll waits for idle alone, with 5 checks instead of the 120 allowed
    // while calling.
    EXPECT_TRUE(service.WaitForLog("Expected:|1|, CheckTimes:5"));
    ExpectRequestsSigned();
}

TEST_F(CloudE2e, TheRobotModesSettingsLogKeepsTheAccountSetMasked)
{
    // The account set given as apiConfigKey (over the file's row) and a robot call.
    const QByteArray set = "apiConfigKey=accountSid:" + kAccountSid.toUtf8() + ",accountToken:" +
                           kAccountToken.toUtf8() + ",appId:" + kAppId.toUtf8() + ",subAccountSid:" +
                           kSubAccountSid.toUtf8() + ",subAccountToken:" + kSubAccountToken.toUtf8() + "\r\n";
    // The account set comes from the extra configuration here, and the two extra arguments turn on
    // the robot modes.
    Start("8.8.8.8",
          {{"signIn", QJsonArray{MiHuaAnswer(0)}},
           {"callOut", QJsonArray{kCallOutOk}},
           {"getUserState", QJsonArray{UserState(1), UserState(4)}}},
          false, true, set, {"--ai=true", "--ac=true"});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    ASSERT_GE(client.WaitForState(8, from), 0) << service.Log().toStdString();
    QString configsLog;
    // Another process writes this file, so a missing, unreadable or still empty file only means
    // trying again.
    ASSERT_TRUE(WaitUntil([&] {
        // Searched through all subfolders, so the test does not depend on where below the data
        // folder the file is kept.
        QDirIterator it(service.DataHome(), {"configs.log"}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return false;
        QFile file(it.next());
        configsLog = file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
        return !configsLog.isEmpty();
    }));
    // Finding the masked entry shows that the setting was written at all; without it, the absence
    // of the secrets below would prove little.
    EXPECT_TRUE(configsLog.contains("cloudStatusAuthorization=***")) << configsLog.toStdString();
    for (const QString &secret : {kAccountToken, kSubAccountToken, kStatusAuthorization}) {
        EXPECT_FALSE(configsLog.contains(secret)) << secret.toStdString();
        EXPECT_FALSE(service.Log().contains(secret)) << secret.toStdString();
    }
    ExpectRequestsSigned();
}

TEST_F(CloudE2e, IdleWhileCallingIsAFailedCall408)
{
    // The agent reads idle at the start and on each later poll. Once a call is going out, the same
    // state means that it failed.
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}},
                      {"callOut", QJsonArray{kCallOutOk}},
                      {"getUserState", QJsonArray{UserState(1)}}});
    // A number with quotes stays a value of the body, escaped.
    const QString number = "10086'\"1";
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", number}});
    ASSERT_GE(client.WaitForState(5, from), 0) << service.Log().toStdString();
    const QList<QJsonObject> callOut = cloud->Requests("callOut");
    ASSERT_EQ(callOut.size(), 1);
    const QJsonObject sent =
        QJsonDocument::fromJson(callOut[0].value("body").toString().toUtf8()).object().value("callOut").toObject();
    // Parsing the body must give back the number exactly, quotes included, and it must not be cut
    // at the first quote.
    EXPECT_EQ(sent.value("to").toString(), number);
    EXPECT_EQ(sent.value("userData").toString(), number);
    // The five members of the template: a quote that got through unescaped would break the JSON or
    // add to this count.
    EXPECT_EQ(sent.size(), 5);
    const int failed = WaitForRoute("onCallFailed", from);
    ASSERT_GE(failed, 0) << service.Log().toStdString();
    EXPECT_EQ(Body(client.Received()[failed]).value("reason").toInt(), 408);
    EXPECT_GE(client.WaitForState(2, failed), 0);
    // All states since the request are searched without waiting, so a brief conversation state
    // would be noticed too.
    EXPECT_EQ(client.WaitForState(8, from, 0), -1);
    ExpectRequestsSigned();
}

TEST_F(CloudE2e, AnAgentNotSignedInIsSignedInAgainAndTheCallRepeatedOnce)
{
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}},
                      {"callOut", QJsonArray{MiHuaAnswer(100525), kCallOutOk}},
                      {"getUserState", QJsonArray{UserState(1), UserState(3)}}});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    ASSERT_GE(client.WaitForState(5, from), 0) << service.Log().toStdString();
    const QList<QJsonObject> callOut = cloud->Requests("callOut");
    const QList<QJsonObject> signIn = cloud->Requests("signIn");
    ASSERT_EQ(callOut.size(), 2);
    ASSERT_EQ(signIn.size(), 2);
    EXPECT_GT(signIn[1].value("time").toDouble(), callOut[0].value("time").toDouble());
    // The call goes out again 1500 ms (at the service's pace) after the sign-in.
    EXPECT_GE(callOut[1].value("time").toDouble() - signIn[1].value("time").toDouble(), 1.4 * kScale);
    EXPECT_EQ(WaitForRoute("onCallFailed", from, 0), -1);
    ExpectRequestsSigned();
}

TEST_F(CloudE2e, ARefusedSignInShowsTheCodeWithItsTableText)
{
    // Start keeps its default wait, so the line is expected to become ready even though the
    // sign-in is refused. A refused seat binding on the callback line differs in this.
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(100500)}}});
    EXPECT_TRUE(service.WaitForLog("米话坐席帐户登录失败！错误号:100500")) << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog("创建云总机企业分机用户失败"));
    // The table was written out from the service's own copy.
    EXPECT_TRUE(QFile::exists(service.ProgramFolder() + "mh_errorcode.ini"));
}

TEST_F(CloudE2e, CallbackCallRunsOnTheAgentsPhoneAndReportsTheBilledRecording)
{
    Start("1.1.1.1",
          {{"CreateSeatAccount", QJsonArray{Answer({{"statuscode", 2006}, {"statusmsg", "bound"}})}},
           {"click/call/event", QJsonArray{Answer({{"Flag", 1}, {"Msg", "sess-1"}})}},
           {"getStatus", QJsonArray{Answer({{"state", "success"}, {"status", 3}}),
                                    Answer({{"state", "success"}, {"status", 4}})}},
           {"click/call/record",
            QJsonArray{Answer({{"Flag", 3002}}),
                       Answer({{"Flag", 1},
                               {"Data", QJsonArray{QJsonObject{{"billsec", 42},
                                                               {"recordFileDownloadUrl", "http://rec/1.mp3"}}}}})}}},
          true);
    EXPECT_TRUE(service.WaitForLog("融营API回拨控制方式已开启"));
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "010-8888"}});
    ASSERT_GE(client.WaitForState(5, from), 0) << service.Log().toStdString();
    const int talking = client.WaitForState(8, from);
    ASSERT_GE(talking, 0) << service.Log().toStdString();

    // The agent cannot hang up from the PC while the phone is busy.
    client.Request("hangUp", {});
    EXPECT_TRUE(service.WaitForLog("融营手机回拨模式不支持在PC端挂断！")) << service.Log().toStdString();
    EXPECT_TRUE(service.Log().contains("请先在手机上挂断电话..."));
    EXPECT_EQ(client.States().last(), 8);

    // The agent hangs up on the phone: the poll reads idle.
    cloud->Control({{"getStatus", QJsonArray{Answer({{"state", "success"}, {"status", 1}})}}});
    const int idle = client.WaitForState(2, talking, 30000);
    ASSERT_GE(idle, 0) << service.Log().toStdString();
    const int recorded = WaitForRoute("onRecorded", talking, 20000);
    ASSERT_GE(recorded, 0) << service.Log().toStdString();
    const QJsonObject record = Body(client.Received()[recorded]);
    EXPECT_EQ(record.value("remoteUrl").toString(), cloud->Base("status") + "/recordUrl?SessionId=sess-1");
    EXPECT_EQ(record.value("duration").toInt(), 42);
    EXPECT_EQ(cloud->Requests("click/call/record").size(), 2) << service.Log().toStdString();

    const QList<QJsonObject> click = cloud->Requests("click/call/event");
    ASSERT_EQ(click.size(), 1);
    EXPECT_EQ(click[0].value("body").toString().toStdString(),
              S("{\"AccountSid\":\"" + kCallbackSid + "\", \"Appid\":\"" + kCallbackAppId +
                "\",\"Caller\":\"8001\",\"Callee\":\"0108888\"}"));
    EXPECT_EQ(cloud->Requests("getStatus")[0].value("body").toString().toStdString(),
              S("{\"SessionId\":\"sess-1\"}"));
    EXPECT_EQ(cloud->Requests("CreateSeatAccount")[0].value("body").toString().toStdString(),
              S("{\"appId\":\"" + kCallbackAppId + "\",\"bindNumber\":\"8001\"}"));
    ExpectRequestsSigned();
    ExpectNoCredentialLogged();
}

TEST_F(CloudE2e, ACallbackCallWithoutBilledSecondsReportsNoRecording)
{
    Start("1.1.1.1", {{"CreateSeatAccount", QJsonArray{Answer({{"Flag", 1}})}},
                      {"click/call/event", QJsonArray{Answer({{"Flag", 1}, {"Msg", "sess-2"}})}},
                      {"getStatus", QJsonArray{Answer({{"state", "success"}, {"status", 4}})}},
                      {"click/call/record", QJsonArray{Answer({{"Flag", 3002}})}}});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    const int talking = client.WaitForState(8, from);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    cloud->Control({{"getStatus", QJsonArray{Answer({{"state", "success"}, {"status", 1}})}}});
    // Eleven tries 2000 ms apart, then the line is ready without onRecorded.
    ASSERT_GE(client.WaitForState(2, talking, 40000), 0) << service.Log().toStdString();
    // A try the service gave up waiting for may reach the fake's record late.
    WaitUntil([&] { return cloud->Requests("click/call/record").size() >= 11; }, 2000);
    EXPECT_EQ(cloud->Requests("click/call/record").size(), 11);
    EXPECT_EQ(WaitForRoute("onRecorded", talking, 0), -1);
    EXPECT_GE(WaitForRoute("onStartRecord", from, 0), 0);
}

// A request whose handler waits in the cloud transport (the setConfig that starts
// the line signs in, the answer held by the call-centre until the service gives
// up): what it causes meanwhile reaches the requester when it reaches another
// client, not with the reply.
TEST_F(CloudE2e, TheClientWhoseRequestWaitsOnTheCloudIsNotifiedWithTheOthers)
{
    scale = 0.5; // the transport's wait: 1000 ms
    Launch("2.2.2.2", {{"signIn", QJsonArray{QJsonObject{{"hang", true}}}}});
    LinkClient observer;
    ASSERT_TRUE(observer.Connect(port));
    const int from = client.Received().size();
    const int observerFrom = observer.Received().size();
    const int id = client.Request("setConfig", {});
    ExpectNotifiedAtOnce(client, from, observer, observerFrom, ReplyTo(id));
    EXPECT_GE(cloud->Requests("signIn").size(), 1);
}

TEST_F(CloudE2e, ARefusedSeatBindingKeepsTheLineDown)
{
    // The last false skips the wait for readiness, which would run into its time limit as the line
    // stays down.
    Start("1.1.1.1", {{"CreateSeatAccount", QJsonArray{Answer({{"Flag", 1005}, {"Msg", "auth"}})}}}, false, false);
    EXPECT_TRUE(service.WaitForLog("坐席帐户绑定失败，融营api返回如下错误(1005):")) << service.Log().toStdString();
    // Checked after the failure is in the log, over all messages since the connection.
    EXPECT_EQ(client.WaitForState(2, 0, 0), -1);
}

// What the first poll after the sign-in reads: an error code is shown with its
// table text and the line stays ready; no usable state takes the line down.
struct PollCase {
    const char *name;
    QJsonObject answer;
    const char *shown; // in the operator box, or empty
    int state;         // the line's state afterwards
};

// Reuses the end-to-end fixture with a table parameter, so each row gets its own service process
// and fake.
class CloudPoll : public CloudE2e, public testing::WithParamInterface<PollCase> {};

TEST_P(CloudPoll, ReadsTheAgentsStateAtTheStart)
{
    const PollCase c = GetParam();
    // The ready line's state 2 and a state read at once after it may report as one.
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}}, {"getUserState", QJsonArray{c.answer}}}, false, false);
    ASSERT_TRUE(service.WaitForLog("Expected:|1|, CheckTimes:10"));
    if (*c.shown) {
        EXPECT_TRUE(service.WaitForLog(QString::fromUtf8(c.shown))) << service.Log().toStdString();
    }
    EXPECT_TRUE(WaitUntil([&] {
        client.Drain(50);
        return !client.States().isEmpty() && client.States().last() == c.state;
    }))
        << service.Log().toStdString();
}

// The first two rows use the same code to check the heading and the table text of the box. The
// third gives 0, which is no usable state, and expects the line to end in state 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CloudPoll,
    testing::Values(PollCase{"ErrorCode", MiHuaAnswer(102722), "米话API接口返回错误号(102722):", 2},
                    PollCase{"ErrorText", MiHuaAnswer(102722), "漫道返回：同一号码发送内容相同", 2},
                    PollCase{"NoState", UserState(0), "", 1}),
    [](const testing::TestParamInfo<PollCase> &info) { return std::string(info.param.name); });

// A call the callback service refuses: the failure with its code, and the box
// with the table's text, or the service's message for a code without row.
struct RefusedCall {
    // The code that the service returns in Flag; the client has to receive it unchanged as the
    // failure's reason.
    int flag;
    const char *message;
    const char *shown;
};

class CloudRefusedCall : public CloudE2e, public testing::WithParamInterface<RefusedCall> {};

TEST_P(CloudRefusedCall, IsReportedWithItsCodeAndText)
{
    const RefusedCall c = GetParam();
    // The seat binding must succeed so that the line becomes ready and the refusal meets the call
    // itself.
    Start("1.1.1.1", {{"CreateSeatAccount", QJsonArray{Answer({{"Flag", 1}})}},
                      {"click/call/event", QJsonArray{Answer({{"Flag", c.flag}, {"Msg", c.message}})}}});
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    const int failed = WaitForRoute("onCallFailed", from);
    ASSERT_GE(failed, 0) << service.Log().toStdString();
    EXPECT_EQ(Body(client.Received()[failed]).value("reason").toInt(), c.flag);
    const QString box = "融营API接口返回错误号(" + QString::number(c.flag) + "):";
    EXPECT_TRUE(service.WaitForLog(box)) << service.Log().toStdString();
    EXPECT_TRUE(service.WaitForLog(QString::fromUtf8(c.shown)));
    // A refused call does not take the line down: it has to be ready again after the failure was
    // reported.
    EXPECT_GE(client.WaitForState(2, failed), 0);
}

// 2002 has a row in the table, so its text is shown and not "limited". 9999 has none, so the
// service's own message appears.
INSTANTIATE_TEST_SUITE_P(Table, CloudRefusedCall,
                         testing::Values(RefusedCall{2002, "limited", "被叫号码限制外呼"},
                                         RefusedCall{9999, "服务繁忙", "服务繁忙"}));

} // namespace

namespace {

// A cloud that misbehaves as real networks and providers do: the request fails
// with its trace, nothing goes to another host, nothing is sent twice, and the
// call goes on only as far as the answers that did arrive whole allow.
struct MisbehavingCloud {
    const char *name;
    const char *selector;
    const char *op; // the operation that misbehaves
    QJsonObject answers;
    const char *trace;
    bool callFails; // the call is reported failed; else it rings on (state 5)
};

void PrintTo(const MisbehavingCloud &c, std::ostream *out)
{
    *out << c.name;
}

class CloudMisbehaving : public CloudE2e, public testing::WithParamInterface<MisbehavingCloud> {};

TEST_P(CloudMisbehaving, FailsTheRequestAndTrustsNothingElse)
{
    const MisbehavingCloud c = GetParam();
    Start(c.selector, c.answers);
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    EXPECT_TRUE(service.WaitForLog(QString::fromUtf8(c.trace))) << service.Log().toStdString();
    if (c.callFails) {
        EXPECT_GE(WaitForRoute("onCallFailed", from), 0) << service.Log().toStdString();
        EXPECT_GE(client.WaitForState(2, from), 0);
        EXPECT_FALSE(service.Log().contains("Expected:|1|4|")) << "no poll follows a call not placed";
    } else {
        EXPECT_GE(client.WaitForState(5, from), 0) << service.Log().toStdString();
        // A few polls of the call's state have gone by.
        EXPECT_TRUE(WaitUntil([&] { return cloud->Requests("getStatus").size() >= 2; })) << service.Log().toStdString();
        EXPECT_EQ(WaitForRoute("onCallFailed", from, 0), -1);
    }
    EXPECT_EQ(client.WaitForState(8, from, 0), -1) << "another host's answer was taken";
    EXPECT_TRUE(cloud->Requests().size() > 0);
    for (const QJsonObject &r : cloud->Requests())
        EXPECT_NE(r.value("service").toString(), "elsewhere") << S(r.value("path").toString());
    const int sent = cloud->Requests(c.op).size();
    if (QString(c.op) == "getStatus")
        EXPECT_GE(sent, 2);
    else
        EXPECT_EQ(sent, 1) << c.op << " was sent more than once";
    EXPECT_LT(service.Log().size(), 200000) << "an answer filled the log";
    ExpectRequestsSigned();
    ExpectNoCredentialLogged();
}

QJsonObject CallCentre(const QJsonObject &callOut)
{
    return {{"signIn", QJsonArray{MiHuaAnswer(0)}},
            {"callOut", QJsonArray{callOut}},
            {"getUserState", QJsonArray{UserState(1)}}};
}

QJsonObject Callback(const QJsonObject &seat, const QJsonObject &status)
{
    return {{"CreateSeatAccount", QJsonArray{seat}},
            {"click/call/event", QJsonArray{Answer({{"Flag", 1}, {"Msg", "sess-1"}})}},
            {"getStatus", QJsonArray{status}}};
}

const QJsonObject kSeatBound = Answer({{"Flag", 1}});
const QJsonObject kStillCalling = Answer({{"state", "success"}, {"status", 3}});

INSTANTIATE_TEST_SUITE_P(
    Table, CloudMisbehaving,
    testing::Values(
        MisbehavingCloud{"CallOutCutShort", "2.2.2.2", "callOut", CallCentre(Misbehaving(kCallOutOk, {{"truncate", 3}})),
                         "呼叫API失败，返回错误:", true},
        MisbehavingCloud{"CallOutUndecodable", "2.2.2.2", "callOut",
                         CallCentre(Misbehaving(kCallOutOk, {{"gzip", "broken"}})), "呼叫API失败，返回错误:", true},
        MisbehavingCloud{"CallOutRedirect302", "2.2.2.2", "callOut",
                         CallCentre(Misbehaving(kCallOutOk, {{"redirect", 302}})), "呼叫API端口失败，返回Http错误:302",
                         true},
        MisbehavingCloud{"CallOutCloseAfterReading", "2.2.2.2", "callOut",
                         CallCentre(Misbehaving(kCallOutOk, {{"close", true}})),
                         "呼叫API失败，返回错误:Connection closed without an answer", true},
        MisbehavingCloud{"CallOutEndless", "2.2.2.2", "callOut", CallCentre(Misbehaving(kCallOutOk, {{"endless", true}})),
                         "呼叫API失败，返回错误:Answer larger than 1048576 bytes", true},
        MisbehavingCloud{"SeatBindingRedirect307", "1.1.1.1", "CreateSeatAccount",
                         Callback(Misbehaving(kSeatBound, {{"redirect", 307}}), kStillCalling),
                         "呼叫API端口失败，返回Http错误:307", false},
        MisbehavingCloud{"StatusRedirect308", "1.1.1.1", "getStatus",
                         Callback(kSeatBound, Misbehaving(kStillCalling, {{"redirect", 308}})),
                         "呼叫API端口失败，返回Http错误:308", false}),
    [](const testing::TestParamInfo<MisbehavingCloud> &info) { return std::string(info.param.name); });

// The start's poll of the agent's state runs on (the agent is not idle yet), its
// second request answers slowly, and the client calls meanwhile: the late answer
// must not take over the call's poll.
TEST_F(CloudE2e, ALatePollDoesNotReplaceTheCallsPoll)
{
    // The transport's 2000 ms at half pace: room for the call to go out while the
    // poll's answer is held.
    scale = 0.5;
    Start("2.2.2.2", {{"signIn", QJsonArray{MiHuaAnswer(0)}},
                      {"callOut", QJsonArray{kCallOutOk}},
                      {"getUserState",
                       QJsonArray{UserState(4), Misbehaving(UserState(4), {{"after", "callOut"}}), UserState(4)}},
                      {"callCancel", QJsonArray{MiHuaAnswer(0)}}});
    ASSERT_TRUE(WaitUntil([&] { return cloud->Requests("getUserState").size() >= 2; })) << service.Log().toStdString();
    const int from = client.Received().size();
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    const int talking = client.WaitForState(8, from, 20000);
    ASSERT_GE(talking, 0) << service.Log().toStdString();
    EXPECT_GE(WaitForRoute("onStartRecord", from), 0);
    const QList<QJsonObject> polls = cloud->Requests("getUserState");
    const QList<QJsonObject> callOut = cloud->Requests("callOut");
    ASSERT_EQ(callOut.size(), 1);
    ASSERT_GE(polls.size(), 3);
    // The start's poll was still waiting when the call went out.
    EXPECT_LT(polls[1].value("time").toDouble(), callOut[0].value("time").toDouble());
    EXPECT_TRUE(service.Log().contains("Expected:|1|, CheckTimes:9"));
    EXPECT_TRUE(service.Log().contains("Expected:|1|4|, CheckTimes:120"));
    EXPECT_FALSE(service.Log().contains("Expected:|1|, CheckTimes:8")) << service.Log().toStdString();
    cloud->Control({{"getUserState", QJsonArray{UserState(1)}}});
    EXPECT_GE(client.WaitForState(2, talking, 20000), 0) << service.Log().toStdString();
    EXPECT_GE(WaitForRoute("onRecorded", talking), 0);
    ExpectRequestsSigned();
}

// A selector the operator gave no account set: the line does not start, and the
// log says why, once.
TEST_F(CloudE2e, ASelectorWithoutAccountSetIsNamedInTheLogOnce)
{
    Start("2.2.2.9", {}, false, false);
    const QString line = "未找到云API账户配置，选择符:2.2.2.9";
    ASSERT_TRUE(service.WaitForLog(line)) << service.Log().toStdString();
    client.Drain(100);
    EXPECT_EQ(client.WaitForState(2, 0, 0), -1) << "the line started";
    // A call asks for the account set again: still not found, not said again.
    client.Request("makeCall", {{"cid", "c1"}, {"to", "10086"}});
    EXPECT_GE(WaitForRoute("onCallFailed"), 0) << service.Log().toStdString();
    EXPECT_EQ(service.Log().count(line), 1) << service.Log().toStdString();
}

} // namespace
