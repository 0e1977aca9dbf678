// The cloud lines' rules in process: the timestamp and the two signing recipes
// (vectors worked out independently), the request bodies, the account-set text,
// the error tables, the transport against the fake services, and the operations
// on a recording transport.
#include "accountset.h"
#include "callclock.h"
#include "cloudapi.h"
#include "cloudsign.h"
#include "cloudtransport.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "errortables.h"
#include "fakecloud.h"
#include "linkclient.h"
#include "logfile.h"
#include "service.h"

#include "startup.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testcreds;

namespace {

// The service code of these tests waits at a quarter of its pace (read at its
// first wait): the transport gives an unanswered request up after 500 ms, not 2 s.
[[maybe_unused]] const bool kPaced = qputenv("DIALHOST_TIME_SCALE", "0.25");

// Tests the cloud code in layers: pure functions for timestamps, signatures, bodies and account
// sets first, then the error tables on temporary files, the HTTP transport against a fake server,
// and last CloudApi on a transport that records requests and replays queued answers. This fixed
// moment is shared by the timestamp test and the CloudApi fixture, whose clock returns it. The
// signatures CloudApi puts into its URLs can therefore be compared with the same constants as in
// the signing tests.
const QDateTime kAt(QDate(2021, 2, 25), QTime(14, 36, 35));

TEST(CloudSign, TimestampIsFourteenDigitsWithMonthAndMinutes)
{
    EXPECT_EQ(CloudTimestamp(kAt), "20210225143635");
    // Single digits in the day, hour, minute and second show the zero padding: 3 December, 7:05:09
    // becomes 1203070509 after the year.
    EXPECT_EQ(CloudTimestamp(QDateTime(QDate(2021, 12, 3), QTime(7, 5, 9))), "20211203070509");
}

TEST(CloudSign, CallCentreRecipe)
{
    const SignedRequest r =
        MiHuaRequest("http://mh.example", kSubAccountSid, kSubAccountToken, "/CallCenter/callOut", "20210225143635");
    // The same sig value is expected for getUserState further down, with another host and path, so
    // neither of them may enter the signature; the account, the token and the timestamp stay the
    // same.
    EXPECT_EQ(r.url, "http://mh.example/20190310/SubAccounts/" + kSubAccountSid +
                         "/CallCenter/callOut?sig=94DAAB637A3552C21C0D0C18415EDAFC");
    EXPECT_EQ(r.authorization, "YzNjM2MzYzNjM2MzYzNjM2MzYzNjM2MzYzNjM2MzYzM6MjAyMTAyMjUxNDM2MzU=");
}

TEST(CloudSign, CallbackRecipe)
{
    const SignedRequest r = CallbackRequest("https://cb.example", kCallbackSid, kCallbackAppId, kCallbackToken,
                                            "click/call/event", "20210225143635");
    EXPECT_EQ(r.url, "https://cb.example/20181221/rest/click/call/event/v1?sig=447FCFF351AD14565D4EB2A6B723CEA2");
    // Decoded before comparing, so a failure shows the joined fields, application id, token and
    // timestamp, rather than two Base64 texts.
    EXPECT_EQ(QByteArray::fromBase64(r.authorization.toLatin1()),
              (kCallbackAppId + ":" + kCallbackToken + ":20210225143635").toLatin1());
}

TEST(CloudBody, OrdinaryValuesGiveTheTemplatesBytes)
{
    // Templates are written with single quotes and come out with double quotes, while the rest of
    // the template is kept byte for byte.
    EXPECT_EQ(CloudBody("{'getUserState':{'appId':'%appid%','workNumber':'%workNumber%'}}",
                        {{"appid", "ab12"}, {"workNumber", "8001"}}),
              "{\"getUserState\":{\"appId\":\"ab12\",\"workNumber\":\"8001\"}}");
    // Every occurrence of a placeholder is filled.
    EXPECT_EQ(CloudBody("{'to':'%to%','userData':'%to%','displayMode':0}", {{"to", "10086"}}),
              "{\"to\":\"10086\",\"userData\":\"10086\",\"displayMode\":0}");
}

TEST(CloudBody, QuotesAndPlaceholdersInAValueStayInsideItsString)
{
    // Holds both kinds of quote, a backslash and another placeholder. Filling the placeholders one
    // after the other over the whole text would turn the ending d%to% into d1, and changing quotes
    // after filling would alter the apostrophe.
    const QString value = "a'b\"c\\d%to%";
    const QString body = CloudBody("{'Caller':'%workNumber%','Callee':'%to%'}", {{"workNumber", value}, {"to", "1"}});
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(body.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
    EXPECT_EQ(parsed.value("Caller").toString(), value);
    EXPECT_EQ(parsed.value("Callee").toString(), "1");
    // Two keys prove that the quote in the value did not end its string and add a member.
    EXPECT_EQ(parsed.size(), 2);
}

// The expected result of parsing one text. An empty error means success; on an error apiType is -1
// and the four fields are empty.
struct AccountCase {
    const char *text;
    const char *error;
    int apiType;
    const char *accountSid, *appId, *subAccountSid, *accountToken;
};

class AccountSetText : public testing::TestWithParam<AccountCase> {};

TEST_P(AccountSetText, Reads)
{
    const AccountCase c = GetParam();
    AccountSet set;
    // The return value is the error text itself, so success is the empty string and not a true
    // value.
    EXPECT_EQ(ParseAccountSet(QString::fromUtf8(c.text), set), QString::fromUtf8(c.error));
    EXPECT_EQ(set.apiType, c.apiType);
    EXPECT_EQ(set.accountSid, c.accountSid);
    EXPECT_EQ(set.appId, c.appId);
    EXPECT_EQ(set.subAccountSid, c.subAccountSid);
    EXPECT_EQ(set.accountToken, c.accountToken);
}

// Without an apiType key the spelling of the names decides: accountSid gives 0, ACCOUNT_SID gives
// 1 and fills subAccountSid, not accountSid. The first row shows that blanks around names and an
// empty part between commas are ignored. A repeated name is an error, and the value read before it
// is not kept: accountSid:a,accountSid:b leaves accountSid empty.
INSTANTIATE_TEST_SUITE_P(
    Table, AccountSetText,
    testing::Values(AccountCase{"accountSid : a, ,appId:b", "", 0, "a", "b", "", ""},
                    AccountCase{"accountSid:a,accountToken:t,appId:b,subAccountSid:s,subAccountToken:u:extra", "", 0,
                                "a", "b", "s", "t"},
                    AccountCase{"ACCOUNT_SID:x,APP_ID:y,APP_Token:z", "", 1, "", "y", "x", "z"},
                    AccountCase{"apiType:1,accountSid:a", "", 1, "", "", "", ""},
                    AccountCase{"accountSid:a,accountSid:b", "API配置信息输入错误！", -1, "", "", "", ""},
                    AccountCase{"accountSid", "API配置信息输入错误！", -1, "", "", "", ""},
                    AccountCase{"apiType:x", "API配置信息输入错误！", -1, "", "", "", ""},
                    AccountCase{"region:north", "无法解析的未知API配置！", -1, "", "", "", ""}));

TEST(AccountSetFile, FindsTheSelectorsLine)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("accounts.conf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AccountSetFile());
    file.close();
    AccountSet set;
    // The leading :: reaches the function, since the plain name would find the fixture class of
    // the same name in this namespace.
    EXPECT_EQ(ParseAccountSet(::AccountSetText(file.fileName(), "1.1.1.1"), set), "");
    EXPECT_EQ(set.apiType, kCallbackApi);
    EXPECT_EQ(set.subAccountSid, kCallbackSid);
    // A selector without a row and a file that does not exist both give an empty text, so callers
    // cannot tell the two apart.
    EXPECT_TRUE(::AccountSetText(file.fileName(), "2.2.2.9").isEmpty());
    EXPECT_TRUE(::AccountSetText(dir.filePath("missing.conf"), "1.1.1.1").isEmpty());
}

TEST(ErrorTables, AMissingTableIsWrittenFromTheEmbeddedCopy)
{
    QTemporaryDir dir;
    // The directory is new, so no table exists at this path and the texts below have to come from
    // the embedded copy.
    ErrorTable callback(dir.filePath("ry_errorcode.ini"));
    EXPECT_EQ(callback.Text(3002), "未找到呼叫记录");
    EXPECT_EQ(callback.Text(1000), "Header 参数有误");
    // A code without a row gives an empty text, which lets the caller fall back to another
    // message.
    EXPECT_EQ(callback.Text(9999), "");
    QFile written(dir.filePath("ry_errorcode.ini"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("3002 "));
    EXPECT_EQ(bytes.count("\r\n"), 14);

    ErrorTable mihua(dir.filePath("mh_errorcode.ini"));
    EXPECT_EQ(mihua.Text(100525), "VoIP 模式下，座席客户端（软电话）未注册");
    EXPECT_EQ(mihua.Text(102722), "漫道返回：同一号码发送内容相同");
}

// The operator's table as editors save it: CR LF, LF alone, or both mixed.
class ErrorTableLineEnds : public testing::TestWithParam<const char *> {};

TEST_P(ErrorTableLineEnds, GiveOneRowPerLine)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("table.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(GetParam()).replace('|', "100500 创建失败").replace('#', "100525 未注册"));
    file.close();
    ErrorTable table(file.fileName());
    EXPECT_EQ(table.Text(100500), "创建失败");
    EXPECT_EQ(table.Text(100525), "未注册");
    EXPECT_EQ(table.Text(102722), "");
}

INSTANTIATE_TEST_SUITE_P(Table, ErrorTableLineEnds,
                         testing::Values("|\r\n#\r\n", "|\n#\n", "|\n#", "\xef\xbb\xbf|\r\n\n#\n", "|\n\r\n#\r\n"));

TEST(ErrorTables, TheOperatorsTableIsReadWithLeadingZerosAndWithoutMark)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("table.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows, and would swallow 0042. The row also tests a trailing blank, and an empty line
    // stands before the next row.
    file.write("\xef\xbb\xbf" "0042 第一行 \r\n\r\n7 second\r\n");
    file.close();
    ErrorTable table(file.fileName());
    // The leading zeros must not select octal, in which 042 would be 34.
    EXPECT_EQ(table.Text(42), "第一行");
    EXPECT_EQ(table.Text(7), "second");
    // 9999 has no row in the callback table, so the message passed in is what appears below the
    // code.
    EXPECT_EQ(CallbackErrorMessage(9999, "服务繁忙"), "融营API接口返回错误号(9999):\r\n\r\n\t服务繁忙");
}

class Transport : public testing::Test {
protected:
    Transport() { OpenLogFile(dir.filePath("log.txt")); }
    QString Log() const { return ReadLogFile(dir.filePath("log.txt")); }

    QTemporaryDir dir;
    HttpCloudTransport transport{ServiceClock()};
};

TEST_F(Transport, A200IsParsedAndOtherAnswersAreTraced)
{
    // The fake answers in list order: a good reply, an HTTP 500, then a request left hanging. The
    // last two posts below are identical, so this order alone decides which failure each one
    // meets.
    FakeCloud cloud({{"getStatus", QJsonArray{Answer({{"state", "success"}, {"status", 4}}), Answer({}, 500),
                                              QJsonObject{{"hang", true}}}}});
    ASSERT_TRUE(cloud.Running());
    const QString url = cloud.Base("status") + "/getStatus";
    const auto ok = transport.Post(url, "{\"SessionId\":\"s\"}", kStatusAuthorization);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ((*ok)["status"].Number(), 4);

    EXPECT_FALSE(transport.Post(url, "{}", kStatusAuthorization).has_value());
    EXPECT_TRUE(Log().contains("呼叫API端口失败，返回Http错误:500")) << Log().toStdString();

    EXPECT_FALSE(transport.Post(url, "{}", kStatusAuthorization).has_value());
    // The hanging request ends only through the transport's own time limit, so this step lasts as
    // long as that limit.
    EXPECT_TRUE(Log().contains("呼叫API失败，返回错误:请求超时")) << Log().toStdString();

    // The fake notes what was wrong with a request under "problems", so an empty list means that
    // it was sent as expected.
    for (const QJsonObject &r : cloud.Requests())
        EXPECT_TRUE(r.value("problems").toArray().isEmpty()) << r.value("path").toString().toStdString();
}

TEST_F(Transport, HttpsNeedsAKnownAuthority)
{
    // The last argument makes the fake serve HTTPS, with a certificate from an authority the
    // system does not know.
    FakeCloud cloud({{"CreateSeatAccount", QJsonArray{Answer({{"Flag", 1}})}}}, true);
    ASSERT_TRUE(cloud.Running());
    const SignedRequest r = CallbackRequest(cloud.Base("callback"), kCallbackSid, kCallbackAppId, kCallbackToken,
                                            "CreateSeatAccount", CloudTimestamp(QDateTime::currentDateTime()));
    // Without the test's authority the peer is not trusted: no answer.
    EXPECT_FALSE(transport.Post(r.url, "{}", r.authorization).has_value());
    // The failed handshake comes before any HTTP data, so the authorization header has not left
    // the process.
    EXPECT_TRUE(cloud.Requests().isEmpty());
    // The same transport object is used again, so an authority added after a failed post must take
    // effect on the next one.
    transport.SetExtraCaFile(cloud.CaFile());
    const auto answer = transport.Post(r.url, "{}", r.authorization);
    ASSERT_TRUE(answer.has_value()) << Log().toStdString();
    EXPECT_EQ((*answer)["Flag"].Number(), 1);
}

// Answers real networks and providers give that are no answer: each fails the
// request with its trace line, reaches only the service asked, and goes out once.
struct MisbehaviourCase {
    const char *name;
    QJsonObject misbehaviour;
    const char *trace;
};

void PrintTo(const MisbehaviourCase &c, std::ostream *out)
{
    *out << c.name;
}

class TransportMisbehaviour : public Transport, public testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(TransportMisbehaviour, FailsTheRequest)
{
    const MisbehaviourCase c = GetParam();
    FakeCloud cloud({{"getStatus", QJsonArray{Misbehaving(Answer({{"state", "success"}, {"status", 4}}),
                                                          c.misbehaviour)}}});
    ASSERT_TRUE(cloud.Running());
    EXPECT_FALSE(transport.Post(cloud.Base("status") + "/getStatus", "{\"SessionId\":\"s\"}", kStatusAuthorization));
    EXPECT_TRUE(Log().contains(QString::fromUtf8(c.trace))) << Log().toStdString();
    EXPECT_EQ(cloud.Requests("getStatus").size(), 1);
    EXPECT_TRUE(cloud.Requests().size() == 1) << "a request reached another host";
    // No more than a bounded part of any answer reaches the log.
    EXPECT_LT(QFileInfo(dir.filePath("log.txt")).size(), 16 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportMisbehaviour,
    testing::Values(
        MisbehaviourCase{"CutShort", {{"truncate", 3}}, "呼叫API失败，返回错误:"},
        MisbehaviourCase{"UndecodableGzip", {{"gzip", "broken"}}, "呼叫API失败，返回错误:"},
        MisbehaviourCase{"Redirect307", {{"redirect", 307}}, "呼叫API端口失败，返回Http错误:307"},
        MisbehaviourCase{"Redirect308", {{"redirect", 308}}, "呼叫API端口失败，返回Http错误:308"},
        MisbehaviourCase{"Redirect302", {{"redirect", 302}}, "呼叫API端口失败，返回Http错误:302"},
        MisbehaviourCase{"CloseAfterReading", {{"close", true}},
                         "呼叫API失败，返回错误:Connection closed without an answer"},
        MisbehaviourCase{"WholeButTooLarge", {{"pad", 2 * 1024 * 1024}},
                         "呼叫API失败，返回错误:Answer larger than 1048576 bytes"},
        MisbehaviourCase{"Endless", {{"endless", true}}, "呼叫API失败，返回错误:Answer larger than 1048576 bytes"},
        MisbehaviourCase{"EndlessPromising3GB", {{"endless", true}, {"length", 3000000000.0}},
                         "呼叫API失败，返回错误:Answer larger than 1048576 bytes"}),
    [](const testing::TestParamInfo<MisbehaviourCase> &info) { return std::string(info.param.name); });

// The same over TLS, as the callback service speaks it (the seat binding, whose
// Authorization carries the application token).
class TransportMisbehaviourOverTls : public Transport, public testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(TransportMisbehaviourOverTls, FailsTheRequest)
{
    const MisbehaviourCase c = GetParam();
    FakeCloud cloud({{"CreateSeatAccount", QJsonArray{Misbehaving(Answer({{"Flag", 1}}), c.misbehaviour)}}}, true);
    ASSERT_TRUE(cloud.Running());
    transport.SetExtraCaFile(cloud.CaFile());
    const SignedRequest r = CallbackRequest(cloud.Base("callback"), kCallbackSid, kCallbackAppId, kCallbackToken,
                                            "CreateSeatAccount", CloudTimestamp(QDateTime::currentDateTime()));
    EXPECT_FALSE(transport.Post(r.url, "{}", r.authorization));
    EXPECT_TRUE(Log().contains(QString::fromUtf8(c.trace))) << Log().toStdString();
    EXPECT_EQ(cloud.Requests("CreateSeatAccount").size(), 1);
    EXPECT_TRUE(cloud.Requests().size() == 1) << "a request reached another host";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TransportMisbehaviourOverTls,
    testing::Values(MisbehaviourCase{"CutShort", {{"truncate", 3}}, "呼叫API失败，返回错误:"},
                    MisbehaviourCase{"Redirect307", {{"redirect", 307}}, "呼叫API端口失败，返回Http错误:307"},
                    MisbehaviourCase{"CloseAfterReading", {{"close", true}},
                                     "呼叫API失败，返回错误:Connection closed without an answer"},
                    MisbehaviourCase{"Endless", {{"endless", true}},
                                     "呼叫API失败，返回错误:Answer larger than 1048576 bytes"}),
    [](const testing::TestParamInfo<MisbehaviourCase> &info) { return std::string(info.param.name); });

TEST_F(Transport, ALongAnswerIsReadWholeAndLoggedInPart)
{
    Startup().verboseLog = true;
    FakeCloud cloud({{"getStatus", QJsonArray{Misbehaving(Answer({{"state", "success"}, {"status", 4}}),
                                                          {{"pad", 200 * 1024}})}}});
    ASSERT_TRUE(cloud.Running());
    const auto answer = transport.Post(cloud.Base("status") + "/getStatus", "{}", kStatusAuthorization);
    Startup().verboseLog = false;
    ASSERT_TRUE(answer.has_value()) << Log().toStdString();
    EXPECT_EQ((*answer)["pad"].Text()->size(), 200 * 1024);
    EXPECT_TRUE(Log().contains("xxxxxxxxxx…(")) << Log().toStdString();
    EXPECT_LT(QFileInfo(dir.filePath("log.txt")).size(), 16 * 1024);
}

// A request given up on is left to run, not cancelled: the peer's late answer
// arrives at a connection still open, and later requests still get through.
TEST_F(Transport, ARequestPastItsTimeIsAbandonedNotCancelled)
{
    FakeCloud cloud({{"getStatus", QJsonArray{Misbehaving(Answer({{"state", "success"}}), {{"delay", 1.5}}),
                                              Answer({{"state", "success"}, {"status", 1}})}}});
    ASSERT_TRUE(cloud.Running());
    const QString url = cloud.Base("status") + "/getStatus";
    EXPECT_FALSE(transport.Post(url, "{}", kStatusAuthorization).has_value());
    EXPECT_TRUE(Log().contains("呼叫API失败，返回错误:请求超时"));
    const auto next = transport.Post(url, "{}", kStatusAuthorization);
    ASSERT_TRUE(next.has_value()) << Log().toStdString();
    EXPECT_EQ((*next)["status"].Number(), 1);
    EXPECT_EQ(cloud.Requests("getStatus").size(), 2);
    ASSERT_TRUE(WaitUntil([&] { return !cloud.Requests("late:getStatus").isEmpty(); }, 10000));
    EXPECT_FALSE(cloud.Requests("late:getStatus")[0].value("clientGone").toBool());
}

TEST_F(Transport, ARefusedConnectionIsTracedWithItsDescription)
{
    EXPECT_FALSE(transport.Post("http://127.0.0.1:" + QString::number(FreeLoopbackPort()) + "/x", "{}", "a").has_value());
    // Only the fixed beginning is compared, as the description after it depends on the connection
    // error.
    EXPECT_TRUE(Log().contains("呼叫API失败，返回错误:")) << Log().toStdString();
}

} // namespace

// ---- the operations on a recording transport (no sockets) ----

namespace {

// Stands in for the network: it keeps what CloudApi sends and hands out the queued answers one by
// one.
class RecordingTransport : public CloudTransport {
public:
    struct Sent {
        QString url, body, authorization;
    };
    std::optional<JsonValue> Post(const QString &url, const QString &body, const QString &authorization) override
    {
        sent.push_back({url, body, authorization});
        // An empty queue means no answer from the service. Tests use this on purpose by queuing
        // fewer answers than they make calls, but the request is recorded all the same.
        if (answers.empty())
            return std::nullopt;
        const QString next = answers.front();
        answers.erase(answers.begin());
        return ParseJson(next);
    }
    std::vector<Sent> sent;
    std::vector<QString> answers; // JSON texts, in order
};

class Boxes : public CountdownBox {
public:
    // Returns at once and drops the second argument, so operations that show a box do not hold up
    // a test.
    void ShowMessage(const QString &text, int) override { shown << text; }
    QStringList shown;
};

class Operations : public testing::Test {
protected:
    Operations()
    {
        // The api member is already constructed when this body runs, so the tests depend on
        // CloudApi reading the values later, when an operation needs them. A copy taken in its
        // constructor would miss these settings and those of the derived fixture.
        values.softPhoneSipUrl = "1.1.1.1";
        // The ACCOUNT_SID spelling makes this a callback account set.
        values.cloudApiConfig = "ACCOUNT_SID:" + kCallbackSid + ",APP_ID:" + kCallbackAppId + ",APP_Token:" + kCallbackToken;
        values.cloudCallbackBase = "https://cb.test";
        values.cloudStatusBase = "http://status.test";
        values.cloudStatusAuthorization = kStatusAuthorization;
        // A fixed clock gives a fixed timestamp, and with it the signature that the click call
        // test expects.
        api.wallClock = [] { return kAt; };
    }
    ConfigValues values;
    RecordingTransport transport;
    Boxes boxes;
    // Declared last because it is built from the three members above it.
    CloudApi api{transport, values, boxes};
};

TEST_F(Operations, ASelectorWithoutAccountSetIsLoggedOnce)
{
    QTemporaryDir dir;
    OpenLogFile(dir.filePath("log.txt"));
    values.softPhoneSipUrl = "2.2.2.9";
    values.cloudApiConfig.clear();
    api.LoadAccountSet();
    QString message;
    api.CallOut("8001", "10086", message); // loads again
    api.LoadAccountSet();
    EXPECT_EQ(api.ApiType(), -1);
    const QString log = ReadLogFile(dir.filePath("log.txt"));
    EXPECT_EQ(log.count("未找到云API账户配置，选择符:2.2.2.9"), 1) << log.toStdString();
    EXPECT_TRUE(boxes.shown.isEmpty());
}

TEST_F(Operations, StatusWithoutSessionIsIdleWithoutARequest)
{
    // With no session there is no call to ask about, so idle is reported as 1 and nothing is sent.
    EXPECT_EQ(api.GetStatus(), 1);
    EXPECT_EQ(api.CallRecord(), 1);
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(Operations, StatusGoesToTheStatusServiceOnPort3000WithItsFixedAuthorization)
{
    api.lastCloudCallId = "s1";
    transport.answers = {R"({"state":"success","status":4})", R"({"state":"fail","status":4})"};
    EXPECT_EQ(api.GetStatus(), 4);
    // This reply also carries status 4, but its state is not success, so the status is not used.
    EXPECT_EQ(api.GetStatus(), -1);
    EXPECT_EQ(api.GetStatus(), -1); // no answer
    ASSERT_EQ(transport.sent.size(), 3u);
    // The port 3000 is added by CloudApi, since the configured base has none.
    EXPECT_EQ(transport.sent[0].url, "http://status.test:3000/getStatus");
    EXPECT_EQ(transport.sent[0].authorization, kStatusAuthorization);
    // The record URL depends on the kind of account set: the callback kind names the session,
    // while the call centre kind names the account and the call.
    api.LoadAccountSet();
    EXPECT_EQ(api.RecordUrl(), "http://status.test:3000/recordUrl?SessionId=s1");
}

struct DashCase {
    const char *to, *callee;
};
// Combines the Operations fixture with a table parameter, so the rows run on the same prepared
// CloudApi.
class ClickCallDashes : public Operations, public testing::WithParamInterface<DashCase> {};

TEST_P(ClickCallDashes, FollowTheFirstDashRule)
{
    transport.answers = {R"({"Flag":1,"Msg":"sess-9"})"};
    QString message;
    // A Flag of 1 becomes 0, the result for a started call, and the session id is taken from Msg.
    EXPECT_EQ(api.ClickCall("8001", GetParam().to, message), 0);
    EXPECT_EQ(api.lastCloudCallId, "sess-9");
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(QJsonDocument::fromJson(transport.sent[0].body.toUtf8()).object().value("Callee").toString(),
              GetParam().callee);
    EXPECT_EQ(transport.sent[0].url, "https://cb.test/20181221/rest/click/call/event/v1?sig=447FCFF351AD14565D4EB2A6B723CEA2");
}

// The place of the first dash decides: 010-8888666 has it at index 3 and loses it, while -12-34
// begins with a dash and is sent unchanged with both.
INSTANTIATE_TEST_SUITE_P(Table, ClickCallDashes,
                         testing::Values(DashCase{"010-8888666", "0108888666"}, DashCase{"-12-34", "-12-34"},
                                         DashCase{"10086", "10086"}));

TEST_F(Operations, ARefusedClickCallKeepsNoSessionAndGivesTheMessage)
{
    // A leftover session must be cleared by the refusal, or later status polls would follow the
    // earlier call.
    api.lastCloudCallId = "old";
    transport.answers = {R"({"Flag":2002,"Msg":"limited"})"};
    QString message;
    EXPECT_EQ(api.ClickCall("8001", "10086", message), 2002);
    EXPECT_EQ(message, "limited");
    EXPECT_TRUE(api.lastCloudCallId.isEmpty());
    // No answer: started (the poll finds out).
    EXPECT_EQ(api.ClickCall("8001", "10086", message), 0);
}

TEST_F(Operations, SeatBindingCodes)
{
    // The code may arrive as statuscode or as Flag. 2006, 1 and 200 all count as bound, and 1005
    // does not.
    transport.answers = {R"({"statuscode":2006,"statusmsg":"bound"})", R"({"Flag":1})", R"({"statuscode":200})",
                         R"({"Flag":1005,"Msg":"auth"})"};
    EXPECT_EQ(api.CreateSeatAccount("8001"), 0);
    EXPECT_EQ(api.CreateSeatAccount("8001"), 0);
    EXPECT_EQ(api.CreateSeatAccount("8001"), 0);
    EXPECT_EQ(api.CreateSeatAccount("8001"), -1);
    // Comparing the whole list also proves that the accepted answers and the missing one showed no
    // box.
    EXPECT_EQ(boxes.shown, QStringList{"坐席帐户绑定失败，融营api返回如下错误(1005):\r\n\r\nauth"});
    EXPECT_EQ(api.CreateSeatAccount("8001"), 0); // no answer counts as bound
}

TEST_F(Operations, CallRecordAnswers)
{
    api.lastCloudCallId = "s1";
    // Read in order: 3002 means no record yet and becomes 4, another error code is returned as it
    // is, and Flag 1 gives 1. Zero billed seconds keep the download URL empty even though the
    // answer has one, and billsec is accepted as the string "17" as well as a number.
    transport.answers = {R"({"Flag":3002})", R"({"Flag":1005})",
                         R"({"Flag":1,"Data":[{"billsec":0,"recordFileDownloadUrl":"http://r/1"}]})",
                         R"({"Flag":1,"Data":[{"billsec":"17","recordFileDownloadUrl":"http://r/2"}]})"};
    EXPECT_EQ(api.CallRecord(), 4);
    EXPECT_EQ(api.CallRecord(), 1005);
    EXPECT_EQ(api.CallRecord(), 1);
    EXPECT_EQ(api.billsec, 0);
    EXPECT_TRUE(api.recordDownloadUrl.isEmpty());
    EXPECT_EQ(api.CallRecord(), 1);
    EXPECT_EQ(api.billsec, 17);
    EXPECT_EQ(api.recordDownloadUrl, "http://r/2");
    // The queue is used up, and no answer gives -1, which differs from each of the provider's
    // codes above.
    EXPECT_EQ(api.CallRecord(), -1);
    EXPECT_EQ(transport.sent[0].body, "{\"CallDetail\":{\"SessionId\":\"s1\"}}");
}

class CallCentreOperations : public Operations {
protected:
    // Runs after the base constructor and replaces its callback settings with a call centre
    // account set, while the status service's settings remain.
    CallCentreOperations()
    {
        values.softPhoneSipUrl = "2.2.2.2";
        values.cloudApiConfig = "accountSid:" + kAccountSid + ",accountToken:" + kAccountToken + ",appId:" + kAppId +
                                ",subAccountSid:" + kSubAccountSid + ",subAccountToken:" + kSubAccountToken;
        values.cloudMiHuaBase = "http://mh.test";
    }
};

TEST_F(CallCentreOperations, CancelWithoutCallIdSendsNothing)
{
    // Without a call id there is nothing to cancel, so the request is dropped before the transport
    // sees it.
    api.CallCancel("8001", "");
    EXPECT_TRUE(transport.sent.empty());
    transport.answers = {R"({"resp":{"respCode":0}})"};
    api.CallCancel("8001", "c9");
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0].body, "{\"callCancel\":{\"appId\":\"" + kAppId + "\",\"workNumber\":\"8001\",\"callId\":\"c9\"}}");
    EXPECT_TRUE(api.lastCloudCallId.isEmpty());
}

TEST_F(CallCentreOperations, UserStateInACallKeepsTheCallAndTheCustomer)
{
    // Three readings in turn: a state with a call, a refusal by code, and a reply without "resp".
    transport.answers = {R"({"resp":{"respCode":0,"getUserState":{"status":4,"callId":"c7","customer":"139"}}})",
                         R"({"resp":{"respCode":100525}})", R"({"other":1})"};
    EXPECT_EQ(api.GetUserState("8001"), 4);
    EXPECT_EQ(api.lastCloudCallId, "c7");
    EXPECT_EQ(api.cloudCustomer, "139");
    // The provider's error code is returned in place of a state, so a caller has to tell large
    // codes from agent states.
    EXPECT_EQ(api.GetUserState("8001"), 100525);
    EXPECT_EQ(api.GetUserState("8001"), -1); // no "resp"
    EXPECT_EQ(transport.sent[0].url, "http://mh.test/20190310/SubAccounts/" + kSubAccountSid +
                                         "/CallCenter/getUserState?sig=94DAAB637A3552C21C0D0C18415EDAFC");
    // The call id c7 from the first reading survives the two failed ones. The accId here is the
    // main account, while the request path above uses the sub-account.
    EXPECT_EQ(api.RecordUrl(), "http://status.test:3000/recordUrl?accId=" + kAccountSid + "&callId=c7");
}

} // namespace
