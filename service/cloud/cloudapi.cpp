#include "cloudapi.h"

#include "cloudsign.h"
#include "configvalues.h"
#include "countdownbox.h"
#include "log.h"

#include <QUrl>

namespace {

constexpr int kStatusServicePort = 3000;
constexpr int kCallbackSuccess = 1;
constexpr int kNoCallRecordYet = 3002;

// A member read as a whole number; fallback when it is missing or no number.
int IntOf(const JsonValue &value, int fallback)
{
    const std::optional<QString> text = value.Text();
    bool ok = false;
    const int number = text ? text->toInt(&ok) : 0;
    // toInt refuses text such as "12a", so a code that is not wholly a number gives the fallback
    // and not a part of it.
    return ok ? number : fallback;
}

QString TextOf(const JsonValue &value)
{
    return value.Text().value_or(QString());
}

} // namespace

CloudApi::CloudApi(CloudTransport &transport, const ConfigValues &values, CountdownBox &box)
    : transport(transport), values(values), box(box)
{
}

void CloudApi::LoadAccountSet()
{
    const QString selector = values.softPhoneSipUrl.trimmed().section(':', 0, 0);
    const QStringList texts{AccountSetText(values.cloudAccountsFile, selector), values.cloudApiConfig};
    if (texts[0].trimmed().isEmpty() && texts[1].trimmed().isEmpty()) {
        // Said once per selector: every operation asks again while none is found.
        if (selector != unknownSelector)
            TraceLine("未找到云API账户配置，选择符:" + selector + "（cloudAccountsFile 中没有它的行，apiConfigKey 为空）");
        unknownSelector = selector;
        return;
    }
    unknownSelector.clear();
    for (const QString &text : texts) {
        if (text.trimmed().isEmpty())
            continue;
        AccountSet read = set;
        const QString error = ParseAccountSet(text, read);
        if (!error.isEmpty()) {
            box.ShowMessage(error);
            continue;
        }
        set = read;
    }
}

void CloudApi::EnsureAccounts()
{
    // An empty subAccountSid stands for "not loaded yet", so a set without one is read again at
    // the next operation.
    if (set.subAccountSid.isEmpty())
        LoadAccountSet();
}

QString CloudApi::Timestamp() const
{
    return CloudTimestamp(wallClock());
}

QString CloudApi::StatusBase() const
{
    QUrl base(values.cloudStatusBase);
    // A port written in the setting is kept; 3000 is filled in only when there is none.
    if (base.port() < 0)
        base.setPort(kStatusServicePort);
    return base.toString(QUrl::StripTrailingSlash);
}

QString CloudApi::RecordUrl() const
{
    if (set.apiType == kCallbackApi)
        return StatusBase() + "/recordUrl?SessionId=" + QUrl::toPercentEncoding(lastCloudCallId);
    return StatusBase() + "/recordUrl?accId=" + QUrl::toPercentEncoding(set.accountSid) +
           "&callId=" + QUrl::toPercentEncoding(lastCloudCallId);
}

std::optional<JsonValue> CloudApi::PostMiHuaOperation(const QString &path, const QString &body, bool logUrl)
{
    // The timestamp goes into the request, so a request is built for each post and cannot be kept
    // for reuse.
    const SignedRequest request =
        MiHuaRequest(values.cloudMiHuaBase, set.subAccountSid, set.subAccountToken, path, Timestamp());
    if (logUrl)
        VerboseLine(request.url);
    return PostMiHua(transport, request.url, body, request.authorization);
}

std::optional<JsonValue> CloudApi::PostCallback(const QString &operation, const QString &body, bool logUrl)
{
    const SignedRequest request =
        CallbackRequest(values.cloudCallbackBase, set.subAccountSid, set.appId, set.accountToken, operation, Timestamp());
    if (logUrl)
        VerboseLine(request.url);
    return transport.Post(request.url, body, request.authorization);
}

// ---- call-centre ----

int CloudApi::SignIn(const QString &worker, const QString &device)
{
    EnsureAccounts();
    if (set.apiType == kCallbackApi)
        return CreateSeatAccount(worker);
    const auto answer = PostMiHuaOperation(
        "/CallCenter/signIn",
        CloudBody("{'signIn':{'appId':'%appid%','workNumber':'%workNumber%','deviceNumber':'%deviceNumber%'}}",
                  {{"appid", set.appId}, {"workNumber", worker}, {"deviceNumber", device}}),
        false);
    return answer ? IntOf((*answer)["respCode"], -1) : -1;
}

int CloudApi::CallOut(const QString &worker, const QString &to, QString &message)
{
    EnsureAccounts();
    if (set.apiType == kCallbackApi)
        return ClickCall(worker, to, message);
    const auto answer = PostMiHuaOperation(
        "/CallCenter/callOut",
        CloudBody("{'callOut':{'appId':'%appid%','workNumber':'%workNumber%','to':'%to%','displayMode':0,"
                  "'userData':'%to%'}}",
                  {{"appid", set.appId}, {"workNumber", worker}, {"to", to}}),
        true);
    if (!answer)
        return -1;
    const int code = IntOf((*answer)["respCode"], -1);
    // The id is kept for CallCancel and RecordUrl; a refused call leaves an earlier id in place.
    if (code == 0)
        lastCloudCallId = TextOf((*answer)["callOut"]["callId"]);
    else
        TraceLine("呼叫失败！");
    return code;
}

void CloudApi::CallCancel(const QString &worker, const QString &callId)
{
    EnsureAccounts();
    // The stored id wins; callId is used only when none is stored, and with neither there is
    // nothing to cancel.
    if (lastCloudCallId.isEmpty()) {
        if (callId.isEmpty()) {
            VerboseLine("米话的最近呼叫ID为空，请确认已完成呼叫请求！");
            return;
        }
        lastCloudCallId = callId;
    }
    const auto answer = PostMiHuaOperation(
        "/CallCenter/callCancel",
        CloudBody("{'callCancel':{'appId':'%appid%','workNumber':'%workNumber%','callId':'%callId%'}}",
                  {{"appid", set.appId}, {"workNumber", worker}, {"callId", lastCloudCallId}}),
        false);
    if (!answer)
        return;
    const int code = IntOf((*answer)["respCode"], -1);
    // After a refusal the id stays, so that the same call can be cancelled again.
    if (code == 0)
        lastCloudCallId.clear();
    else
        TraceLine("挂断失败！" + QString::number(code));
}

int CloudApi::GetUserState(const QString &worker)
{
    EnsureAccounts();
    if (set.apiType == kCallbackApi)
        return GetStatus();
    const auto answer = PostMiHuaOperation(
        "/CallCenter/getUserState",
        CloudBody("{'getUserState':{'appId':'%appid%','workNumber':'%workNumber%'}}",
                  {{"appid", set.appId}, {"workNumber", worker}}),
        false);
    if (!answer)
        return -1;
    int result = IntOf((*answer)["respCode"], -1);
    // An error code is returned in place of a state, so callers must tell the two apart by range:
    // CloudLine::MHCheckState takes values above 1000 as errors.
    if (result != 0)
        return result;
    const JsonValue state = (*answer)["getUserState"];
    result = IntOf(state["status"], 0);
    // Only state 4, in call, takes the id and the customer from the answer, so they also become
    // known for a call that CallOut did not place.
    if (result == 4) {
        lastCloudCallId = TextOf(state["callId"]);
        cloudCustomer = TextOf(state["customer"]);
    }
    return result;
}

// ---- callback ----

int CloudApi::CreateSeatAccount(const QString &worker)
{
    EnsureAccounts();
    const auto answer = PostCallback("CreateSeatAccount",
                                     CloudBody("{'appId':'%appid%','bindNumber':'%bindNumber%'}",
                                               {{"appid", set.appId}, {"bindNumber", worker}}),
                                     false);
    if (!answer)
        return 0;
    // Answers come in two shapes, statuscode with statusmsg or Flag with Msg, and a non-empty
    // statuscode decides. A Flag of 1 without statuscode gives code 1, which counts as bound.
    const bool status = !(*answer)["statuscode"].IsEmpty();
    const int code = IntOf((*answer)[status ? "statuscode" : "Flag"], -1);
    const QString message = TextOf((*answer)[status ? "statusmsg" : "Msg"]);
    if (code == 200 || code == 1 || code == 2006)
        return 0;
    box.ShowMessage("坐席帐户绑定失败，融营api返回如下错误(" + QString::number(code) + "):\r\n\r\n" + message);
    return -1;
}

int CloudApi::ClickCall(const QString &worker, const QString &to, QString &message)
{
    EnsureAccounts();
    QString callee = to;
    // Dashes inside the number are removed, "010-1234" becoming "0101234"; a text that starts with
    // a dash (index 0) is left unchanged.
    if (callee.indexOf('-') > 0)
        callee.remove('-');
    const auto answer = PostCallback(
        "click/call/event",
        CloudBody("{'AccountSid':'%AccountSid%', 'Appid':'%appid%','Caller':'%workNumber%','Callee':'%to%'}",
                  {{"AccountSid", set.subAccountSid}, {"appid", set.appId}, {"workNumber", worker}, {"to", callee}}),
        true);
    if (!answer)
        return 0;
    // Reset so that the seconds of the previous call cannot be taken for this one's.
    billsec = 0;
    const int flag = IntOf((*answer)["Flag"], -1);
    if (flag == kCallbackSuccess) {
        // Msg has two roles: the call's id on success, the error text for the caller otherwise.
        lastCloudCallId = TextOf((*answer)["Msg"]);
        return 0;
    }
    // Without an id, CallRecord and GetStatus return 1 without asking the service.
    lastCloudCallId.clear();
    message = TextOf((*answer)["Msg"]);
    return flag;
}

int CloudApi::CallRecord()
{
    if (lastCloudCallId.isEmpty())
        return 1;
    EnsureAccounts();
    const auto answer = PostCallback("click/call/record",
                                     CloudBody("{'CallDetail':{'SessionId':'%SessionId%'}}",
                                               {{"SessionId", lastCloudCallId}}),
                                     true);
    if (!answer)
        return -1;
    const int flag = IntOf((*answer)["Flag"], -1);
    if (flag == kNoCallRecordYet)
        return 4;
    if (flag != kCallbackSuccess)
        return flag;
    const JsonArray &data = (*answer)["Data"].Array();
    // An empty Data list still ends as done, with billsec 0 and no download URL.
    const JsonValue first = data.empty() ? JsonValue() : data.front();
    billsec = IntOf(first["billsec"], 0);
    recordDownloadUrl = billsec != 0 ? TextOf(first["recordFileDownloadUrl"]) : QString();
    return 1;
}

int CloudApi::GetStatus()
{
    // 1 is also the idle state in CloudLine, so without a call the line reads as idle.
    if (lastCloudCallId.isEmpty())
        return 1;
    const QString url = StatusBase() + "/getStatus";
    VerboseLine(url);
    const auto answer =
        transport.Post(url, CloudBody("{'SessionId':'%SessionId%'}", {{"SessionId", lastCloudCallId}}),
                       values.cloudStatusAuthorization);
    if (!answer || TextOf((*answer)["state"]) != "success")
        return -1;
    return IntOf((*answer)["status"], -1);
}
