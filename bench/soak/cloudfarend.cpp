/*
 * Plays both ends of a call by changing what a fake cloud service answers. Prepare numbers the
 * call and scripts its start, and the later events change only the agent state. Prepare comes
 * first in each call, because those later answers carry the id it chose.
 */
#include "cloudfarend.h"

#include <QJsonArray>

namespace {

QString CallId(int call)
{
    return "soak-" + QString::number(call);
}

} // namespace

// The agent signs in and is idle; cancels are taken.
CloudFarEnd::CloudFarEnd()
    : cloud({{"signIn", QJsonArray{MiHuaAnswer(0)}},
             {"callOut", QJsonArray{MiHuaAnswer(0, {{"callOut", QJsonObject{{"callId", CallId(0)}}}})}},
             {"getUserState", QJsonArray{UserState(1, CallId(0))}},
             {"callCancel", QJsonArray{MiHuaAnswer(0)}}})
{
}

QByteArray CloudFarEnd::Configure(ServiceProcess &service)
{
    // The account-set selector 2.2.2.2 is the call-centre's in the tests' file.
    service.WriteFile("accounts.conf", testcreds::AccountSetFile());
    const QString programFolder = service.ProgramFolder();
    return "softPhoneSipUrl=2.2.2.2\r\nlocalSipMode=False\r\nsoftPhoneUserName=8001\r\n"
           "cloudMiHuaBase=" + cloud.Base("mihua").toUtf8() + "\r\n"
           "cloudCallbackBase=" + cloud.Base("callback").toUtf8() + "\r\n"
           "cloudStatusBase=" + cloud.Base("status").toUtf8() + "\r\n"
           "cloudStatusAuthorization=" + testcreds::kStatusAuthorization.toUtf8() + "\r\n"
           "cloudAccountsFile=" + (programFolder + "accounts.conf").toUtf8() + "\r\n";
}

void CloudFarEnd::Prepare(Outcome)
{
    ++calls;
    // The dial answer and the agent state must name the same call: the third call gets soak-3 in
    // both, with state 3 for calling.
    cloud.Control({{"callOut", QJsonArray{MiHuaAnswer(0, {{"callOut", QJsonObject{{"callId", CallId(calls)}}}})}},
                   {"getUserState", QJsonArray{UserState(3, CallId(calls))}}});
}

void CloudFarEnd::AgentState(int status)
{
    cloud.Control({{"getUserState", QJsonArray{UserState(status, CallId(calls))}}});
}

void CloudFarEnd::Answer()
{
    AgentState(4);
}

void CloudFarEnd::Busy()
{
    // The answer is the same as in HangUp; only the state before it differs, 3 here and 4 after
    // Answer.
    AgentState(1);
}

void CloudFarEnd::HangUp()
{
    AgentState(1);
}

void CloudFarEnd::AgentHungUp()
{
    AgentState(1);
}
