// accountset.h - the cloud account sets: the API type and the credentials the
// signing recipes need, their text form, and the operator's file of sets keyed by
// selector. Credentials are configuration data only: never in the code, never
// logged or shown.
#pragma once
#include <QString>

// The cloud services.
enum CloudApiType { kNoCloudApi = -1, kMiHuaApi = 0, kCallbackApi = 1 };

// One account set. The callback service's fields share storage with the
// call-centre's: ACCOUNT_SID is subAccountSid, APP_ID appId, APP_Token accountToken.
struct AccountSet {
    int apiType = kNoCloudApi;
    QString accountSid, accountToken, appId, subAccountSid, subAccountToken;
};

// Reads the text form "key:value,key:value" (items trimmed, empty items skipped,
// the value the text between the first and the second ":") into set. Returns the
// operator's error text, empty on success: "API配置信息输入错误！" for a malformed
// item or a repeated key, "无法解析的未知API配置！" for a text naming no known set.
// An apiType item sets the API type alone.
QString ParseAccountSet(const QString &text, AccountSet &set);

// The text form of the set named by selector in the operator's account-set file
// (lines "selector = text"; blank lines and lines starting with "#" are skipped);
// empty when the file or the selector is missing.
QString AccountSetText(const QString &filePath, const QString &selector);
