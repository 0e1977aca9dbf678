// cloudapi.h - the operations of the two cloud services and the state they share:
// the call-centre's SignIn, CallOut, CallCancel and GetUserState, the callback
// service's CreateSeatAccount, ClickCall, CallRecord and GetStatus.
//
// Each request is signed afresh (cloudsign.h) and posted through the transport;
// a request without answer gives the operation's failure value. The account set
// is loaded at the first operation that needs it.
#pragma once
#include "accountset.h"
#include "cloudtransport.h"

#include <QDateTime>
#include <QString>
#include <functional>

class CountdownBox;
struct ConfigValues;

class CloudApi {
public:
    CloudApi(CloudTransport &transport, const ConfigValues &values, CountdownBox &box);

    // The local wall clock of the timestamps.
    std::function<QDateTime()> wallClock = [] { return QDateTime::currentDateTime(); };

    // Loads the account set named by the selector (the softphone server setting's
    // text before ":"): the operator's file, then the apiConfigKey setting. A set
    // that does not read shows its error box; no match changes nothing and is
    // logged once.
    void LoadAccountSet();
    int ApiType() const { return set.apiType; }
    const AccountSet &Accounts() const { return set; }

    // Call-centre operations (API type 1 hands SignIn, CallOut and GetUserState
    // over to the callback service). Results: respCode, -1 without answer.
    int SignIn(const QString &worker, const QString &device);
    int CallOut(const QString &worker, const QString &to, QString &message);
    void CallCancel(const QString &worker, const QString &callId);
    int GetUserState(const QString &worker);

    // Callback operations.
    int CreateSeatAccount(const QString &worker); // 0 bound, -1 refused (box shown)
    int ClickCall(const QString &worker, const QString &to, QString &message); // 0, else the Flag
    int CallRecord();                            // 1 done, 4 no record yet, -1, else the Flag
    int GetStatus();                             // status, 1 without a call, -1

    // The URL of the current call's recording on the record and status service.
    QString RecordUrl() const;

    // Shared cloud state.
    QString lastCloudCallId;
    QString cloudCustomer;
    int billsec = 0;
    QString recordDownloadUrl;

private:
    void EnsureAccounts();
    QString Timestamp() const;
    QString StatusBase() const;
    std::optional<JsonValue> PostMiHuaOperation(const QString &path, const QString &body, bool logUrl);
    std::optional<JsonValue> PostCallback(const QString &operation, const QString &body, bool logUrl);

    CloudTransport &transport;
    const ConfigValues &values;
    CountdownBox &box;
    AccountSet set;
    QString unknownSelector; // the selector last found without an account set
};
